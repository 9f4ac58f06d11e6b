#pragma once

#include <cstddef>

// Size of every streaming buffer of one call: file reads, compressed output, entry reads and
// the archive file's buffers. Memory use stays at a few of these whatever the file sizes.
// 256 KiB was chosen by measurement; the macro lets a measuring build try other sizes.
#ifndef VELMORA_ARCHIVE_BUFFER_KIB
#define VELMORA_ARCHIVE_BUFFER_KIB 256
#endif
inline constexpr std::size_t kArchiveBufferSize = std::size_t{VELMORA_ARCHIVE_BUFFER_KIB} * 1024;
