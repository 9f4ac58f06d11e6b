// igzip's inflate (InflateStream, the reader's for the entries that stream) beside zlib's, the one
// it took over from and the reference here: on streams of zlib, libdeflate, our chunked packer
// and Info-ZIP's zip at several levels, fed and drained in pieces of every size, both give the
// same bytes and end at the same byte; cut, damaged and hand-made faulty streams are refused by
// both. The one difference InflateStream.h states is pinned, so that it shows when it goes.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveTestSupport.h"
#include "DeflateSamples.h"
#include "OnlyEntry.h"
#include "deflate/DeflateChunks.h"
#include "deflate/DeflateHandles.h"
#include "deflate/InflateStream.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryData.h"
#include "zip/LocalHeader.h"

namespace {

using deflatesamples::Bytes;

// What an engine made of a stream. Refused covers both a damaged stream and one whose input ran
// out before its end: the reader refuses either as a bad stream.
struct Inflated {
    bool ended = false;
    Bytes out;
    std::size_t behind = 0;  // input bytes after the stream's end
    std::uint32_t crc = 0;   // igzip's own; zlib's row holds crc32() of its output
    std::string refusal;     // zlib's message, when it refused
};

// How the input arrives and how much room each call gets.
struct Feeding {
    const char* name;
    std::size_t piece;
    std::size_t room;
};
constexpr std::size_t kAll = static_cast<std::size_t>(-1) >> 1;
const Feeding kFeedings[] = {
    {"at once, pieces of 256 KiB out", kAll, 256 * 1024},
    {"one byte in at a time", 1, 64 * 1024},
    {"odd pieces in", 509, 4099},
    {"little room out", 4096, 300},
    {"one byte out at a time", 4096, 1},
};

Inflated withZlib(const Bytes& stream, const Feeding& feeding) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    Inflated result;
    Bytes room(feeding.room);
    std::size_t fed = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < stream.size()) {
            const std::size_t piece = std::min(feeding.piece, stream.size() - fed);
            z.next_in = const_cast<Bytef*>(stream.data() + fed);
            z.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        z.next_out = room.data();
        z.avail_out = static_cast<uInt>(room.size());
        const int step = inflate(&z, Z_NO_FLUSH);
        result.out.insert(result.out.end(), room.data(), z.next_out);
        if (step == Z_STREAM_END) {
            result.ended = true;
            result.behind = z.avail_in + (stream.size() - fed);
            break;
        }
        if (step != Z_OK) {  // damage; or no progress (Z_BUF_ERROR): the input ran out
            result.refusal = step == Z_DATA_ERROR && z.msg != nullptr ? z.msg : "";
            break;
        }
    }
    inflateEnd(&z);
    result.crc = static_cast<std::uint32_t>(
        crc32(0, result.out.data(), static_cast<uInt>(result.out.size())));
    return result;
}

// The way the reader drives it: input only when a call left room and took all it had.
Inflated withIgzip(InflateStream& engine, const Bytes& stream, const Feeding& feeding) {
    engine.reset();
    Inflated result;
    Bytes room(feeding.room);
    std::size_t fed = 0;
    bool wantsInput = true;
    for (;;) {
        if (wantsInput && engine.pending() == 0) {
            if (fed == stream.size()) {
                break;  // cut
            }
            const std::size_t piece = std::min(feeding.piece, stream.size() - fed);
            engine.feed(stream.data() + fed, piece);
            fed += piece;
        }
        std::size_t produced = 0;
        const InflateStep step = engine.inflate(room.data(), room.size(), produced);
        result.out.insert(result.out.end(), room.data(), room.data() + produced);
        if (step == InflateStep::Ended) {
            result.ended = true;
            result.behind = engine.pending() + (stream.size() - fed);
            break;
        }
        if (step == InflateStep::Bad) {
            break;
        }
        wantsInput = produced < room.size();
    }
    result.crc = engine.crc32();
    return result;
}

// Which feedings a stream is tried with: every one, every one but a byte of output at a time
// (for larger streams), or only at once and in odd pieces (for the many damaged ones; igzip
// moves its window for every call with little room out, which takes long).
enum class Feedings { All, NoBytewiseOut, Quick };

