#pragma once

// Reading an archive's central directory entry by entry, with MakeUnZip's records for what goes
// wrong: the listing and the unpacker's first pass walk it alike, so the same archive fails
// with the same record whichever method reads it.

#include <minizip/unzip.h>

#include <cstdint>
#include <functional>
#include <string>

#include "minizip/ZipHandles.h"
#include "minizip11/EndRecords.h"
#include "names/EntryNameEncoding.h"

// Opens the archive at `path`: UnzOpenArchive when it cannot be opened as one, with the cause the
// failing system call gave (none when the file opened but holds no archive).
// False for an archive without entries (nothing but an end record, or no entries declared
// before an empty central directory), which has nothing to list or extract.
[[nodiscard]] bool openArchive(ZipReader& reader, const std::string& path);

// One entry as its central directory record describes it.
struct EntryHeader {
    unz_file_info64 info{};
    std::string name;   // as stored
    std::string extra;  // the central extra-field block
    // The sizes with the 64-bit block's values where the 32-bit fields defer to it (minizip 1.1
    // leaves 0xffffffff there on LP64, see minizip11/Zip64Entry.h).
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;

    StoredName stored() const;
};

// The current entry's header; UnzEntryInfo when it cannot be read, or when a size defers to a
// 64-bit block that does not hold it.
void readCurrentHeader(unzFile archive, EntryHeader& out);

// Moves to the first entry: UnzFirstEntry when it cannot be reached.
void goToFirstEntry(const ZipReader& reader);

// Moves to the next entry in central-directory order. False after the last one, as minizip or,
// for an archive that declares 0xffff entries, `walk` tells; UnzEntryInfo when the directory is
// damaged behind the current entry.
[[nodiscard]] bool goToNextEntry(const ZipReader& reader, const DirectoryWalk& walk);

// Calls `visit` for every entry in central-directory order, from the first one (UnzFirstEntry
// when it cannot be reached). The header is reused between calls. UnzEntryInfo when the
// directory is damaged behind an entry.
void forEachEntry(const ZipReader& reader, const std::function<void(const EntryHeader&)>& visit);
