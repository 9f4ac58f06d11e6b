#pragma once

// What one central directory record says about its entry, with the 64-bit values of its extra
// field in place of the 32-bit fields that defer to them.

#include <cstdint>
#include <string>

#include "names/DosTime.h"
#include "names/EntryNameEncoding.h"

struct EntryRecord {
    std::uint16_t versionMadeBy = 0;  // the high byte is the host system
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;  // general-purpose bits: 0 encrypted, 3 data descriptor, 11 UTF-8
    std::uint16_t method = 0;
    DosDateTime modified;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    // Counted from the archive's start, as stored (CentralDirectory::archiveStart moves them
    // into the file).
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t recordOffset = 0;  // of this record
    // Some 32-bit field was 0xffffffff (or the disk 0xffff) and took its value from the 64-bit
    // block of the extra field.
    bool deferred = false;
    // The extra field has a 64-bit block that lacks a value a field defers to: the sizes, or
    // only the local header's offset or the disk, which reading the data needs and a listing
    // does not. The fields keep their 32-bit values.
    bool sizesMissing = false;
    bool placeMissing = false;
    std::string name;  // as stored
    std::string extra;
    std::string comment;

    bool encrypted() const { return (flags & 1U) != 0; }
    StoredName stored() const { return StoredName{name, flags, versionMadeBy, extra}; }
};
