/*
 * Streams one entry from the archive's descriptor to a sink block by block: stored blocks go on as
 * read, deflated ones pass through zlib into a second buffer. Length and CRC-32 build up as parts
 * are handed over and are compared only after the last, so the sink may already hold data when
 * BadData is returned. The caller's buffers carry over between entries and serve one read at a
 * time.
 */
#include "RawEntryStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include "io/BufferSize.h"
#include "io/PosixIo.h"

unsigned char* RawEntryBuffers::input() {
    return input_.get();
}

unsigned char* RawEntryBuffers::output() {
    return output_.get();
}

InflateStream& RawEntryBuffers::inflater() {
    if (!inflater_) {
        inflater_ = std::make_unique<InflateStream>();
    }
    return *inflater_;
}

RawEntryOutcome readRawEntry(const RawEntry& entry, BytesAfterStream after,
                             RawEntryBuffers& buffers, const RawEntrySink& sink) {
    const bool stored = entry.method == 0;
    if (stored && entry.compressedSize != entry.uncompressedSize) {
        return RawEntryOutcome::BadData;
    }
    unsigned char* const input = buffers.input();
    unsigned char* const output = stored ? nullptr : buffers.output();
    z_stream* stream = nullptr;
    if (!stored) {
        stream = &buffers.inflater().get();
        // The stream may still hold the state of an earlier entry, ended or failed midway.
        buffers.inflater().reset();
    }
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    auto emit = [&](const unsigned char* data, std::size_t length) {
        if (length == 0) {
            return true;  // the sink never sees an empty part
        }
        // total never exceeds the declared size, so the subtraction cannot wrap: with 10 declared
        // and 8 passed on, a part of 3 is refused because only 2 remain.
        if (length > entry.uncompressedSize - total) {
            return false;  // more than declared: stop before writing it
        }
        sink(data, length);
        crc = libdeflate_crc32(crc, data, length);
        total += length;
        return true;
    };
    bool ended = stored;
    for (std::uint64_t read = 0; read < entry.compressedSize;) {
        // The stream ended in an earlier block, yet declared compressed bytes are still unread.
        // Those left over in the same block are checked after inflating.
        if (ended && !stored) {
            if (after == BytesAfterStream::Ignored) {
                break;
            }
            return RawEntryOutcome::BadData;
        }
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(entry.compressedSize - read, kArchiveBufferSize));
        if (!readExactlyAt(entry.descriptor, input, want, entry.offset + read)) {
            return RawEntryOutcome::BadData;  // the archive ends inside the entry, or cannot be
                                              // read
        }
        read += want;
        if (stored) {
            if (!emit(input, want)) {
                return RawEntryOutcome::BadData;
            }
            continue;
        }
        stream->next_in = input;
        stream->avail_in = static_cast<uInt>(want);
        // A full output buffer may mean that inflate holds more, so the loop goes round again even
        // with no input left; if nothing was held, that call gives Z_BUF_ERROR and no bytes.
        do {
            stream->next_out = output;
            stream->avail_out = static_cast<uInt>(kArchiveBufferSize);
            const int result = inflate(stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                return RawEntryOutcome::BadData;
            }
            const std::size_t produced = kArchiveBufferSize - stream->avail_out;
            if (!emit(output, produced)) {
                return RawEntryOutcome::BadData;
            }
            if (result == Z_BUF_ERROR && produced == 0) {
                break;  // all input taken: the next block continues the stream
            }
        } while (!ended && (stream->avail_in > 0 || stream->avail_out == 0));
        if (ended && stream->avail_in > 0 && after == BytesAfterStream::Refused) {
            return RawEntryOutcome::BadData;
        }
    }
    // A deflated entry with a compressed size of 0 skips the loop and fails here, as ended is
    // still false.
    if (!ended || total != entry.uncompressedSize || crc != entry.crc) {
        return RawEntryOutcome::BadData;
    }
    return RawEntryOutcome::Complete;
}