// Both engines on `stream`: the same verdict, and for a stream that ends the same bytes, the
// same end and igzip's CRC-32 of them. For a refused stream what came out before the fault
// agrees as far as both got.
void expectAgreement(InflateStream& engine, const Bytes& stream, Feedings feedings) {
    for (const Feeding& feeding : kFeedings) {
        if ((feedings != Feedings::All && feeding.room == 1) ||
            (feedings == Feedings::Quick && (feeding.piece == 1 || feeding.room < 4096))) {
            continue;
        }
        SCOPED_TRACE(feeding.name);
        const Inflated zlib = withZlib(stream, feeding);
        const Inflated igzip = withIgzip(engine, stream, feeding);
        ASSERT_EQ(igzip.ended, zlib.ended) << "zlib: " << zlib.refusal;
        const std::size_t common = std::min(zlib.out.size(), igzip.out.size());
        EXPECT_TRUE(std::equal(zlib.out.begin(), zlib.out.begin() + common, igzip.out.begin()));
        if (zlib.ended) {
            EXPECT_EQ(igzip.out.size(), zlib.out.size());
            EXPECT_EQ(igzip.behind, zlib.behind);
            EXPECT_EQ(igzip.crc, zlib.crc);
        }
    }
}

Bytes zlibDeflate(const Bytes& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes libdeflateDeflate(const Bytes& data, int level) {
    DeflateCompressor compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    out.resize(libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(),
                                           out.size()));
    EXPECT_FALSE(out.empty());
    return out;
}

