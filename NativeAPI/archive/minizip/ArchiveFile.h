#pragma once

#include <minizip/ioapi.h>

// File functions for minizip's writer over a descriptor with a write buffer of kArchiveBufferSize
// of our own, in which going back to complete a local header costs nothing. They open files for
// writing only: the service reads archives with its own reader (zip/).
zlib_filefunc64_def bufferedFileFunctions();
