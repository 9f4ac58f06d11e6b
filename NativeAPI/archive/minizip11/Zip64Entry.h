#pragma once

// Entries that Debian's minizip 1.1 reader cannot place or size on LP64. It compares the 32-bit
// size and offset fields of the central directory with (unsigned long)-1, which never matches
// where long has 64 bits, so it ignores the 64-bit extra field: an entry whose uncompressed
// size, compressed size or local header offset does not fit 32 bits gets 0xffffffff for it.
// Such an entry is located from its own central directory record and local header here, and
// its data is read straight from the archive's descriptor, inflated and checked.

#include <minizip/unzip.h>
#include <zlib.h>

#include <string>

#include "format/ZipFormat.h"
#include "minizip/RawEntryStream.h"

class Zip64Entry {
  public:
    enum class Location {
        Ordinary,    // minizip's own values hold: read the entry through minizip
        Wide,        // located here: read it with extract()
        Unreadable,  // the central record cannot be read or does not match minizip's, or
                     // a size is deferred and the archive's descriptor is unknown
        Unopenable,  // the local header is damaged, or the method is neither stored nor deflate
    };
    enum class Extraction {
        Complete,
        BadData,  // the data is short, cannot be inflated, or fails its size or CRC-32
    };
    using Sink = RawEntrySink;

    // Decides for the current entry of `archive`, whose information and extra field minizip
    // gave: only an entry with a 64-bit block in its extra field can have deferred fields.
    // `descriptor` is the archive's file, read again here; -1 when it is unknown. minizip's
    // offsets count from `archiveStart` in it.
    [[nodiscard]] Location locate(int descriptor, unzFile archive, const unz_file_info64& info,
                                  const std::string& extra, ZPOS64_T archiveStart = 0);

    // After locate() answered Wide: streams the whole entry into `sink`, never more than its
    // uncompressed size, reading no more than its compressed size.
    [[nodiscard]] Extraction extract(RawEntryBuffers& buffers, const Sink& sink) const;

    ZPOS64_T uncompressedSize() const { return record_.uncompressedSize; }
    ZPOS64_T compressedSize() const { return record_.compressedSize; }
    // Where the data starts in the descriptor's file, behind any data in front of the archive.
    ZPOS64_T dataOffset() const { return start_ + dataOffset_; }

  private:
    CentralRecord record_;
    ZPOS64_T dataOffset_ = 0;  // as stored, counted from start_
    int fd_ = -1;
    ZPOS64_T start_ = 0;  // where the archive's offsets start in fd_
};
