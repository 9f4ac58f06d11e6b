// The libdeflate engine's building blocks. Every stream is inflated back by zlib (the reader
// the unpacker uses, an implementation independent of libdeflate), which must end the stream
// exactly at its last byte; the final block locations of our walker are compared with zlib's
// own block boundaries.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeflateSamples.h"
#include "deflate/DeflateBlocks.h"
#include "deflate/DeflateChunks.h"
#include "deflate/DeflateHandles.h"
#include "deflate/InflateWhole.h"

namespace {

using deflatesamples::Bytes;
using deflatesamples::randomBytes;
using deflatesamples::repetitive;
using deflatesamples::textLike;

// Inflates a raw stream with zlib; fails the test unless the stream ends exactly at its last
// byte.
Bytes inflateWithZlib(const Bytes& stream) {
    z_stream z{};
    // Negative window bits select raw DEFLATE, with no zlib header or trailer. No checksum is
    // verified here, so callers compare the bytes and the CRC themselves.
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    Bytes out;
    Bytes buffer(1 << 16);
    // Without ZLIB_CONST zlib declares next_in as a pointer to non-const bytes; inflate only reads
    // through it.
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    // A stream cut short cannot loop forever: once the input is used up and a call makes no
    // progress, inflate returns Z_BUF_ERROR, which ends the loop and fails the check for
    // Z_STREAM_END.
    while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        // inflate has moved next_out just behind the last byte it wrote, so this range is what
        // this one call produced, be it a full buffer or nothing.
        out.insert(out.end(), buffer.data(), z.next_out);
    }
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg != nullptr ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0U) << "bytes after the end of the stream";
    inflateEnd(&z);
    return out;
}

// Compresses in a single libdeflate call, without ChunkedDeflater, to give the walker and
// inflateWhole tests ordinary complete streams. The buffer has the library's worst-case size, so a
// result of 0, which means that the output did not fit, is a failure.
Bytes compressWhole(const Bytes& data, int level) {
    DeflateCompressor compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    const std::size_t size = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                         out.data(), out.size());
    EXPECT_NE(size, 0U);
    out.resize(size);
    return out;
}

// What one run of deflateChunked produced. The checksum and the input size are the deflater's own
// figures, kept so that checkRoundTrip can hold them against zlib's CRC and the real input.
struct Deflated {
    Bytes stream;
    std::vector<std::size_t> pieces;  // the size of each piece the sink received
    std::uint32_t crc = 0;
    std::uint64_t inputSize = 0;
};

// Feeds `data` in pieces of `piece` bytes (all at once for 0).
Deflated deflateChunked(const Bytes& data, int level, std::size_t chunk, std::size_t piece = 0) {
    Deflated result;
    // The sink appends to `result` by reference, so `result` has to outlive the deflater's last
    // call to it. Recording each call's size lets checkRoundTrip count the calls.
    ChunkedDeflater deflater(level, chunk, [&](const unsigned char* p, std::size_t n) {
        result.stream.insert(result.stream.end(), p, p + n);
        result.pieces.push_back(n);
    });
    // With empty data and piece 0 the step is 0 as well, but the loop below then never runs, so it
    // cannot spin; finish() alone has to produce the stream.
    const std::size_t step = piece == 0 ? data.size() : piece;
    for (std::size_t at = 0; at < data.size(); at += step) {
        deflater.write(data.data() + at, std::min(step, data.size() - at));
    }
    deflater.finish();
    result.crc = deflater.crc32();
    result.inputSize = deflater.inputSize();
    // The deflater's own count of output bytes must match what the sink really received.
    EXPECT_EQ(deflater.outputSize(), result.stream.size());
    return result;
}

