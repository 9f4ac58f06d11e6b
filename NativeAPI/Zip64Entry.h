#pragma once

// Entries that Debian's minizip 1.1 reader cannot place or size on LP64. It compares the 32-bit
// size and offset fields of the central directory with (unsigned long)-1, which never matches
// where long has 64 bits, so it ignores the 64-bit extra field: an entry whose uncompressed
// size, compressed size or local header offset does not fit 32 bits gets 0xffffffff for it.
// Such an entry is located from its own central directory record and local header here, and
// its data is read straight from the archive's descriptor, inflated and checked.

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ZipHandles.h"

// A central directory record with the values of its 64-bit extra field in place of the 32-bit
// fields that defer to it.
struct CentralRecord {
    uLong flags = 0;
    int method = 0;
    uLong crc = 0;
    ZPOS64_T compressedSize = 0;
    ZPOS64_T uncompressedSize = 0;
    ZPOS64_T localHeaderOffset = 0;
    std::size_t nameLength = 0;
    std::size_t extraLength = 0;
    bool deferred = false;  // some 32-bit field was 0xffffffff and came from the extra field
};

// Parses the record at `record`: its 46 fixed bytes, the name and the extra field. False when
// `length` cuts it short, the signature is wrong, or a 32-bit field of 0xffffffff finds no
// value of its own in the 64-bit block (which holds only the deferred ones, in the order
// uncompressed size, compressed size, offset, disk).
bool parseCentralRecord(const unsigned char* record, std::size_t length, CentralRecord& out);

// The descriptor beneath a reader opened by ZipReader or by minizip's own stdio functions
// (unzOpen, unzOpen64); -1 for a reader over other file functions, whose stream is unknown.
int readerDescriptor(unzFile archive);

// The buffers of one call for entries read here, made at their first use and kept over its
// entries.
class RawEntryBuffers {
  public:
    unsigned char* input();
    unsigned char* output();
    InflateStream& inflater();  // reset for each entry by the reader

  private:
    std::unique_ptr<unsigned char[]> input_;
    std::unique_ptr<unsigned char[]> output_;
    std::unique_ptr<InflateStream> inflater_;
};

class Zip64Entry {
  public:
    enum class Status {
        Ordinary,    // minizip's own values hold: read the entry through minizip
        Wide,        // located here: read it with extract()
        Unreadable,  // the central record cannot be read or does not match minizip's, or
                     // a size is deferred and the reader's stream is unknown
        Unopenable,  // the local header is damaged, or the method is neither stored nor deflate
        BadData,     // the data is short, cannot be inflated, or fails its size or CRC-32
    };
    // Receives the entry's data in order, in parts that are never empty; it may throw, which
    // ends the extraction.
    using Sink = std::function<void(const unsigned char* data, std::size_t length)>;

    // Decides for the current entry of `archive`, whose information and extra field minizip
    // gave: only an entry with a 64-bit block in its extra field can have deferred fields.
    Status locate(unzFile archive, const unz_file_info64& info, const std::string& extra);

    // After locate() answered Wide: streams the whole entry into `sink`, never more than its
    // uncompressed size, reading no more than its compressed size. BadData or Wide (success).
    Status extract(RawEntryBuffers& buffers, const Sink& sink) const;

    ZPOS64_T uncompressedSize() const { return record_.uncompressedSize; }
    ZPOS64_T compressedSize() const { return record_.compressedSize; }
    ZPOS64_T dataOffset() const { return dataOffset_; }

  private:
    CentralRecord record_;
    ZPOS64_T dataOffset_ = 0;
    int fd_ = -1;
};
