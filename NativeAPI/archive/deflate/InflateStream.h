#pragma once

// A raw DEFLATE stream inflated piece by piece by ISA-L's igzip, for entries too large to
// inflate in one call, with the CRC-32 of its output computed by igzip as it writes it.
//
// It finds the same streams whole, cut or damaged as zlib's raw inflate, with the same output,
// and ends a stream at the same byte, so that the bytes behind the end are known exactly
// (tests/archive/InflateEnginesTest.cpp holds the two side by side). One difference stays:
// igzip takes a dynamic block whose Huffman codes are incomplete (their lengths leave codes
// unused), which zlib and libdeflate refuse as soon as they read the block's header; igzip
// fails such a stream only where it meets an unused code. No compressor writes such codes, so
// only a made stream can tell; its bytes are still held to the entry's size and CRC-32. Telling
// it like zlib would take walking every block beside igzip, measured at more time than igzip's
// whole inflate.
//
// Its state (about 85 KiB: igzip's decoding tables and a window of twice 32 KiB) is heap
// memory owned here, made once and reset for every stream.

#include <cstddef>
#include <cstdint>
#include <memory>

struct inflate_state;

enum class InflateStep {
    Going,  // nothing wrong so far: the output is full, or the input is all taken
    Ended,  // the final block's end was decoded; pending() counts the bytes behind it
    Bad,    // no valid DEFLATE stream
};

class InflateStream {
  public:
    InflateStream();  // throws std::bad_alloc
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream();

    // Begins a new stream: no input, nothing produced, CRC-32 0.
    void reset();
    // The next piece of the stream, up to 4 GiB - 1 bytes, read in place: it must stay valid
    // until pending() is 0 or the stream ends.
    void feed(const unsigned char* data, std::size_t length);
    // Input bytes fed and not yet taken; once Ended, the bytes fed behind the stream's end,
    // those igzip had already taken into its bit buffer included.
    std::size_t pending() const;
    // Inflates into `out[0, capacity)` (capacity from 1 to 4 GiB - 1) until the input is all
    // taken, the output is full, the stream ends or turns out damaged; `produced` tells how many
    // bytes were written. A call that fills the output may leave more of it with no input
    // pending, so only one that leaves room asks for input. Ended and Bad last until reset();
    // Bad comes without output: what that call wrote is not counted.
    InflateStep inflate(unsigned char* out, std::size_t capacity, std::size_t& produced);
    // The CRC-32 of every byte produced since reset().
    std::uint32_t crc32() const;

  private:
    std::unique_ptr<inflate_state> state_;
    InflateStep step_ = InflateStep::Going;
    std::size_t behind_ = 0;  // pending() once Ended
};
