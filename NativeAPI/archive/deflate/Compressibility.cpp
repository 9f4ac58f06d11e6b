#include "Compressibility.h"

#include <algorithm>

#include "io/PosixIo.h"

namespace {

// The samples of a chunk of `size` bytes into `samples`, each brought by `read(out, at, length)`,
// which is false when it could not bring them. One geometry for a chunk in memory and one in the
// file, so that both judge the same bytes.
template <typename Read>
bool collectSamples(std::vector<unsigned char>& samples, std::size_t size, Read read) {
    samples.clear();
    for (std::size_t at = 0; at < size; at += kProbeSampleStride) {
        const std::size_t taken = std::min(kProbeSampleSize, size - at);
        const std::size_t held = samples.size();
        samples.resize(held + taken);
        if (!read(samples.data() + held, at, taken)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ChunkEncoding CompressibilityProbe::judge(const unsigned char* data, std::size_t size) {
    if (size <= kProbeSize) {
        return ChunkEncoding::Deflated;
    }
    collectSamples(samples_, size, [data](unsigned char* out, std::size_t at, std::size_t length) {
        std::copy(data + at, data + at + length, out);
        return true;
    });
    return judgeSamples();
}

bool CompressibilityProbe::fileWorthDeflating(const unsigned char* first, std::size_t size, int fd,
                                              std::uint64_t fileSize, std::size_t chunkSize) {
    // A file of one chunk is encoded in one call and stored after all when that comes out no
    // smaller: its method is then chosen from all of its bytes, not from samples.
    if (size < chunkSize || fileSize <= chunkSize || judge(first, size) != ChunkEncoding::Stored) {
        return true;
    }
    // The first chunk was a whole one, or it would have ended the file: the next starts behind
    // it. The deflater, judging the same bytes again as it reaches them, comes to the same
    // answer; a last chunk too short to be probed there is deflated unprobed, but here it is
    // sampled all the same, so that noise whose end is short is still stored whole.
    for (std::uint64_t start = size; start < fileSize; start += chunkSize) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, fileSize - start));
        const bool read = collectSamples(
            samples_, length, [fd, start](unsigned char* out, std::size_t at, std::size_t wanted) {
                return readFullyAt(fd, out, wanted, start + at) == static_cast<ssize_t>(wanted);
            });
        // A file that shrank or cannot be read is deflated: that is never the larger choice by
        // more than a few bytes, and the reading reports the failure.
        if (!read || judgeSamples() != ChunkEncoding::Stored) {
            return true;
        }
    }
    return false;
}

ChunkEncoding CompressibilityProbe::judgeSamples() {
    if (!compressor_.valid()) {
        compressor_ = DeflateCompressor(1);
    }
    // Output is accepted only while it is smaller than the least saving asks; past that,
    // libdeflate gives up, and noise costs it little.
    const std::size_t size = samples_.size();
    const std::size_t storeAbove = size - size * kStoreSavingPermille / 1000;
    if (storeAbove == 0) {
        return ChunkEncoding::Stored;
    }
    output_.resize(storeAbove);
    const std::size_t produced = libdeflate_deflate_compress(compressor_.get(), samples_.data(),
                                                             size, output_.data(), storeAbove);
    if (produced == 0) {
        return ChunkEncoding::Stored;
    }
    return produced > size - size * kProbeSavingPermille / 1000 ? ChunkEncoding::Quick
                                                                : ChunkEncoding::Deflated;
}