Bytes chunkedDeflate(const Bytes& data, std::size_t chunk) {
    Bytes out;
    ChunkedDeflater deflater(
        6, chunk, [&](const unsigned char* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    deflater.write(data.data(), data.size());
    deflater.finish();
    return out;
}

class InflateEnginesTest : public archivetest::ScratchTest {
  protected:
    // The stream of `data` as Info-ZIP's zip writes it at `level`: the raw window of its entry,
    // as our reader finds it.
    Bytes infoZip(const Bytes& data, int level) {
        const std::string file = dir + "sample";
        const std::string archive = dir + "sample" + std::to_string(level) + ".zip";
        archivetest::writeFile(file, std::string(data.begin(), data.end()));
        const auto zipped =
            archivetest::run("cd " + archivetest::quote(dir) + " && zip -q -X -" +
                             std::to_string(level) + " " + archivetest::quote(archive) + " sample");
        EXPECT_EQ(zipped.status, 0) << zipped.output;
        CentralDirectory directory;
        EntryRecord record;
        DataWindow window;
        archivetest::locateOnlyEntry(archive, directory, record, window);
        Bytes stream(static_cast<std::size_t>(window.length));
        EntryBuffers buffers;
        EXPECT_TRUE(openRaw(window, buffers)->readInto(stream.data(), stream.size()));
        std::remove(archive.c_str());
        return stream;
    }

    struct Written {
        std::string name;
        Bytes stream;
        bool small;  // few enough bytes to take them out one at a time
    };

    // Every writer's streams of every sample; Info-ZIP stores an empty file without a stream.
    std::vector<Written> writersStreams() {
        std::vector<Written> streams;
        for (const deflatesamples::Sample& sample : deflatesamples::samples()) {
            const std::string name = sample.name;
            const Bytes& data = sample.data;
            const bool small = data.size() <= 20000;
            for (int level : {0, 1, 6, 9}) {
                streams.push_back({name + ", zlib " + std::to_string(level),
                                   zlibDeflate(data, level, Z_DEFAULT_STRATEGY), small});
            }
            streams.push_back({name + ", zlib fixed codes", zlibDeflate(data, 6, Z_FIXED), small});
            streams.push_back(
                {name + ", zlib Huffman only", zlibDeflate(data, 6, Z_HUFFMAN_ONLY), small});
            for (int level : {1, 6, 12}) {
                streams.push_back({name + ", libdeflate " + std::to_string(level),
                                   libdeflateDeflate(data, level), small});
            }
            streams.push_back({name + ", chunked", chunkedDeflate(data, sample.chunk), small});
            if (!data.empty()) {
                for (int level : {1, 6, 9}) {
                    streams.push_back({name + ", Info-ZIP " + std::to_string(level),
                                       infoZip(data, level), small});
                }
            }
        }
        return streams;
    }

    InflateStream engine;
};

TEST_F(InflateEnginesTest, EveryWritersStreamsInflateAlike) {
    for (const auto& [name, stream, small] : writersStreams()) {
        SCOPED_TRACE(name);
        expectAgreement(engine, stream, small ? Feedings::All : Feedings::NoBytewiseOut);
        // Behind the stream: bytes the reader must count exactly to refuse them with 64-bit
        // sizes, igzip having taken some of them into its bit buffer already.
        for (std::size_t extra : {1, 3, 8, 9}) {
            SCOPED_TRACE(std::to_string(extra) + " bytes behind");
            Bytes followed = stream;
            followed.insert(followed.end(), extra, 0x5A);
            expectAgreement(engine, followed, Feedings::NoBytewiseOut);
        }
    }
}

TEST_F(InflateEnginesTest, CutAndDamagedStreamsAreRefusedAlike) {
    for (const auto& [name, stream, small] : writersStreams()) {
        SCOPED_TRACE(name);
        for (std::size_t cut : {std::size_t{1}, stream.size() / 2, stream.size()}) {
            SCOPED_TRACE("cut by " + std::to_string(cut));
            const Bytes shorter(stream.begin(), stream.end() - static_cast<std::ptrdiff_t>(cut));
            expectAgreement(engine, shorter, small ? Feedings::NoBytewiseOut : Feedings::Quick);
        }
        // One byte inverted at spread positions: refused by both, or read alike where the
        // stream still decodes. An incomplete Huffman code is the one thing igzip may take
        // where zlib refuses it.
        for (std::size_t at = 0; at < stream.size(); at += 1 + stream.size() / 40) {
            Bytes damaged = stream;
            damaged[at] ^= 0xFF;
            const Feeding whole = kFeedings[0];
            const Inflated zlib = withZlib(damaged, whole);
            const Inflated igzip = withIgzip(engine, damaged, whole);
            if (!zlib.ended && igzip.ended) {
                EXPECT_TRUE(zlib.refusal == "invalid code lengths set" ||
                            zlib.refusal == "invalid literal/lengths set" ||
                            zlib.refusal == "invalid distances set")
                    << "byte " << at << ", zlib: " << zlib.refusal;
                continue;
            }
            SCOPED_TRACE("byte " + std::to_string(at) + " inverted");
            expectAgreement(engine, damaged, Feedings::Quick);
        }
    }
}

// DEFLATE's bits, least significant first; a Huffman code goes in from its most significant bit.
class BitWriter {
  public:
    BitWriter& bits(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            put((value >> i) & 1U);
        }
        return *this;
    }
    BitWriter& code(std::uint32_t value, unsigned length) {
        for (unsigned i = length; i > 0; --i) {
            put((value >> (i - 1)) & 1U);
        }
        return *this;
    }
    Bytes bytes() const { return out_; }

  private:
    void put(std::uint32_t bit) {
        if (used_ % 8 == 0) {
            out_.push_back(0);
        }
        out_.back() = static_cast<unsigned char>(out_.back() | bit << (used_ % 8));
        ++used_;
    }

    Bytes out_;
    std::size_t used_ = 0;
};

// The canonical Huffman codes of `lengths` (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonicalCodes(const std::vector<unsigned>& lengths) {
    std::vector<std::uint32_t> perLength(16), next(16), codes(lengths.size());
    for (unsigned length : lengths) {
        ++perLength[length];
    }
    perLength[0] = 0;
    for (unsigned length = 1, code = 0; length < 16; ++length) {
        code = (code + perLength[length - 1]) << 1;
        next[length] = code;
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            codes[symbol] = next[lengths[symbol]]++;
        }
    }
    return codes;
}

