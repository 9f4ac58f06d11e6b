#pragma once

// Small deflated entries read whole: their compressed bytes in one pread at the entry's data
// offset, inflated by libdeflate in one call into a buffer of the declared size, and checked
// against the declared size and CRC-32. minizip's own reader inflates through zlib in pieces
// of 16 KiB; for entries of a few KiB its per-call cost and zlib's slower inflate and CRC-32
// are most of the time an entry takes.
//
// The offset is minizip's, taken after it opened the entry in raw mode and counted from the
// file's start (ZipReaderEntry::dataOffset): opening checks the local header against the
// central record exactly as the streaming path does, so a damaged header gives the same record
// on both paths, and raw mode sets up no inflate stream of its own.

#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deflate/DeflateHandles.h"

// The most bytes an entry read whole may declare, compressed and uncompressed: its memory is
// held for the rest of the call (twice this at most). Measured on the mixed set (files of
// 0.4 to 2.7 MB, bench/archive_bench.cpp, MakeUnZip): streaming every entry 0.87 s, reading
// whole up to 1 MiB 0.67 s, up to 4 MiB 0.61 s. Larger entries stream, so the memory stays
// bounded; the macro lets a measuring build try other bounds.
#ifndef VELMORA_WHOLE_ENTRY_KIB
#define VELMORA_WHOLE_ENTRY_KIB 4096
#endif
inline constexpr std::uint64_t kWholeEntryLimit = std::uint64_t{VELMORA_WHOLE_ENTRY_KIB} * 1024;

// Whether the current entry, of this information, is read whole: deflated, not encrypted and
// both sizes within the limit. minizip's values must hold (no 64-bit entry read past it).
bool readsWhole(const unz_file_info64& info);

enum class WholeEntryOutcome {
    Ok,
    ReadFailed,  // the compressed bytes cannot be read (errno tells why; EIO at the file's end)
    BadData,     // no valid DEFLATE stream
    Mismatch,    // a valid stream of another size than declared, or a CRC-32 mismatch
};

class WholeEntryReader {
  public:
    // Reads the entry whose data starts at `offset` in the file of the archive's descriptor `fd`,
    // data in front of the archive counted, into `out`, which holds info.uncompressed_size
    // bytes.
    WholeEntryOutcome read(int fd, std::uint64_t offset, const unz_file_info64& info,
                           unsigned char* out);

  private:
    DeflateDecompressor decompressor_;
    std::vector<unsigned char> input_;  // the compressed bytes, kept over the call's entries
};
