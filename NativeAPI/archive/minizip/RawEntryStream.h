#pragma once

// An entry's data read straight from the archive's descriptor, past minizip's reader: in pieces
// of the buffer size, inflated by zlib where it is deflated, and checked against its declared
// size and CRC-32. The CRC-32 is libdeflate's, which the build's zlib computes several times
// slower; minizip's own reader would take zlib's and feed inflate 16 KiB at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "ZipHandles.h"
#include "io/IoBuffer.h"

// The buffers of one call for entries read here, made at their first use and kept over its
// entries.
class RawEntryBuffers {
  public:
    unsigned char* input();
    unsigned char* output();
    InflateStream& inflater();  // reset for each entry by the reader

  private:
    IoBuffer input_;
    IoBuffer output_;
    std::unique_ptr<InflateStream> inflater_;
};

// Where an entry's data lies and what it must come to.
struct RawEntry {
    int descriptor = -1;
    std::uint64_t offset = 0;  // of the data in the descriptor's file
    int method = 0;            // 0 stored or Z_DEFLATED; nothing else comes here
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc = 0;
};

// Compressed bytes behind the end of the DEFLATE stream, within the declared compressed size.
// minizip's reader stops at the stream's end and never looks at them, and the entries it
// would read keep that; the 64-bit entries read here have always been refused for them.
enum class BytesAfterStream { Ignored, Refused };

enum class RawEntryOutcome {
    Complete,
    BadData,  // the data is short, cannot be inflated, or fails its size or CRC-32
};

// Receives the entry's data in order, in parts that are never empty; it may throw, which ends
// the reading.
using RawEntrySink = std::function<void(const unsigned char* data, std::size_t length)>;

// Streams the whole entry into `sink`, never more than its uncompressed size, reading no more
// than its compressed size.
[[nodiscard]] RawEntryOutcome readRawEntry(const RawEntry& entry, BytesAfterStream after,
                                           RawEntryBuffers& buffers, const RawEntrySink& sink);
