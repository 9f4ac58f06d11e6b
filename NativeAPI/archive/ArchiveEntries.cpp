/*
 * Walks a ZIP archive's central directory and turns what CentralDirectory reports into the
 * service's error records. openArchive comes first; a walk then starts at archive.begin() and
 * keeps its position in the cursor. forEachEntry raises at the first bad record, while
 * forEachReadableEntry ends quietly there. The remaining functions judge a single entry: whether
 * its encryption and method can be read, and which record a fault of its data becomes.
 */
#include "ArchiveEntries.h"

#include "ArchiveRecord.h"
#include "zip/EntryEncryption.h"

bool openArchive(CentralDirectory& archive, const std::string& path) {
    switch (archive.open(path)) {
        case CentralDirectory::Opening::Archive:
            return true;
        case CentralDirectory::Opening::Empty:
            return false;
        case CentralDirectory::Opening::Unopenable:
        case CentralDirectory::Opening::NotAnArchive:
            break;
    }
    raise(VELMORA_HERE, ArchiveError::UnzOpenArchive, std::string(), archive.openCause());
}

bool nextEntry(CentralDirectory& archive, CentralDirectory::Cursor& at, EntryRecord& out) {
    // Taken before archive.next, which gets the cursor by reference and can move it; afterwards
    // the index would not tell which record failed.
    const bool first = at.index == 0;
    switch (archive.next(at, out)) {
        case CentralDirectory::Step::Entry:
            return true;
        case CentralDirectory::Step::End:
            return false;
        case CentralDirectory::Step::Damaged:
            break;
        case CentralDirectory::Step::Cut:
            // The first entry is reached, but its name cannot be read.
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
    }
    // Damage at index 0 gives code 452, at a later index 451; a record cut short gives 451 even at
    // index 0.
    raise(VELMORA_HERE, first ? ArchiveError::UnzFirstEntry : ArchiveError::UnzEntryInfo);
}

void forEachEntry(CentralDirectory& archive, const std::function<void(const EntryRecord&)>& visit) {
    CentralDirectory::Cursor at = archive.begin();
    EntryRecord record;
    while (nextEntry(archive, at, record)) {
        if (record.sizesMissing) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        visit(record);
    }
}

void forEachReadableEntry(CentralDirectory& archive,
                          const std::function<void(const EntryRecord&)>& visit) {
    CentralDirectory::Cursor at = archive.begin();
    EntryRecord record;
    // End, Damaged and Cut stop the loop alike, and a record with sizesMissing set still reaches
    // `visit`.
    while (archive.next(at, record) == CentralDirectory::Step::Entry) {
        visit(record);
    }
}

std::string unsupportedEntryReason(const EntryRecord& record, bool withPassword) {
    const EntryEncryption encryption = entryEncryption(record);
    if (encryption.kind == Encryption::Unknown) {
        return "encrypted by a method that is not read";
    }
    if (encryption.kind != Encryption::None && !withPassword) {
        return "encrypted";
    }
    // The method comes from entryEncryption, not from the record: a deflated AES entry is marked
    // 99 but has 8 here and passes, while bzip2 gives "compression method 12".
    if (encryption.method != 0 && encryption.method != 8) {
        return "compression method " + std::to_string(encryption.method);
    }
    return std::string();
}

// The record carries this function's own file and line, also when raiseDataFault throws it. Only a
// failed read passes on a system error number.
PError dataFaultRecord(const EntrySource& source, const std::string& name) {
    if (source.fault() == EntryFault::WrongPassword) {
        return makeRecord(ArchiveError::UnzWrongPassword, VELMORA_HERE, name);
    }
    // Every other fault of the data is one record: the data cannot be decompressed, is of another
    // size than declared, or fails its CRC-32 or its authentication code, whether it was read or
    // decoded wrong.
    return makeRecord(ArchiveError::UnzEntryData, VELMORA_HERE, std::string(),
                      source.fault() == EntryFault::ReadFailed ? source.cause() : 0);
}

void raiseDataFault(const EntrySource& source, const std::string& name) {
    throw dataFaultRecord(source, name);
}
