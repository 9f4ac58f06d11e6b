#pragma once

// minizip 1.1's writer overwrites "version made by" with 45 when it closes an entry whose sizes
// or local header offset need the 64-bit extension (zipCloseFileInZipRaw64), whatever the
// caller passed to zipOpenNewFileInZip4_64: the host system in its high byte becomes 0, MS-DOS,
// and readers then take the entry's external attributes for DOS ones and its UTF-8 name for
// OEM text. A canary test (tests/archive/MadeByTest.cpp) fails once minizip keeps the value.

#include <string>

// Sets the host system of every central directory record of the archive at `path` (written by
// minizip, nothing in front of it) that says "made by" MS-DOS 4.5 to `host`, the version kept.
// False with errno set when the file cannot be read or written or its directory is damaged.
bool restoreHostSystem(const std::string& path, unsigned host);
