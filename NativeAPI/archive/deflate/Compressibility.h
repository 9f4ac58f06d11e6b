#pragma once

// Whether a chunk of a file is worth deflating, told from samples of it: photos, videos and
// archives are compressed already, and deflating them costs the whole time of packing them for a
// gain of a percent or two. A file is not one thing from end to end, though: a tar of a photo and
// a log, a database, a backup or a PDF with an image first is noise in one place and text or
// zeros in another, so every chunk of a file is judged on its own, and from places spread over
// the whole chunk rather than from its start.
//
// A chunk's samples are the first kProbeSampleSize bytes of every kProbeSampleStride bytes of
// it, kProbeSize bytes in all for a whole chunk of 1 MiB; they are deflated together, in one
// call, at libdeflate's fastest level, and a chunk whose samples shrink by less than
// kProbeSavingPermille is not worth deflating. A chunk of at most kProbeSize bytes always is:
// the probe would cost nearly what deflating it costs.
//
// The threshold was set on the media and mixed benchmark sets (bench/gen_datasets.py): photos and
// screenshots deflate by 1 to 2 % as wholes, and deflating them is what the media set's speed
// cannot afford (even libdeflate's fastest level runs at about 150 MB/s on them); at 2 % the
// media archive is 0.7 % larger than with every file deflated, at 3 % 1.3 %, and the mixed set,
// whose files are text or noise, is the same at any threshold. Spread samples of 4 KiB tell
// photos apart as the file's first 64 KiB did (the media archive within 0.1 % of it). A stretch
// of text or zeros of 68 KiB (a stride and a sample) holds a whole sample wherever it lies, which
// alone brings the saving over the threshold; a shorter one between two samples goes unseen, and
// costs what deflating it would have saved, a few percent of its chunk at most.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DeflateHandles.h"

// The bytes probed of a whole chunk, and the size up to which a chunk is deflated unprobed.
inline constexpr std::size_t kProbeSize = std::size_t{64} << 10;
inline constexpr std::size_t kProbeSampleStride = std::size_t{64} << 10;
inline constexpr std::size_t kProbeSampleSize = std::size_t{4} << 10;
// The least saving, in thousandths of the probed bytes, that deflating must show.
inline constexpr std::size_t kProbeSavingPermille = 20;

class CompressibilityProbe {
  public:
    // Nothing is allocated before the first probe.
    CompressibilityProbe() = default;

    // Whether the chunk `data[0, size)` is worth deflating. std::bad_alloc when the compressor
    // cannot be had.
    bool worthDeflating(const unsigned char* data, std::size_t size);

    // Whether a file is worth deflating at all, before its entry is started: its first chunk,
    // `first[0, size)` as read, and then, while that is not worth it, the samples of each
    // further chunk of `chunkSize` up to `fileSize` (fstat's), read at their places in `fd`
    // without moving its position (a short last chunk is sampled too). True as soon as one chunk is
    // worth deflating, and when a sample cannot be read (the reading itself reports that failure);
    // false when none is: the file is then stored whole. Bytes past `fileSize`, of a file that
    // grows, are not looked at.
    bool fileWorthDeflating(const unsigned char* first, std::size_t size, int fd,
                            std::uint64_t fileSize, std::size_t chunkSize);

  private:
    bool samplesShrink();

    DeflateCompressor compressor_;
    std::vector<unsigned char> samples_;
    std::vector<unsigned char> output_;
};