std::uint32_t zlibCrc(const Bytes& data) {
    return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Checks one stream from all sides: number of sink calls, content by way of zlib, checksum, input
// count and size bound.
void checkRoundTrip(const Bytes& data, int level, std::size_t chunk, std::size_t piece = 0) {
    const Deflated out = deflateChunked(data, level, chunk, piece);
    // Rounds up, since the sink is expected to be called once per chunk: 163917 bytes in chunks of
    // 16384 give (163917 + 16383) / 16384 = 11, ten full ones and a rest of 77. Empty input still
    // counts as one, because even an empty stream needs a final block.
    const std::size_t chunks = data.empty() ? 1 : (data.size() + chunk - 1) / chunk;
    EXPECT_EQ(out.pieces.size(), chunks);
    EXPECT_TRUE(inflateWithZlib(out.stream) == data) << "inflated bytes differ";
    EXPECT_EQ(out.crc, zlibCrc(data));
    EXPECT_EQ(out.inputSize, data.size());
    EXPECT_LE(out.stream.size(), ChunkedDeflater::bound(data.size(), chunk));
}

TEST(ChunkedDeflater, EveryLevelInflatesBackToTheInput) {
    for (const deflatesamples::Sample& row : deflatesamples::samples()) {
        // 1 to 12 is the whole range the constructor accepts; RefusesBadArguments tries 0 and 13
        // on either side.
        for (int level = 1; level <= 12; ++level) {
            SCOPED_TRACE(std::string(row.name) + ", level " + std::to_string(level));
            checkRoundTrip(row.data, level, row.chunk);
        }
    }
}

TEST(ChunkedDeflater, RandomChunkAndPieceSizes) {
    // The seed is fixed and mt19937 is fully specified by the standard, so each run tries the same
    // forty combinations and a failing round can be repeated.
    std::mt19937 engine(2024);
    for (int round = 0; round < 40; ++round) {
        const std::size_t size = engine() % 200000;
        // Adding 1 keeps the chunk size from being 0, which the constructor refuses, and below it
        // keeps the piece from being 0, which deflateChunked reads as everything at once. The data
        // size may be 0.
        const std::size_t chunk = 1 + engine() % 40000;
        const std::size_t piece = 1 + engine() % 70000;
        const int level = 1 + static_cast<int>(engine() % 9);
        const Bytes data =
            engine() % 3 == 0 ? randomBytes(size, engine()) : textLike(size, engine());
        SCOPED_TRACE("size " + std::to_string(size) + ", chunk " + std::to_string(chunk) +
                     ", piece " + std::to_string(piece) + ", level " + std::to_string(level));
        checkRoundTrip(data, level, chunk, piece);
        // How the input arrives does not change the stream.
        EXPECT_TRUE(deflateChunked(data, level, chunk, piece).stream ==
                    deflateChunked(data, level, chunk).stream);
    }
}

TEST(ChunkedDeflater, LargeInputInDefaultChunks) {
    // Three full chunks and a rest of 1000 bytes, written in pieces of 256 KiB.
    const Bytes data = textLike(3 * kDeflateChunkSize + 1000, 11);
    checkRoundTrip(data, 6, kDeflateChunkSize, 256 * 1024);
}

TEST(ChunkedDeflater, ANewStreamAfterFinishOrReset) {
    Bytes stream;
    // The sink looks up `stream` afresh at each call, so clearing that vector between streams is
    // enough to separate their output.
    ChunkedDeflater deflater(6, 1000, [&](const unsigned char* p, std::size_t n) {
        stream.insert(stream.end(), p, p + n);
    });
    const Bytes first = textLike(5000, 1);
    // 5000 bytes in chunks of 1000 end exactly on a chunk boundary, so finish() has to close the
    // stream with no partial chunk left over.
    deflater.write(first.data(), first.size());
    deflater.finish();
    EXPECT_EQ(deflater.crc32(), zlibCrc(first));
    EXPECT_TRUE(inflateWithZlib(stream) == first);

    // Half a stream, dropped: nothing of it reaches the next one.
    stream.clear();
    // This write follows finish() directly, which shows that a finished deflater takes a new
    // stream without a reset. It stops in the middle of the third chunk, so the reset has buffered
    // input to drop.
    deflater.write(first.data(), 2500);
    deflater.reset();
    // reset() cannot take back what the sink was already given, so output of the dropped stream is
    // cleared by the caller.
    stream.clear();
    const Bytes second = textLike(3000, 2);
    deflater.write(second.data(), second.size());
    deflater.finish();
    EXPECT_EQ(deflater.crc32(), zlibCrc(second));
    // Counts the second input only: the 2500 dropped bytes must be gone from the total as well as
    // from the checksum.
    EXPECT_EQ(deflater.inputSize(), second.size());
    EXPECT_TRUE(inflateWithZlib(stream) == second);
}

// Stored blocks at the sizes where a block fills up or one more begins, as a stream's end and in
// its middle (then closed here by an empty final block, as the next chunk would close it).
TEST(StoredBlocks, EverySizeReadsBackFromTheByteItStartsOn) {
    // A stored block holds at most 65535 bytes, so the sizes sit just below, at and just above one
    // full block, at exactly two, and at several with a partial last one.
    for (const std::size_t size : {0UL, 1UL, 65534UL, 65535UL, 65536UL, 131070UL, 200000UL}) {
        for (const bool last : {true, false}) {
            SCOPED_TRACE("size " + std::to_string(size) + (last ? ", last" : ", not last"));
            const Bytes data = randomBytes(size, static_cast<std::uint32_t>(size));
            // Rounds up: 65535 bytes need (65535 + 65534) / 65535 = 1 block, 65536 need 2 and
            // 200000 need 4. Empty input still takes one block.
            const std::size_t blocks = size == 0 ? 1 : (size + 65534) / 65535;
            Bytes stream(size + 5 * blocks + 5);
            const std::size_t written = storeBlocks(data.data(), size, last, stream.data());
            // Each block costs five bytes: one for the header bits padded to a byte, two for the
            // length and two for its complement. For 65536 bytes that is 65536 + 10 = 65546.
            EXPECT_EQ(written, size + 5 * blocks);
            stream.resize(written);
            if (!last) {
                stream.insert(stream.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
            }
            EXPECT_TRUE(inflateWithZlib(stream) == data);
        }
    }
}

TEST(ChunkedDeflater, BoundCoversIncompressibleInput) {
    // Random bytes are the worst case; the bound must hold for every way of cutting them.
    const Bytes data = randomBytes(70000, 99);
    // From one chunk per byte, where the overhead weighs most, over a last chunk of a single byte
    // (69999), to a chunk larger than the whole input.
    for (std::size_t chunk : {1UL, 2UL, 100UL, 4096UL, 69999UL, 70000UL, 1UL << 20}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        EXPECT_LE(deflateChunked(data, 1, chunk).stream.size(),
                  ChunkedDeflater::bound(data.size(), chunk));
    }
    // A null compressor asks libdeflate for a bound that holds at any level, so the expected
    // values here depend on no particular level.
    EXPECT_EQ(ChunkedDeflater::bound(0, 100), libdeflate_deflate_compress_bound(nullptr, 0));
    // 250 bytes in chunks of 100 are two full chunks and one of 50. The first two each get 5 bytes
    // more, the room a stream may grow by when it is made to continue; the last one ends the
    // stream and needs none.
    EXPECT_EQ(ChunkedDeflater::bound(250, 100),
              2 * (libdeflate_deflate_compress_bound(nullptr, 100) + 5) +
                  libdeflate_deflate_compress_bound(nullptr, 50));
    // Past 4 GiB the sum must not wrap.
    EXPECT_GT(ChunkedDeflater::bound(std::uint64_t{5} << 30, 1 << 20), std::uint64_t{5} << 30);
}

TEST(ChunkedDeflater, RefusesBadArguments) {
    // A sink that accepts everything, so that only the level or the chunk size can be the reason
    // for a throw.
    auto sink = [](const unsigned char*, std::size_t) {};
    EXPECT_THROW(ChunkedDeflater(0, 100, sink), std::invalid_argument);
    EXPECT_THROW(ChunkedDeflater(13, 100, sink), std::invalid_argument);
    EXPECT_THROW(ChunkedDeflater(6, 0, sink), std::invalid_argument);
}

TEST(ChunkedDeflater, ASinkFailureAbandonsTheStream) {
    int calls = 0;
    ChunkedDeflater deflater(6, 100, [&](const unsigned char*, std::size_t) {
        ++calls;
        throw std::runtime_error("disk full");
    });
    const Bytes data = textLike(1000, 3);
    EXPECT_THROW(deflater.write(data.data(), data.size()), std::runtime_error);
    // 1000 bytes would make ten chunks of 100. A single call shows that the exception left write()
    // at once, with no further chunk offered to the failing sink.
    EXPECT_EQ(calls, 1);
}

// Streams of libdeflate's whose final block ends at every bit position of a byte, so the
// closing stored block both fits in the last byte and needs a byte of its own.
std::vector<Bytes> wholeStreams() {
    std::vector<Bytes> streams;
    for (int level : {1, 6, 9, 12}) {
        for (std::size_t size : {0UL, 1UL, 2UL, 3UL, 10UL, 100UL, 1000UL, 70000UL, 400000UL}) {
            streams.push_back(
                compressWhole(textLike(size, static_cast<std::uint32_t>(size)), level));
        }
        streams.push_back(compressWhole(randomBytes(200000, 5), level));
        streams.push_back(compressWhole(repetitive(300000), level));
    }
    // Short inputs change the compressed length by a few bits at a time, which helps to reach all
    // eight end positions that AgreesWithZlibOnLibdeflateStreams insists on.
    for (std::size_t size = 1; size < 64; ++size) {
        streams.push_back(compressWhole(textLike(size, 7), 6));
        streams.push_back(compressWhole(randomBytes(size, 8), 6));
    }
    return streams;
}

TEST(DeflateBlockWalker, AgreesWithZlibOnLibdeflateStreams) {
    // One walker and one locator serve all streams, so state left over from one stream would show
    // up as a wrong position in a later one.
    DeflateBlockWalker walker;
    ZlibFinalBlockLocator zlib;
    std::set<std::size_t> endBits;
    for (const Bytes& stream : wholeStreams()) {
        SCOPED_TRACE("stream of " + std::to_string(stream.size()) + " bytes");
        const auto ours = walker.finalBlock(stream.data(), stream.size());
        const auto reference = zlib.finalBlock(stream.data(), stream.size());
        // Must be an ASSERT: the lines below dereference both results.
        ASSERT_TRUE(ours && reference);
        EXPECT_EQ(ours->headerBit, reference->headerBit);
        EXPECT_EQ(ours->endBit, reference->endBit);
        // DEFLATE fills each byte from its lowest bit, so bit position 19, say, is bit 3 of byte
        // 2. The first bit of a block header is the final flag, hence the 1.
        EXPECT_EQ((stream[ours->headerBit / 8] >> (ours->headerBit % 8)) & 1, 1);
        endBits.insert(ours->endBit % 8);
    }
    EXPECT_EQ(endBits.size(), 8U) << "some end position within a byte was never met";
}

TEST(DeflateBlockWalker, ContinuedStreamsJoin) {
    // Two whole streams, the first made to continue, inflate to both inputs one after the other.
    DeflateBlockWalker walker;
    const Bytes tail = textLike(500, 9);
    for (const Bytes& whole : wholeStreams()) {
        Bytes stream = whole;
        // continueStream works in place and may lengthen the stream by up to 5 bytes, so the room
        // has to exist before the call. It returns the new length, to which the vector is then
        // cut.
        stream.resize(whole.size() + 5);
        stream.resize(continueStream(stream.data(), whole.size(), walker));
        EXPECT_LE(stream.size(), whole.size() + 5);
        const Bytes next = compressWhole(tail, 6);
        // The next stream is appended at a byte boundary, so this only inflates if the continued
        // one was padded to a whole byte and its final flag cleared.
        stream.insert(stream.end(), next.begin(), next.end());
        Bytes expected = inflateWithZlib(whole);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_TRUE(inflateWithZlib(stream) == expected);
    }
}

TEST(DeflateBlockWalker, RefusesWhatIsNoCompleteStream) {
    const Bytes good = compressWhole(textLike(50000, 4), 6);
    // Random bytes do not compress, so this stream keeps them in stored form; cutting its tail
    // then breaks a block whose length field promises more than is there.
    const Bytes stored = compressWhole(randomBytes(1000, 4), 6);
    struct Bad {
        const char* name;
        Bytes stream;
    };
    // Each row breaks one thing. In the hand-written ones, 0x07 sets the final flag with block
    // type 3, and a stored length of 5 is followed by 0 where its complement 0xFFFA belongs. The
    // row without a final block is well formed but never ends.
    std::vector<Bad> rows = {
        {"empty", {}},
        {"cut by one byte", Bytes(good.begin(), good.end() - 1)},
        {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"a byte after the end",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }()},
        {"reserved block type", {0x07, 0x00}},
        {"stored length without complement", {0x01, 0x05, 0x00, 0x00, 0x00}},
        {"stored block cut", Bytes(stored.begin(), stored.end() - 3)},
        {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}},
        {"dynamic block of zero bytes", Bytes(64, 0x05)},
    };
    DeflateBlockWalker walker;
    ZlibFinalBlockLocator zlib;
    for (const Bad& row : rows) {
        SCOPED_TRACE(row.name);
        // Both must return an empty result, so the zlib locator confirms that each row really is
        // no complete stream.
        EXPECT_FALSE(walker.finalBlock(row.stream.data(), row.stream.size()));
        EXPECT_FALSE(zlib.finalBlock(row.stream.data(), row.stream.size()));
    }
}

