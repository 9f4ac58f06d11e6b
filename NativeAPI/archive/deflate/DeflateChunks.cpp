#include "DeflateChunks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

namespace {

// The closing empty stored block: 3 header bits, padding, LEN 0 and its complement.
constexpr std::size_t kCloserSize = 5;

// The most bytes one stored block holds: its LEN field has 16 bits.
constexpr std::size_t kStoredBlockMax = 65535;

}  // namespace

std::size_t continueStream(unsigned char* data, std::size_t size, DeflateBlockWalker& walker) {
    const auto last = walker.finalBlock(data, size);
    if (!last) {
        throw std::runtime_error("deflate chunk cannot be walked");
    }
    data[last->headerBit / 8] &= static_cast<unsigned char>(~(1U << (last->headerBit % 8)));
    // The bits after the final block in its last byte become the stored block's header (all
    // zero), then padding; they are cleared rather than trusted to be zero already.
    const std::size_t used = last->endBit % 8;
    // With endBit 21, used is 5 and the mask 0x1F keeps the low five bits of byte 2. When used is
    // 0 the block fills its last byte, so there is nothing to clear.
    if (used != 0) {
        data[last->endBit / 8] &= static_cast<unsigned char>((1U << used) - 1);
    }
    const std::size_t end = (last->endBit + 3 + 7) / 8;
    // The three header bits may need a new byte: in a 3-byte stream, endBit 21 gives end 3, but
    // endBit 22 gives end 4.
    if (end > size) {
        data[size] = 0;
    }
    const unsigned char empty[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(data + end, empty, sizeof empty);
    return end + sizeof empty;
}

std::size_t storeBlocks(const unsigned char* data, std::size_t size, bool last,
                        unsigned char* out) {
    unsigned char* at = out;
    std::size_t left = size;
    do {
        const std::size_t length = std::min(left, kStoredBlockMax);
        left -= length;
        // BFINAL, then BTYPE 00 and the padding to the byte, all zero.
        *at++ = last && left == 0 ? 1 : 0;
        const auto len = static_cast<std::uint16_t>(length);
        const auto nlen = static_cast<std::uint16_t>(~len);
        const unsigned char header[4] = {
            static_cast<unsigned char>(len & 0xFF), static_cast<unsigned char>(len >> 8),
            static_cast<unsigned char>(nlen & 0xFF), static_cast<unsigned char>(nlen >> 8)};
        std::memcpy(at, header, sizeof header);
        at += sizeof header;
        if (length != 0) {
            std::memcpy(at, data, length);
        }
        at += length;
        data += length;
    } while (left != 0);
    return static_cast<std::size_t>(at - out);
}

std::size_t ChunkEncoder::outputBound(std::size_t size) {
    return libdeflate_deflate_compress_bound(nullptr, size) + kCloserSize;
}

std::size_t ChunkEncoder::encode(const unsigned char* data, std::size_t size, bool last,
                                 unsigned char* out) {
    if (probe_.judge(data, size) != ChunkEncoding::Deflated) {
        return encodeQuickly(data, size, last, out);
    }
    const std::size_t bound = libdeflate_deflate_compress_bound(nullptr, size);
    std::size_t produced = libdeflate_deflate_compress(compressor_.get(), data, size, out, bound);
    if (produced == 0) {
        throw std::runtime_error("deflate output exceeds its bound");
    }
    if (!last) {
        produced = continueStream(out, produced, walker_);
    }
    return produced;
}

std::size_t ChunkEncoder::encodeQuickly(const unsigned char* data, std::size_t size, bool last,
                                        unsigned char* out) {
    if (quickLevelBuffer_.empty()) {
        quickLevelBuffer_.resize(ISAL_DEF_LVL1_DEFAULT);
    }
    // The initialiser leaves some fields as they were (the window's size among them): every
    // field starts at zero, or the output would depend on what the stack held.
    isal_zstream stream{};
    isal_deflate_stateless_init(&stream);
    stream.level = 1;
    stream.level_buf = quickLevelBuffer_.data();
    stream.level_buf_size = static_cast<std::uint32_t>(quickLevelBuffer_.size());
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<std::uint32_t>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<std::uint32_t>(outputBound(size));
    // A chunk that is not the last ends on a byte with an empty stored block, as continueStream
    // makes libdeflate's chunks end.
    stream.end_of_stream = last ? 1 : 0;
    stream.flush = last ? NO_FLUSH : FULL_FLUSH;
    const int result = isal_deflate_stateless(&stream);
    // Stored blocks, within the bound (libdeflate's counts 5 bytes for every block of a few
    // kilobytes), stand in for an output that did not fit it or came out larger than they are.
    const std::size_t stored = size + kCloserSize * (size / kStoredBlockMax + 1);
    if (result != COMP_OK || stream.total_out >= stored) {
        if (result != COMP_OK && result != STATELESS_OVERFLOW) {
            throw std::runtime_error("quick deflate failed");
        }
        return storeBlocks(data, size, last, out);
    }
    return stream.total_out;
}

ChunkedDeflater::ChunkedDeflater(int level, std::size_t chunkSize, Sink sink)
    : encoder_(level), chunkSize_(chunkSize), sink_(std::move(sink)) {
    if (chunkSize == 0) {
        throw std::invalid_argument("deflate chunk size is zero");
    }
}

void ChunkedDeflater::write(const void* data, std::size_t size) {
    if (finished_) {
        reset();
    }
    auto bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (held_ == chunkSize_) {
            compressHeld(false);
        }
        if (input_.size() < chunkSize_) {
            input_.resize(chunkSize_);
        }
        const std::size_t taken = std::min(size, chunkSize_ - held_);
        std::memcpy(input_.data() + held_, bytes, taken);
        held_ += taken;
        bytes += taken;
        size -= taken;
    }
}

void ChunkedDeflater::finish() {
    if (finished_) {
        reset();
    }
    compressHeld(true);
    finished_ = true;
}

void ChunkedDeflater::reset() {
    held_ = 0;
    finished_ = false;
    crc_ = 0;
    inputSize_ = 0;
    outputSize_ = 0;
}

void ChunkedDeflater::compressHeld(bool last) {
    const std::size_t bound = ChunkEncoder::outputBound(held_);
    if (output_.size() < bound) {
        output_.resize(bound);
    }
    const std::size_t size = encoder_.encode(input_.data(), held_, last, output_.data());
    crc_ = libdeflate_crc32(crc_, input_.data(), held_);
    inputSize_ += held_;
    held_ = 0;
    sink_(output_.data(), size);
    outputSize_ += size;
}

std::uint64_t ChunkedDeflater::bound(std::uint64_t size, std::size_t chunkSize) {
    // Empty input still counts as one chunk, since finish() emits a final block for it. For
    // 2,500,000 bytes in chunks of 1,048,576 this gives 3 chunks, the last of 402,848 bytes.
    const std::uint64_t chunks = size == 0 ? 1 : (size + chunkSize - 1) / chunkSize;
    const std::uint64_t lastChunk = size - (chunks - 1) * chunkSize;
    const std::uint64_t whole = libdeflate_deflate_compress_bound(nullptr, chunkSize) + kCloserSize;
    return (chunks - 1) * whole +
           libdeflate_deflate_compress_bound(nullptr, static_cast<std::size_t>(lastChunk));
}
