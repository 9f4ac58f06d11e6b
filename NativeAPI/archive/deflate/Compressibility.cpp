#include "Compressibility.h"

#include <algorithm>

bool CompressibilityProbe::worthDeflating(const unsigned char* data, std::size_t size) {
    size = std::min(size, kProbeSize);
    if (!compressor_.valid()) {
        compressor_ = DeflateCompressor(1);
    }
    // Output is accepted only while it is smaller than the saving asks; past that, libdeflate
    // gives up and the answer is already known.
    const std::size_t wanted = size - size * kProbeSavingPermille / 1000;
    if (wanted == 0) {
        return false;
    }
    output_.resize(wanted);
    return libdeflate_deflate_compress(compressor_.get(), data, size, output_.data(), wanted) != 0;
}
