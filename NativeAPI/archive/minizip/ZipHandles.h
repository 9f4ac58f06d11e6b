#pragma once

// Move-only owners of minizip's writer handles. Each destructor is a quiet fallback for the
// failure paths; where closing writes data (the archive's central directory, an entry's sizes
// and CRC-32), an explicit close() returns the result.

#include <minizip/zip.h>

#include <utility>

class ZipWriter {
  public:
    ZipWriter() = default;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    ZipWriter(ZipWriter&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    ZipWriter& operator=(ZipWriter&& other) noexcept;
    ~ZipWriter();

    // Starts a new, empty archive in the file at `path` (created or truncated); an archive this
    // owner held is closed first.
    [[nodiscard]] bool create(const char* path);
    zipFile get() const { return handle_; }
    // Writes the central directory and closes the file: false when either failed.
    [[nodiscard]] bool close();

  private:
    zipFile handle_ = nullptr;
};

// The entry being written; started by the caller with zipOpenNewFileInZip4_64 in raw mode.
class ZipWriterEntry {
  public:
    explicit ZipWriterEntry(zipFile archive) : archive_(archive) {}
    ZipWriterEntry(const ZipWriterEntry&) = delete;
    ZipWriterEntry& operator=(const ZipWriterEntry&) = delete;
    ZipWriterEntry(ZipWriterEntry&& other) noexcept
        : archive_(std::exchange(other.archive_, nullptr)) {}
    ZipWriterEntry& operator=(ZipWriterEntry&&) = delete;
    ~ZipWriterEntry();

    // Finishes the raw entry with the uncompressed size and CRC-32 it holds.
    [[nodiscard]] bool close(ZPOS64_T uncompressedSize, uLong crc);

  private:
    zipFile archive_;
};