TEST(DeflateHandles, LevelsAndOwnership) {
    struct Row {
        int requested;
        int engine;
    };
    // -1, zlib's default level, becomes 6, and the others pass unchanged. 0 passes too, although
    // DeflateCompressor refuses it, so a caller has to handle level 0 before making a compressor.
    for (const Row& row : {Row{-1, 6}, Row{0, 0}, Row{1, 1}, Row{5, 5}, Row{6, 6}, Row{9, 9}}) {
        EXPECT_EQ(libdeflateLevel(row.requested), row.engine) << row.requested;
    }
    // 10 and 12 are refused here even though DeflateCompressor itself takes levels up to 12:
    // requested levels follow zlib's scale, which ends at 9.
    for (int bad : {-2, 10, 12}) {
        EXPECT_THROW(libdeflateLevel(bad), std::invalid_argument) << bad;
    }
    for (int bad : {-1, 0, 13}) {
        EXPECT_THROW(DeflateCompressor{bad}, std::invalid_argument) << bad;
    }
    DeflateCompressor first(12);
    DeflateCompressor second(std::move(first));
    // Reading a moved-from object is intended: the handle must have exactly one owner, and the
    // source has to report that it no longer holds it.
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(second.valid());
    EXPECT_EQ(second.level(), 12);
    DeflateCompressor third;
    // `third` already exists, so this goes through move assignment, where the lines above tried
    // the move constructor. The level travels with the handle.
    third = std::move(second);
    EXPECT_TRUE(third.valid() && !second.valid());

    DeflateDecompressor decompressor;
    DeflateDecompressor moved(std::move(decompressor));
    EXPECT_FALSE(decompressor.valid());
    EXPECT_TRUE(moved.valid());
}