// A final dynamic block: its code lengths (each sent as itself, unless `lengthSymbols` gives
// the symbols of the code-length code with their extra bits), then `text` as literals and the
// end-of-block code.
struct DynamicBlock {
    std::vector<unsigned> litlen;
    std::vector<unsigned> distance;
    std::vector<unsigned> codeLengthCode;  // the 19 lengths by symbol
    std::vector<std::pair<unsigned, unsigned>> lengthSymbols;
    std::string text = "cabbage";
};

Bytes dynamicBlock(const DynamicBlock& block) {
    static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    static const unsigned extraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    BitWriter out;
    out.bits(1, 1).bits(2, 2);
    out.bits(static_cast<std::uint32_t>(block.litlen.size() - 257), 5);
    out.bits(static_cast<std::uint32_t>(block.distance.size() - 1), 5);
    out.bits(15, 4);  // all 19 lengths of the code-length code
    for (unsigned symbol : order) {
        out.bits(block.codeLengthCode[symbol], 3);
    }
    std::vector<std::pair<unsigned, unsigned>> symbols = block.lengthSymbols;
    if (symbols.empty()) {
        for (unsigned length : block.litlen) {
            symbols.emplace_back(length, 0);
        }
        for (unsigned length : block.distance) {
            symbols.emplace_back(length, 0);
        }
    }
    const auto lengthCodes = canonicalCodes(block.codeLengthCode);
    for (const auto& [symbol, extra] : symbols) {
        out.code(lengthCodes[symbol], block.codeLengthCode[symbol]).bits(extra, extraBits[symbol]);
    }
    const auto codes = canonicalCodes(block.litlen);
    for (unsigned char c : block.text) {
        out.code(codes[c], block.litlen[c]);
    }
    out.code(codes[256], block.litlen[256]);
    return out.bytes();
}

// Lengths for 257 or more literal/length symbols: 5 bits for the letters of "abcdefghijklmnop"
// (all that the blocks' text uses), the end-of-block code of `endLength` bits.
std::vector<unsigned> letters(unsigned endLength, std::size_t count = 257) {
    std::vector<unsigned> lengths(count, 0);
    for (unsigned c = 'a'; c <= 'p'; ++c) {
        lengths[c] = 5;
    }
    lengths[256] = endLength;
    return lengths;
}

// A code-length code of all 19 symbols that is complete: 13 of 4 bits, 6 of 5.
std::vector<unsigned> completeLengthCode() {
    std::vector<unsigned> lengths(19, 4);
    std::fill(lengths.begin() + 13, lengths.end(), 5);
    return lengths;
}

