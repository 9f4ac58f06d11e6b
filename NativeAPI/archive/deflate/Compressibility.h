#pragma once

// Whether a file is worth deflating, told from its start: photos, videos and archives are
// compressed already, and deflating them costs the whole time of packing them for a gain of a
// percent or two. The first kProbeSize bytes are deflated at libdeflate's fastest level; a file
// whose start shrinks by less than kProbeSaving is stored. The threshold was set on the media
// and mixed benchmark sets (bench/compare.py).

#include <cstddef>
#include <vector>

#include "DeflateHandles.h"

inline constexpr std::size_t kProbeSize = std::size_t{64} << 10;
// The least saving, in thousandths of the probed bytes, that deflating must show.
inline constexpr std::size_t kProbeSavingPermille = 30;

class CompressibilityProbe {
  public:
    // Nothing is allocated before the first probe.
    CompressibilityProbe() = default;

    // Whether the first bytes of a file, `data[0, size)` with `size` at most kProbeSize, shrink
    // enough. std::bad_alloc when the compressor cannot be had.
    bool worthDeflating(const unsigned char* data, std::size_t size);

  private:
    DeflateCompressor compressor_;
    std::vector<unsigned char> output_;
};
