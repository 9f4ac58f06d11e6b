/*
 * Decides which entries qualify for reading whole, then reads, inflates and checks each one, using
 * an input buffer and decompressor kept between calls.
 */
#include "WholeEntry.h"

#include <libdeflate.h>
#include <zlib.h>

#include "deflate/InflateWhole.h"
#include "io/PosixIo.h"

bool readsWhole(const unz_file_info64& info) {
    return info.compression_method == Z_DEFLATED && (info.flag & 1U) == 0 &&
           info.compressed_size <= kWholeEntryLimit && info.uncompressed_size <= kWholeEntryLimit;
}

WholeEntryOutcome WholeEntryReader::read(int fd, std::uint64_t offset, const unz_file_info64& info,
                                         unsigned char* out) {
    // Entries that pass readsWhole fit size_t even at 32 bits under the default 4 MiB limit.
    const auto compressed = static_cast<std::size_t>(info.compressed_size);
    const auto size = static_cast<std::size_t>(info.uncompressed_size);
    // The buffer only grows: after a 3 MiB entry, a 10 KiB one leaves old bytes behind its own, so
    // `compressed` bounds the input, not input_.size().
    if (input_.size() < compressed) {
        input_.resize(compressed);
    }
    if (compressed != 0 && !readExactlyAt(fd, input_.data(), compressed, offset)) {
        return WholeEntryOutcome::ReadFailed;
    }
    // Gives inflateWhole a valid address when either side has no bytes, since an empty vector's
    // data() may be null.
    unsigned char empty = 0;
    switch (inflateWhole(decompressor_, compressed != 0 ? input_.data() : &empty, compressed,
                         size != 0 ? out : &empty, size)) {
        case InflateOutcome::Ok:
            break;
        case InflateOutcome::BadData:
            return WholeEntryOutcome::BadData;
        case InflateOutcome::SizeMismatch:
            return WholeEntryOutcome::Mismatch;
    }
    if (size != 0 && libdeflate_crc32(0, out, size) != info.crc) {
        return WholeEntryOutcome::Mismatch;
    }
    // The CRC-32 of no bytes is 0.
    return size != 0 || info.crc == 0 ? WholeEntryOutcome::Ok : WholeEntryOutcome::Mismatch;
}
