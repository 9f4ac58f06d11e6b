#pragma once

// The archive's end records where Debian's minizip 1.1 writer fails at the edges of the format:
// it adds the ZIP64 end record and its locator only when the central directory starts at 4 GiB
// or later. With 65,535 entries or more it writes the 32-bit record alone with the count 0xffff,
// and no reader learns the real count. completeEndRecords adds them afterwards.
//
// Canary tests (tests/archive/EndRecordsTest.cpp) fail once minizip no longer does this.

#include <minizip/zip.h>

#include "format/ZipFormat.h"

#include <cstddef>
#include <string>

// Completes the archive that minizip wrote and closed at `path` with `entries` entries and no
// comment: when the count (0xffff or more), the central directory's size or its offset does not
// fit the 32-bit end record and minizip wrote no ZIP64 records, the ZIP64 end record and its
// locator go in front of a new 32-bit record whose overflowed fields hold 0xffff or 0xffffffff,
// as Info-ZIP writes them. Every other archive is left as it is. False with errno set when
// reading or writing the file fails or its end record is not where minizip puts it.
bool completeEndRecords(const std::string& path, ZPOS64_T entries);
