// The chunked deflater and the block walker. The first bytes choose the level (1-12), the chunk
// size and the size of the pieces fed in; the rest is the data, used as it is or as the seed of
// a larger input (random bytes, text-like runs, long repeats), so chunk cuts fall in real and
// in incompressible data alike. Every stream is inflated back by zlib and must give the input
// exactly, end at its last byte and stay within the bound; for each chunk compressed on its own
// the walker must find the same final block as zlib's block boundaries.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deflate/DeflateBlocks.h"
#include "deflate/DeflateChunks.h"
#include "FuzzSupport.h"

#include <libdeflate.h>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes inflateWithZlib(const Bytes& stream) {
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, -MAX_WBITS) == Z_OK, "inflateInit2");
    Bytes out;
    Bytes buffer(1 << 16);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), z.next_out);
    }
    FUZZ_CHECK(result == Z_STREAM_END, "the stream inflates to its end");
    FUZZ_CHECK(z.avail_in == 0, "nothing after the end of the stream");
    inflateEnd(&z);
    return out;
}

// A larger input grown from the fuzzer's bytes, in the style the mode byte asks for.
Bytes grow(const std::uint8_t* data, std::size_t size, unsigned mode) {
    if (mode == 0 || size == 0) {
        return Bytes(data, data + size);
    }
    std::uint32_t state = 2166136261U;
    for (std::size_t i = 0; i < size; ++i) {
        state = (state ^ data[i]) * 16777619U;
    }
    const std::size_t length = std::min(size * (mode == 3 ? 64 : 16), std::size_t{256} * 1024);
    Bytes out;
    out.reserve(length);
    while (out.size() < length) {
        state = state * 1103515245U + 12345U;
        if (mode == 1) {
            out.push_back(static_cast<unsigned char>(state >> 16));  // incompressible
        } else {
            // Copies of pieces of the input, short (text-like) or long (repeats).
            const std::size_t from = (state >> 8) % size;
            const std::size_t run = std::min(size - from, std::size_t{mode == 2 ? 12U : 4000U});
            out.insert(out.end(), data + from, data + from + run);
        }
    }
    out.resize(length);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const int level = 1 + data[0] % 12;
    const unsigned mode = data[1] % 4;
    // Chunks from one byte up to 64 KiB, pieces from one byte up to 16 KiB.
    const std::size_t chosenChunk = 1 + (std::size_t{data[2]} * data[2] * (data[1] >> 2)) % 65536;
    const std::size_t piece = 1 + std::size_t{data[3]} * 64;
    const Bytes input = grow(data + 4, size - 4, mode);
    // At most a few thousand chunks, so that one input stays fast at level 12.
    const std::size_t chunk = std::max(chosenChunk, input.size() / 2048 + 1);

    Bytes stream;
    std::size_t pieces = 0;
    ChunkedDeflater deflater(level, chunk, [&](const unsigned char* p, std::size_t n) {
        stream.insert(stream.end(), p, p + n);
        ++pieces;
    });
    for (std::size_t at = 0; at < input.size(); at += piece) {
        deflater.write(input.data() + at, std::min(piece, input.size() - at));
    }
    deflater.finish();

    FUZZ_CHECK(inflateWithZlib(stream) == input, "inflated bytes equal the input");
    FUZZ_CHECK(pieces == std::max<std::size_t>(1, (input.size() + chunk - 1) / chunk),
               "one piece per chunk");
    FUZZ_CHECK(stream.size() <= ChunkedDeflater::bound(input.size(), chunk), "within the bound");
    FUZZ_CHECK(deflater.crc32() == crc32(0, input.data(), static_cast<uInt>(input.size())),
               "CRC-32");

    // The walker against zlib on a few chunks compressed on their own.
    DeflateCompressor compressor(level);
    DeflateBlockWalker walker;
    ZlibFinalBlockLocator reference;
    Bytes whole(libdeflate_deflate_compress_bound(compressor.get(), chunk));
    for (std::size_t at = 0, n = 0; n < 3 && (at < input.size() || n == 0); at += chunk, ++n) {
        const std::size_t length = std::min(chunk, input.size() - at);
        const std::size_t compressed = libdeflate_deflate_compress(
            compressor.get(), input.data() + at, length, whole.data(), whole.size());
        FUZZ_CHECK(compressed != 0, "compressed within its bound");
        const auto ours = walker.finalBlock(whole.data(), compressed);
        const auto theirs = reference.finalBlock(whole.data(), compressed);
        FUZZ_CHECK(ours && theirs && *ours == *theirs, "the walker agrees with zlib");
    }

    // The raw input as a stream: neither locator may read past it, and where zlib finds a
    // complete stream the walker finds the same final block.
    const auto ours = walker.finalBlock(data + 4, size - 4);
    const auto theirs = reference.finalBlock(data + 4, size - 4);
    if (theirs) {
        FUZZ_CHECK(ours && *ours == *theirs, "the walker agrees with zlib on a valid stream");
    }
    return 0;
}