TEST(InflateWhole, OutcomesOverDeclaredSizesAndDamage) {
    const Bytes data = textLike(20000, 12);
    const Bytes good = compressWhole(data, 6);
    Bytes flipped = good;
    // Flips a single bit halfway through the stream; its outcome is checked apart from the table,
    // at the end.
    flipped[good.size() / 2] ^= 0x10;
    Bytes reserved = good;
    reserved[0] |= 0x06;  // block type 3
    Bytes trailing = good;
    trailing.push_back(0xAB);
    struct Row {
        const char* name;
        Bytes stream;
        std::size_t declared;
        InflateOutcome expected;
    };
    // Bytes after the stream are accepted here, while DeflateBlockWalker refuses them. A wrong
    // declared size in either direction is told apart from damaged data, and no input at all
    // counts as damage, unlike a proper stream of empty content.
    const std::vector<Row> rows = {
        {"whole", good, data.size(), InflateOutcome::Ok},
        {"empty stream", compressWhole({}, 6), 0, InflateOutcome::Ok},
        {"bytes after the stream", trailing, data.size(), InflateOutcome::Ok},
        {"declared one more", good, data.size() + 1, InflateOutcome::SizeMismatch},
        {"declared one less", good, data.size() - 1, InflateOutcome::SizeMismatch},
        {"declared zero", good, 0, InflateOutcome::SizeMismatch},
        {"reserved block type", reserved, data.size(), InflateOutcome::BadData},
        {"cut", Bytes(good.begin(), good.begin() + good.size() / 2), data.size(),
         InflateOutcome::BadData},
        {"no bytes", {}, 0, InflateOutcome::BadData},
    };
    // Shared by all rows, so a failed call must leave it usable for the next one.
    DeflateDecompressor decompressor;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes out(row.declared + 1, 0xEE);  // junk, and one byte past what may be written
        EXPECT_EQ(inflateWhole(decompressor, row.stream.data(), row.stream.size(), out.data(),
                               row.declared),
                  row.expected);
        EXPECT_EQ(out.back(), 0xEE) << "written past the declared size";
        if (row.expected == InflateOutcome::Ok) {
            EXPECT_TRUE(
                Bytes(out.begin(), out.end() - 1) ==
                Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(row.declared)));
        }
    }
    // A bit flipped inside the data is damage, or (where it still decodes) a different size or
    // content; it is never taken for the original.
    Bytes out(data.size());
    const InflateOutcome outcome =
        inflateWhole(decompressor, flipped.data(), flipped.size(), out.data(), out.size());
    // Raw DEFLATE carries no checksum, so Ok with different content is a legal outcome; only
    // comparing the bytes or a CRC reveals it.
    EXPECT_TRUE(outcome != InflateOutcome::Ok || out != data);
}

}  // namespace
