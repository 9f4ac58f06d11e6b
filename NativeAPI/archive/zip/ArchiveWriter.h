#pragma once

// The writing half of the format: an archive written front to back into an empty file. Each
// entry is its local header, then its data; its central record waits in memory until finish()
// writes the central directory and the end records behind the last entry.
//
// The file is written through one buffer of kArchiveBufferSize, and pieces at least that large
// go to the file as they are. An entry's CRC-32 and sizes are known only at its end: they are
// put into its local header then, in the buffer while the header is still there, by a write at
// its offset once it has left. The file can always be gone back into, so only an entry that asks
// for a data descriptor gets one.
//
// The 64-bit extension is used where a value needs it and nowhere else: the local header's
// block when the entry asks for it (its sizes are not known when the header is written), the
// central record's block for the sizes and the offset that reach 4 GiB, the ZIP64 end record and
// its locator from 65,535 entries on or when the directory's size or offset reaches 4 GiB.
//
// Every failure returns false with errno set; the archive is then not to be finished.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/IoBuffer.h"

struct NewEntry {
    std::string_view name;  // as stored; bit 11 of `flags` says whether it is UTF-8
    // The same fields in each header; the local one may write them longer (the access time).
    std::string_view localExtra;
    std::string_view centralExtra;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t externalAttributes = 0;
    // The version of the format the entry needs at least (AES: 51); the writer raises it to what
    // the 64-bit extension needs where the entry uses it.
    std::uint16_t versionNeeded = 20;
    // Its sizes may reach 4 GiB: the local header gets the 64-bit block. It must be chosen
    // before the data is written, from a bound of its size.
    bool zip64 = false;
    // A data descriptor follows the data (bit 3 of `flags` must say so): the traditional
    // encryption's check byte then is the time's, as its readers expect. The local header gets
    // the CRC-32 and sizes all the same.
    bool dataDescriptor = false;
};

class ArchiveWriter {
  public:
    // Writes into `fd` from its start; the file must be empty. The descriptor stays the
    // caller's, who closes it after finish().
    explicit ArchiveWriter(int fd) : fd_(fd) {}
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Writes the entry's local header. EINVAL when the name or the extra field is longer than
    // a header holds; std::bad_alloc when the buffer cannot be had.
    [[nodiscard]] bool startEntry(const NewEntry& entry);
    // Appends the entry's next stored or compressed bytes.
    [[nodiscard]] bool write(const unsigned char* data, std::size_t size);
    // Ends the entry with the CRC-32 and size of what it holds uncompressed; its compressed
    // size is what write() took. EFBIG when a size reached 4 GiB in an entry started without
    // the 64-bit block.
    [[nodiscard]] bool finishEntry(std::uint32_t crc, std::uint64_t uncompressedSize);
    // Writes the central directory and the end records, and flushes the buffer.
    [[nodiscard]] bool finish();

    std::uint64_t entries() const { return entries_; }

  private:
    bool append(const void* data, std::size_t size);
    bool flush();
    bool overwrite(std::uint64_t offset, const unsigned char* data, std::size_t size);
    std::uint64_t position() const { return flushed_ + buffered_; }

    int fd_;
    IoBuffer buffer_;
    std::size_t buffered_ = 0;   // bytes in the buffer, which belong at `flushed_`
    std::uint64_t flushed_ = 0;  // bytes in the file
    std::string directory_;      // the central records of the finished entries
    std::uint64_t entries_ = 0;

    // The entry being written: its header's fields, its name and extra field as they go into
    // the central record, where its header and its data start.
    NewEntry entry_;
    std::string nameAndExtra_;
    std::uint64_t headerOffset_ = 0;
    std::uint64_t dataOffset_ = 0;
    bool open_ = false;
};
