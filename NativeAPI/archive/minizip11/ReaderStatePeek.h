#pragma once

// minizip 1.1 gives no way from an open reader to the file beneath it, which an entry beyond
// its reach (minizip11/Zip64Entry.h) must be read from. Readers that we open ourselves are
// told their descriptor by our file functions (minizip/ZipHandles.h); this is for handles that
// a caller of unzipFile brings, opened by minizip's own unzOpen or unzOpen64.
//
// The leading members of minizip 1.1's reader state (unz64_s in its unzip.c) are the file
// functions it was opened with, a flag and the stream they opened. They are read here and
// trusted only when the read function is minizip's stdio one or ours, so a reader of another
// layout or over other functions is never misread. A canary test (tests/archive/
// ReaderStatePeekTest.cpp) fails once the installed minizip reads 64-bit fields itself and the
// whole workaround can go.

#include <minizip/unzip.h>

// The descriptor beneath `archive`, or -1 when its file functions are not ones known here.
int peekReaderDescriptor(unzFile archive);
// Where minizip's offsets start in that file: our file functions hide data in front of the
// archive; minizip's stdio ones do not (it then adds the data's length itself).
ZPOS64_T peekReaderStart(unzFile archive);
