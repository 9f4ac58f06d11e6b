#pragma once

// The damaged archives of make_hostile.py and the record each must give, for the tests that call
// the service directly and those that go through the host.

namespace archivetest {

struct HostileCase {
    const char* fixture;  // written by make_hostile.py
    int code;
    const char* message;
    const char* kind;  // the ArchiveError that raises it
};

inline constexpr HostileCase kHostileArchives[] = {
    {"traversal.zip", 401, "fail to open out file", "UnzOpenOut"},
    {"traversal_inner.zip", 401, "fail to open out file", "UnzOpenOut"},
    {"absolute.zip", 401, "fail to open out file", "UnzOpenOut"},
    {"zero_byte.zip", 401, "fail to open out file", "UnzOpenOut"},
    {"flipped_crc.zip", 453, "fail to read proper data", "UnzEntryData"},
    {"corrupt_data.zip", 453, "fail to read proper data", "UnzEntryData"},
    {"size_too_large.zip", 453, "fail to read proper data", "UnzEntryData"},
    {"lzma.zip", 452, "Fail to open zip file", "UnzOpenEntry"},
    {"truncated.zip", 452, "Fail to open zip file", "UnzOpenArchive"},
    {"corrupt_central_first.zip", 452, "Fail go to first zip file", "UnzFirstEntry"},
    {"corrupt_central_second.zip", 451, "fail to read proper data", "UnzEntryInfo"},
};

}  // namespace archivetest
