#pragma once

// Deflating a file of any size with libdeflate in bounded memory. libdeflate compresses whole
// buffers only and ends every call with a final block, so the input is cut into chunks, each
// compressed on its own; every chunk but the last is then made to continue: its final block's
// BFINAL bit is cleared and an empty stored block (three zero header bits, padding to the byte,
// 00 00 FF FF, as a zlib sync flush writes) follows, so the next chunk starts on a byte. The
// chunks together form one raw DEFLATE stream of the whole input; each chunk's matches reach
// back only into the chunk itself, which costs a little ratio at every cut.
//
// A chunk that the probe (Compressibility.h) finds deflating by less than a few percent (a
// photo, noise) goes through ISA-L's fastest level instead, which gets nearly all of a photo's
// saving at several times libdeflate's speed, and gives up on noise quickly; where its output is
// no smaller, the chunk goes in as stored blocks, copied. Stored blocks end on a byte, so such a
// chunk needs no closing block; ISA-L's ends with the same empty stored block as the others.
// Every chunk is judged on its own, so the stream deflates what can be deflated wherever in the
// file it lies.
//
// Level 0 (stored entries) does not come here: the archive writer stores those bytes as they
// are. A file no larger than one chunk is compressed in one call.
//
// Faults of the engine itself (an output that does not fit its bound, a chunk whose blocks
// cannot be walked) throw std::runtime_error; std::bad_alloc when memory runs out. Both are
// the archive service's unforeseen failures.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Compressibility.h"
#include "DeflateBlocks.h"
#include "DeflateHandles.h"

// The chunk size the packer uses: chosen by measurement (bench/deflate_bench.cpp).
inline constexpr std::size_t kDeflateChunkSize = std::size_t{1} << 20;

// One chunk of a stream as the packer writes it, on whichever thread compresses it: the
// single-threaded deflater and each worker of ParallelPacking own one, so that every thread
// count writes the same bytes.
class ChunkEncoder {
  public:
    // `level` is libdeflate's, 1 to 12; std::invalid_argument for any other, std::bad_alloc
    // when the compressor cannot be had.
    explicit ChunkEncoder(int level) : compressor_(level) {}

    // The room encode() needs for a chunk of `size` bytes.
    static std::size_t outputBound(std::size_t size);

    // The chunk `data[0, size)` into `out`, as the probe judges it: deflated at the level, or by
    // the quick engine or as stored blocks, whichever is smaller; when it is not the `last`, made
    // to continue.
    // Returns the bytes written; std::runtime_error for a fault of an engine.
    std::size_t encode(const unsigned char* data, std::size_t size, bool last, unsigned char* out);

  private:
    // ISA-L's level 1, whose output is kept only where it is smaller than stored blocks.
    std::size_t encodeQuickly(const unsigned char* data, std::size_t size, bool last,
                              unsigned char* out);

    DeflateCompressor compressor_;
    std::vector<unsigned char> quickLevelBuffer_;  // ISA-L's working memory, made when first used
    CompressibilityProbe probe_;
    DeflateBlockWalker walker_;
};

class ChunkedDeflater {
  public:
    // Receives each finished piece of the stream, in order; may throw to abandon the stream.
    using Sink = std::function<void(const unsigned char* data, std::size_t size)>;

    // `level` is libdeflate's, 1 to 12 (see libdeflateLevel); `chunkSize` at least 1.
    // std::invalid_argument for a level or chunk size out of range.
    ChunkedDeflater(int level, std::size_t chunkSize, Sink sink);
    ChunkedDeflater(const ChunkedDeflater&) = delete;
    ChunkedDeflater& operator=(const ChunkedDeflater&) = delete;

    // Takes the next piece of input, of any size; the sink is called each time a full chunk
    // turns out not to be the last.
    void write(const void* data, std::size_t size);
    // Compresses what is held as the final chunk (an empty input gives an empty final block).
    // The next write() or finish() begins a new stream, keeping the buffers.
    void finish();
    // Drops a stream that was begun, for example after a failed read.
    void reset();

    // Of the stream being written, or of the one just finished: the input's CRC-32 and size,
    // and the bytes handed to the sink.
    std::uint32_t crc32() const { return crc_; }
    std::uint64_t inputSize() const { return inputSize_; }
    std::uint64_t outputSize() const { return outputSize_; }

    // The most bytes the stream of `size` input bytes can take in chunks of `chunkSize`: the
    // engine's bound for each chunk plus the 5 bytes of each closing stored block. The archive
    // writer decides on the 64-bit format from it before the data is known.
    static std::uint64_t bound(std::uint64_t size, std::size_t chunkSize);

  private:
    void compressHeld(bool last);

    ChunkEncoder encoder_;
    std::size_t chunkSize_;
    Sink sink_;
    std::vector<unsigned char> input_;
    std::vector<unsigned char> output_;
    std::size_t held_ = 0;
    bool finished_ = false;
    std::uint32_t crc_ = 0;
    std::uint64_t inputSize_ = 0;
    std::uint64_t outputSize_ = 0;
};

// Turns the complete stream in `data[0, size)` (libdeflate's output for one chunk) into one
// that does not end: clears the final block's BFINAL bit and appends an empty stored block.
// `data` must have room for 5 more bytes. Returns the new size; std::runtime_error when the
// stream's blocks cannot be walked.
std::size_t continueStream(unsigned char* data, std::size_t size, DeflateBlockWalker& walker);

// `data[0, size)` as stored blocks of up to 65,535 bytes each, the last one final when `last`,
// into `out`, which must have room for size + 5 bytes for each block. Returns the bytes written.
// The stream must stand on a byte boundary, as it does at the start and after each chunk.
std::size_t storeBlocks(const unsigned char* data, std::size_t size, bool last, unsigned char* out);
