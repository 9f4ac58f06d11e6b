// Any bytes as an archive, every entry's data read through the reader's chain twice: with the
// whole-entry bound the service uses, so that small deflated entries are inflated whole by
// libdeflate, and with the bound at 0, so that every deflated entry streams through igzip, a
// path that inputs of fuzzing size never reach otherwise. Checked for each read: never more
// bytes than declared; none or every fault alike on both paths; an entry read without fault has
// its declared size and its CRC-32, counted here by zlib. Where one path reads and the other
// refuses, zlib must refuse the stream for the one leniency known of the reader that reads:
// igzip (streamed) takes incomplete Huffman codes (deflate/InflateStream.h); libdeflate (whole)
// takes the fixed code's literal/length symbols 286 and 287, which no valid stream holds, as
// lengths of 258, where zlib and igzip stop at them.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "LocatedEntries.h"
#include "zip/EntryData.h"

namespace {

// Entries read per input, so that one of many thousands of records stays quick.
constexpr int kMostEntries = 64;

struct Read {
    EntryFault fault = EntryFault::None;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;  // zlib's
};

Read readThrough(const DataWindow& window, const EntryRecord& record, EntryBuffers& buffers) {
    Read read;
    const std::unique_ptr<EntrySource> data = openEntry(window, record, buffers);
    if (!data) {
        read.fault = EntryFault::BadStream;  // no unit reads it: refused before the data
        return read;
    }
    const unsigned char* piece = nullptr;
    std::size_t length = 0;
    while (data->next(piece, length)) {
        FUZZ_CHECK(length != 0, "an empty piece");
        read.size += length;
        FUZZ_CHECK(read.size <= record.uncompressedSize, "more than the entry declares");
        read.crc = static_cast<std::uint32_t>(crc32(read.crc, piece, static_cast<uInt>(length)));
    }
    read.fault = data->fault();
    return read;
}

// zlib's reason for refusing the window's stream; empty when it does not refuse it as damaged.
std::string zlibRefusal(const DataWindow& window) {
    if (window.length > 1U << 20) {
        return "";
    }
    std::string stream(static_cast<std::size_t>(window.length), '\0');
    EntryBuffers buffers;
    if (!openRaw(window, buffers)
             ->readInto(reinterpret_cast<unsigned char*>(&stream[0]), stream.size())) {
        return "";
    }
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, -MAX_WBITS) == Z_OK, "zlib");
    z.next_in = reinterpret_cast<Bytef*>(&stream[0]);
    z.avail_in = static_cast<uInt>(stream.size());
    unsigned char out[1 << 14];
    int step = Z_OK;
    while (step == Z_OK) {
        z.next_out = out;
        z.avail_out = sizeof out;
        step = inflate(&z, Z_NO_FLUSH);
    }
    std::string message = step == Z_DATA_ERROR && z.msg != nullptr ? z.msg : "";
    inflateEnd(&z);
    return message;
}

struct Session {
    fuzzsupport::Scratch scratch;
    std::string archive = scratch.root() + "/in.zip";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Session session;
    fuzzsupport::writeFile(session.archive, data, size);
    EntryBuffers whole;
    EntryBuffers streamed(0);
    fuzzsupport::forEachLocatedEntry(
        session.archive, kMostEntries, [&](const EntryRecord& record, const DataWindow& window) {
            const Read first = readThrough(window, record, whole);
            const Read second = readThrough(window, record, streamed);
            for (const Read* read : {&first, &second}) {
                if (read->fault == EntryFault::None) {
                    FUZZ_CHECK(read->size == record.uncompressedSize && read->crc == record.crc,
                               "read without fault, yet not the declared size and CRC-32");
                }
            }
            if ((first.fault == EntryFault::None) != (second.fault == EntryFault::None)) {
                const std::string refusal = zlibRefusal(window);
                const bool known = first.fault == EntryFault::None
                                       ? refusal == "invalid literal/length code"
                                       : refusal == "invalid code lengths set" ||
                                             refusal == "invalid literal/lengths set" ||
                                             refusal == "invalid distances set";
                FUZZ_CHECK(known, "the whole and the streamed path disagree on " + record.name +
                                      " (zlib: " + refusal + ")");
            }
        });
    return 0;
}
