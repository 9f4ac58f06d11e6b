#pragma once

// Move-only owners of the C handles beneath the archive service. Each destructor is a quiet
// fallback for the failure paths; where closing writes data or reports a check (the archive's
// central directory, an entry's CRC-32), an explicit close() returns the result.

#include "ArchiveFile.h"
#include "io/BufferSize.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstddef>
#include <memory>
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

class ZipReader {
  public:
    ZipReader() = default;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ZipReader(ZipReader&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), opened_(std::move(other.opened_)) {}
    ZipReader& operator=(ZipReader&& other) noexcept;
    ~ZipReader();

    // Opens the archive at `path`; an archive this owner held is closed first.
    [[nodiscard]] bool open(const char* path);
    unzFile get() const { return handle_; }
    // The archive file's descriptor, for reading past minizip; -1 when none is open.
    int descriptor() const { return opened_ ? opened_->descriptor : -1; }
    // Where the archive starts in that file, which minizip's offsets count from.
    ZPOS64_T archiveStart() const { return opened_ ? opened_->start : 0; }

  private:
    unzFile handle_ = nullptr;
    // Where minizip's file functions tell the descriptor: its address must not move.
    std::unique_ptr<OpenedArchiveFile> opened_;
};

// The entry being read, opened by open(); closing checks the CRC-32 once all data was read.
class ZipReaderEntry {
  public:
    ZipReaderEntry() = default;
    ZipReaderEntry(const ZipReaderEntry&) = delete;
    ZipReaderEntry& operator=(const ZipReaderEntry&) = delete;
    ZipReaderEntry(ZipReaderEntry&& other) noexcept
        : archive_(std::exchange(other.archive_, nullptr)) {}
    ZipReaderEntry& operator=(ZipReaderEntry&&) = delete;
    ~ZipReaderEntry();

    [[nodiscard]] bool open(unzFile archive);
    // Opened for its compressed bytes, which the caller reads itself: nothing is inflated and
    // close() checks no CRC-32.
    [[nodiscard]] bool openRaw(unzFile archive);
    // The reader's result: UNZ_CRCERROR when the data read in full does not match its CRC-32.
    [[nodiscard]] int close();
    // Where the open entry's data starts in the archive's file, for reading it past minizip.
    // minizip counts its positions from where its file functions let the file start:
    // `archiveStart` for ours (ZipReader::archiveStart, peekReaderStart), which hide data in
    // front of the archive; 0 for its own, which do not (minizip then adds the data's length
    // itself).
    ZPOS64_T dataOffset(ZPOS64_T archiveStart) const;

  private:
    unzFile archive_ = nullptr;
};

// A raw inflate stream (no zlib header), for entries read past minizip (Zip64Entry).
class InflateStream {
  public:
    InflateStream();  // throws std::bad_alloc when zlib cannot set the stream up
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream();

    z_stream& get() { return stream_; }
    void reset();

  private:
    z_stream stream_{};
};