// A final block of the fixed code with the literal 'a' and then one length/distance pair of
// codes `lengthSymbol` (257-287) and `distanceSymbol` (0-31), with zero extra bits.
Bytes fixedBlock(unsigned lengthSymbol, unsigned distanceSymbol) {
    static const unsigned extraOfLength[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                             3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
    BitWriter out;
    out.bits(1, 1).bits(1, 2);
    out.code(0x30 + 'a', 8);
    if (lengthSymbol < 280) {
        out.code(lengthSymbol - 256, 7);
    } else {
        out.code(0xC0 + lengthSymbol - 280, 8);
    }
    out.bits(0, extraOfLength[lengthSymbol - 257]);
    out.code(distanceSymbol, 5).bits(0, distanceSymbol < 4 ? 0 : (distanceSymbol - 2) / 2);
    out.code(0, 7);  // end of block
    return out.bytes();
}

TEST_F(InflateEnginesTest, HandMadeFaultsAreRefusedAlike) {
    const std::vector<unsigned> twoDistances = {1, 1};
    struct Row {
        const char* name;
        Bytes stream;
        bool ends;  // by zlib, and by igzip alike
    };
    DynamicBlock sound{letters(1), twoDistances, completeLengthCode(), {}};
    DynamicBlock oneDistance = sound;
    oneDistance.distance = {1};  // incomplete, but the one exception zlib allows
    DynamicBlock noDistance = sound;
    noDistance.distance = {0};  // no distance code at all: a block of literals
    DynamicBlock overfull = sound;
    overfull.litlen['q'] = 5;  // 17 letters of 5 bits beside a 1-bit code
    DynamicBlock overfullLengths = sound;
    overfullLengths.codeLengthCode.assign(19, 4);
    DynamicBlock noEnd = sound;
    noEnd.litlen = letters(0);
    for (unsigned c = 'a'; c <= 'p'; ++c) {
        noEnd.litlen[c] = 4;  // complete without the end-of-block code
    }
    noEnd.text = "";
    DynamicBlock tooManyLitlen = sound;
    tooManyLitlen.litlen = letters(1, 287);
    DynamicBlock tooManyDistances = sound;
    tooManyDistances.distance.assign(31, 0);
    tooManyDistances.distance[0] = tooManyDistances.distance[1] = 1;
    // Code 16 (repeat the previous length) with nothing before it.
    DynamicBlock repeatFirst = sound;
    repeatFirst.lengthSymbols = {{16, 0}};
    for (std::size_t i = 3; i < 259; ++i) {
        repeatFirst.lengthSymbols.emplace_back(i < 257 ? sound.litlen[i] : 1, 0);
    }
    // 138 zero lengths (code 18) where fewer symbols are left.
    DynamicBlock repeatPast = sound;
    for (unsigned length : sound.litlen) {
        repeatPast.lengthSymbols.emplace_back(length, 0);
    }
    repeatPast.lengthSymbols.emplace_back(18, 127);

    const std::vector<Row> rows = {
        {"a sound dynamic block", dynamicBlock(sound), true},
        {"a single distance code of one bit", dynamicBlock(oneDistance), true},
        {"no distance code", dynamicBlock(noDistance), true},
        {"a sound fixed block", fixedBlock(257, 0), true},
        {"an over-subscribed literal/length code", dynamicBlock(overfull), false},
        {"an over-subscribed code-length code", dynamicBlock(overfullLengths), false},
        {"no end-of-block code", dynamicBlock(noEnd), false},
        {"287 literal/length codes", dynamicBlock(tooManyLitlen), false},
        {"31 distance codes", dynamicBlock(tooManyDistances), false},
        {"a repeat with nothing to repeat", dynamicBlock(repeatFirst), false},
        {"a repeat past the last length", dynamicBlock(repeatPast), false},
        {"a distance before the output's start", fixedBlock(257, 1), false},
        {"length symbol 286", fixedBlock(286, 0), false},
        {"distance symbol 30", fixedBlock(257, 30), false},
        {"block type 3", {0x07, 0x00}, false},
        {"a stored length without its complement", {0x01, 0x05, 0x00, 0x00, 0x00}, false},
        {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}, false},
        {"nothing", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(withZlib(row.stream, kFeedings[0]).ended, row.ends) << "zlib disagrees";
        expectAgreement(engine, row.stream, Feedings::All);
    }
    const Bytes text = withZlib(dynamicBlock(sound), kFeedings[0]).out;
    EXPECT_EQ(std::string(text.begin(), text.end()), "cabbage") << "the writer of these rows";
}

// The difference InflateStream.h states: incomplete codes whose missing codes the data never
// needs. zlib refuses both streams at their headers, igzip inflates them. Once igzip refuses
// them too, this fails, and the header's paragraph can go.
TEST_F(InflateEnginesTest, IgzipTakesIncompleteCodesThatZlibRefuses) {
    DynamicBlock litlen{letters(2), {1, 1}, completeLengthCode(), {}};  // 1/2 + 1/4 used
    DynamicBlock lengths{letters(1), {1, 1}, completeLengthCode(), {}};
    lengths.codeLengthCode.assign(19, 5);  // 19 of 32 codes used
    for (const DynamicBlock& block : {litlen, lengths}) {
        const Bytes stream = dynamicBlock(block);
        const Inflated zlib = withZlib(stream, kFeedings[0]);
        const Inflated igzip = withIgzip(engine, stream, kFeedings[0]);
        EXPECT_FALSE(zlib.ended);
        EXPECT_TRUE(igzip.ended);
        EXPECT_TRUE(igzip.out == Bytes(block.text.begin(), block.text.end()));
    }
}

}  // namespace
