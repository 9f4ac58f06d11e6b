#pragma once

// How a chunk of a file is best encoded, told from samples of it. Photos, videos and archives
// are compressed already: deflating them at the request's level costs the whole time of packing
// them for a gain of a percent or two, and noise gains nothing at all. A file is not one thing
// from end to end, though: a tar of a photo and a log, a database, a backup or a PDF with an
// image first is noise in one place and text or zeros in another, so every chunk of a file is
// judged on its own, and from places spread over the whole chunk rather than from its start.
//
// A chunk's samples are the first kProbeSampleSize bytes of every kProbeSampleStride bytes of
// it, kProbeSize bytes in all for a whole chunk of 1 MiB; they are deflated together, in one
// call, at libdeflate's fastest level. A chunk whose samples shrink by less than
// kStoreSavingPermille is to be stored (noise, encrypted or packed data: deflating would not save
// a percent); one whose samples shrink by less than kProbeSavingPermille is to be deflated by
// the quick engine (photos and screenshots, which deflate by 1 to 2 %: an entropy coder with
// short matches gets nearly all of that at several times the speed); any other at the request's
// level. A chunk of at most kProbeSize bytes is always deflated at the request's level: the
// probe would cost nearly what deflating it costs. A file is stored whole when every chunk of it
// is to be stored; inside a deflated file, a chunk to be stored goes through the quick engine as
// well, whose output is kept only where it is smaller than stored blocks, as a sample may miss
// what the rest of the chunk would save.
//
// The thresholds were set on the media and mixed benchmark sets (bench/gen_datasets.py). Stored,
// the photos of the media set made its archive 0.7 % larger than with every file deflated, some
// photos up to 2 %; by the quick engine every one is within a fraction of a percent of its whole
// file deflated at level 6, at about 800 MB/s where libdeflate's fastest level runs at 150. A
// stretch of text or zeros of 68 KiB (a stride and a sample) holds a whole sample wherever it
// lies, which alone brings the saving over the thresholds; a shorter one between two samples
// goes unseen, and costs what deflating it would have saved, a few percent of its chunk at most.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DeflateHandles.h"

// The bytes probed of a whole chunk, and the size up to which a chunk is deflated unprobed.
inline constexpr std::size_t kProbeSize = std::size_t{64} << 10;
inline constexpr std::size_t kProbeSampleStride = std::size_t{64} << 10;
inline constexpr std::size_t kProbeSampleSize = std::size_t{4} << 10;
// The least savings, in thousandths of the probed bytes, that the quick engine and the request's
// level must show.
inline constexpr std::size_t kStoreSavingPermille = 5;
inline constexpr std::size_t kProbeSavingPermille = 20;

enum class ChunkEncoding {
    Stored,   // as stored blocks: deflating would save next to nothing
    Quick,    // by the quick engine
    Deflated  // at the request's level
};

class CompressibilityProbe {
  public:
    // Nothing is allocated before the first probe.
    CompressibilityProbe() = default;

    // How the chunk `data[0, size)` is best encoded. std::bad_alloc when the compressor cannot be
    // had.
    ChunkEncoding judge(const unsigned char* data, std::size_t size);

    // Whether a file is worth deflating at all, before its entry is started: always when it is
    // one chunk (the encoder stores it when deflating comes out no smaller); else its first
    // chunk, `first[0, size)` as read, and then, while that is to be stored, the samples of each
    // further chunk of `chunkSize` up to `fileSize` (fstat's), read at their places in `fd`
    // without moving its position (a short last chunk is sampled too). True as soon as one chunk is
    // not to be stored, and when a sample cannot be read (the reading itself reports that
    // failure); false when every chunk is: the file is then stored whole. Bytes past `fileSize`, of
    // a file that grows, are not looked at.
    bool fileWorthDeflating(const unsigned char* first, std::size_t size, int fd,
                            std::uint64_t fileSize, std::size_t chunkSize);

  private:
    ChunkEncoding judgeSamples();

    DeflateCompressor compressor_;
    std::vector<unsigned char> samples_;
    std::vector<unsigned char> output_;
};
