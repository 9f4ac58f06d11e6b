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

bool CompressibilityProbe::worthDeflating(const unsigned char* data, std::size_t size) {
    if (size <= kProbeSize) {
        return true;
    }
    collectSamples(samples_, size, [data](unsigned char* out, std::size_t at, std::size_t length) {
        std::copy(data + at, data + at + length, out);
        return true;
    });
    return samplesShrink();
}

bool CompressibilityProbe::fileWorthDeflating(const unsigned char* first, std::size_t size, int fd,
                                              std::uint64_t fileSize, std::size_t chunkSize) {
    if (worthDeflating(first, size)) {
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
        if (!read || samplesShrink()) {
            return true;
        }
    }
    return false;
}

bool CompressibilityProbe::samplesShrink() {
    if (!compressor_.valid()) {
        compressor_ = DeflateCompressor(1);
    }
    // Output is accepted only while it is smaller than the saving asks; past that, libdeflate
    // gives up and the answer is already known.
    const std::size_t size = samples_.size();
    const std::size_t wanted = size - size * kProbeSavingPermille / 1000;
    if (wanted == 0) {
        return false;
    }
    output_.resize(wanted);
    return libdeflate_deflate_compress(compressor_.get(), samples_.data(), size, output_.data(),
                                       wanted) != 0;
}
