#pragma once

// Reading an archive's central directory entry by entry, with the service's records for what
// goes wrong: the listing, the selection and the unpacker walk it alike, so the same archive
// fails with the same record whichever method reads it. The faults of the entries' data map
// onto MakeUnZip's records here too, in one place.

#include <functional>
#include <string>

#include "PError.h"

#include "zip/CentralDirectory.h"
#include "zip/EntryData.h"
#include "zip/EntryRecord.h"

// Opens the archive at `path`: UnzOpenArchive when it cannot be opened as one, with the cause the
// failing system call gave (none when the file opened but holds no archive).
// False for an archive without entries (nothing but an end record, or no entries declared
// before an empty central directory), which has nothing to list or extract.
[[nodiscard]] bool openArchive(CentralDirectory& archive, const std::string& path);

// The next entry of the walk at `at`, from archive.begin(): false after the last one.
// UnzFirstEntry when there is no first record, UnzEntryInfo for a later one or for a record whose
// name or extra field runs past the archive's end.
[[nodiscard]] bool nextEntry(CentralDirectory& archive, CentralDirectory::Cursor& at,
                             EntryRecord& out);

// Calls `visit` for every entry in central-directory order, as nextEntry reads them; also
// UnzEntryInfo for an entry whose size defers to a 64-bit block that does not hold it. The
// record is reused between calls.
void forEachEntry(CentralDirectory& archive, const std::function<void(const EntryRecord&)>& visit);

// Calls `visit` for the entries up to the first record that cannot be read, which ends the walk
// without a record: for a first pass whose records the next pass raises.
void forEachReadableEntry(CentralDirectory& archive,
                          const std::function<void(const EntryRecord&)>& visit);

// Why an entry cannot be read faithfully, or empty when it can: only stored and deflated data is
// read, and encrypted data only with a password (`withPassword`) and by the traditional cipher or
// WinZip's AES, whose entries carry method 99 and name the method inside.
std::string unsupportedEntryReason(const EntryRecord& record, bool withPassword);

// MakeUnZip's record for a fault of the data of the entry named `name`, and its raising.
PError dataFaultRecord(const EntrySource& source, const std::string& name);
[[noreturn]] void raiseDataFault(const EntrySource& source, const std::string& name);
