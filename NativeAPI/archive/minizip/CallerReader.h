#pragma once

// Where the reader that a caller of unzipFile opened with minizip's unzOpen or unzOpen64 stands.
// minizip gives no way from an open reader to the file beneath it. The leading members of
// minizip 1.1's reader state (unz64_s in its unzip.c) are the file functions it was opened
// with, a flag and the stream they opened: they are read here and trusted only when the read
// function is minizip's own stdio one, so a reader of another layout or over other functions is
// never misread. A test (tests/archive/CallerReaderTest.cpp) shows the descriptor is found.
//
// The add-in does not link minizip: a caller that opened a reader has minizip loaded, and its
// stdio functions and unzGetOffset64 are looked up in the process by name. Where they cannot be
// found, no reader is one of minizip's.

#include <cstdint>

struct CallerEntry {
    int descriptor = -1;             // of the archive's file, which the caller keeps open
    std::uint64_t recordOffset = 0;  // of the current entry's central record, as stored
};

// False when `archive` is null, is not over minizip's stdio functions, or stands on no entry.
bool locateCallerEntry(void* archive, CallerEntry& out);
