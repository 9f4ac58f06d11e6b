#pragma once

// Finding where the final block of a raw DEFLATE stream starts and ends, so that a chunk
// compressed on its own can be continued by the next one. Block boundaries are not byte
// aligned and only show by decoding every Huffman block up to its end-of-block code, so both
// locators below decode the whole stream (without producing its output, in the walker's case).
// Both expect a complete, valid stream such as libdeflate writes, and say "not found" for
// anything else: a damaged stream, one that stops early, or one that ends before its last byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <zlib.h>

// Bit positions counted from bit 0 (the least significant) of the stream's first byte.
struct FinalBlock {
    std::size_t headerBit = 0;  // the final block's BFINAL bit
    std::size_t endBit = 0;     // the first bit after the block (after its end-of-block code)
};

bool operator==(const FinalBlock& a, const FinalBlock& b);

// A block walker of our own: reads each block header, skips stored blocks by their length and
// decodes Huffman blocks symbol by symbol with one lookup table per code, discarding what they
// mean. It keeps its tables between calls, so one walker serves a whole packing call.
class DeflateBlockWalker {
  public:
    DeflateBlockWalker();
    // The final block of the stream in `data`; none unless the stream is valid in its block
    // structure, ends with a final block and that block ends in the last byte.
    std::optional<FinalBlock> finalBlock(const unsigned char* data, std::size_t size);

  private:
    std::vector<std::uint16_t> litlen_;
    std::vector<std::uint16_t> distance_;
};

// The same answer from zlib's inflate, stopped at every block boundary (Z_BLOCK). It produces
// the output it then discards, and takes 1.5 to 2 times as long as the walker on a 1 MiB chunk
// (bench/deflate_bench.cpp); kept as the reference that tests and the fuzz target compare the
// walker with.
class ZlibFinalBlockLocator {
  public:
    ZlibFinalBlockLocator();
    ZlibFinalBlockLocator(const ZlibFinalBlockLocator&) = delete;
    ZlibFinalBlockLocator& operator=(const ZlibFinalBlockLocator&) = delete;
    ~ZlibFinalBlockLocator();

    std::optional<FinalBlock> finalBlock(const unsigned char* data, std::size_t size);

  private:
    z_stream stream_{};
    std::vector<unsigned char> scratch_;
};
