#pragma once

#include <minizip/ioapi.h>

// File functions for minizip over a descriptor with buffers of kArchiveBufferSize of our own:
// two read windows (the reader alternates between the central directory and the entries' data)
// and a write buffer in which going back to complete a local header costs nothing.
zlib_filefunc64_def bufferedFileFunctions();

// The descriptor of a stream that these functions opened, or -1 when `read` is not theirs.
int bufferedFileDescriptor(read_file_func read, voidpf stream);
