#pragma once

// An entry's local header, checked against its central record: where the entry's data lies.

#include <cstdint>

#include "CentralDirectory.h"
#include "EntryRecord.h"

// The entry's compressed bytes in the archive's file.
struct DataWindow {
    int descriptor = -1;
    std::uint64_t offset = 0;  // in the file, data in front of the archive counted
    std::uint64_t length = 0;
};

// False when the header cannot be read within the archive, lacks its signature, or disagrees
// with the record: the method and the name's length always; the CRC-32 and the sizes too,
// unless the header defers them to a data descriptor (bit 3) or stores 0xffffffff for a size,
// and unless the record takes them from its 64-bit block (64-bit writers fill the local ones in
// ways of their own). Also false when the data would end beyond 2^64.
bool locateEntryData(const CentralDirectory& archive, const EntryRecord& record, DataWindow& out);
