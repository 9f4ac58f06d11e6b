#pragma once

// Whether a file is worth deflating, told from its start: photos, videos and archives are
// compressed already, and deflating them costs the whole time of packing them for a gain of a
// percent or two. The first kProbeSize bytes are deflated at libdeflate's fastest level; a file
// whose start shrinks by less than kProbeSavingPermille is stored. The threshold was set on the
// media and mixed benchmark sets (bench/gen_datasets.py): photos and screenshots deflate by 1 to
// 2 % as wholes, and below 2 % their starts tell too little to be worth the time; at 2 % the
// media archive is 0.7 % larger than with every file deflated, at 3 % 1.3 %, and the mixed set,
// whose files are text or noise, is the same at any threshold.

#include <cstddef>
#include <vector>

#include "DeflateHandles.h"

inline constexpr std::size_t kProbeSize = std::size_t{64} << 10;
// The least saving, in thousandths of the probed bytes, that deflating must show.
inline constexpr std::size_t kProbeSavingPermille = 20;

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
