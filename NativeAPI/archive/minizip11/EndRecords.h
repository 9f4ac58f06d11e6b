#pragma once

// The archive's end records where Debian's minizip 1.1 fails at the edges of the format:
//
// - Its reader looks for the end of central directory record only in the last 0xffff bytes of
//   the file. The record is 22 bytes followed by a comment of up to 65,535, so an archive whose
//   comment is longer than 65,513 bytes does not open. Our file functions locate the record
//   themselves and present the file to minizip as ending right behind it (ArchiveFile.cpp).
// - Its reader takes an entry count of 0xffff for "unknown" (for writers that let the 16-bit
//   count saturate) and then walks the central directory until a record fails to read: behind
//   the last entry of an archive of exactly 65,535 entries it reads the end record as a central
//   record and answers UNZ_BADZIPFILE. DirectoryWalk tells where the directory really ends.
// - Its writer adds the ZIP64 end record and its locator only when the central directory starts
//   at 4 GiB or later. With 65,535 entries or more it writes the 32-bit record alone with the
//   count 0xffff, and no reader learns the real count. completeEndRecords adds them afterwards.
//
// - Its reader takes the ZIP64 end record only where the locator's offset points. That offset
//   counts from the archive's start, so behind data put in front of a finished archive (a
//   self-extractor's stub) the record is not found and the archive does not open, where the
//   32-bit form opens by minizip's own correction. locateEndRecords (format/ZipFormat.h) also
//   looks right in front of the locator and measures the data in front; our file functions
//   hide that data from minizip (ArchiveFile.cpp).
//
// Canary tests (tests/archive/EndRecordsTest.cpp) fail once minizip no longer does this.

#include <minizip/unzip.h>

#include "format/ZipFormat.h"

#include <cstddef>
#include <string>

// For an archive that declares 0xffff entries, whose end minizip cannot tell: whether the current
// entry's central record is the directory's last. Answers false for every other archive, and
// for a reader whose stream is unknown (minizip then walks as it does).
class DirectoryWalk {
  public:
    // `descriptor` is the archive's, or -1 when it is unknown.
    DirectoryWalk(unzFile archive, int descriptor);
    bool atLastRecord() const;

  private:
    unzFile archive_;
    bool known_ = false;
    ZPOS64_T directoryEnd_ = 0;  // as stored, like minizip's offsets
};

// Completes the archive that minizip wrote and closed at `path` with `entries` entries and no
// comment: when the count (0xffff or more), the central directory's size or its offset does not
// fit the 32-bit end record and minizip wrote no ZIP64 records, the ZIP64 end record and its
// locator go in front of a new 32-bit record whose overflowed fields hold 0xffff or 0xffffffff,
// as Info-ZIP writes them. Every other archive is left as it is. False with errno set when
// reading or writing the file fails or its end record is not where minizip puts it.
bool completeEndRecords(const std::string& path, ZPOS64_T entries);
