/*
 * Extracts one whole entry into memory from an archive that a caller opened with minizip.
 * unzipFile finds the caller's descriptor and record, rules out entries it cannot read, locates
 * the data and then copies it piece by piece from an EntrySource. A step that fails throws a
 * PError, which the function catches and hands over through `error`.
 */
#include "EntryReader.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "ArchiveEntries.h"
#include "ArchiveRecord.h"
#include "minizip/CallerReader.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryData.h"
#include "zip/LocalHeader.h"

namespace {

// The negative results minizip's own reader gives for the same faults, which callers of
// unzipFile know: a read that fails, and data that does not inflate.
constexpr int kReadFailedResult = -1;
constexpr int kBadDataResult = -3;

// The whole entry in one array, filled as it is read.
PByteArray entryArray(std::uint64_t size) {
    // unsigned long has 32 bits on some platforms; without this test the cast below would shorten
    // the size and the array would be too small. unzipFile reports the exception as
    // EntryUnexpected.
    if (size > std::numeric_limits<unsigned long>::max()) {
        throw std::bad_alloc();
    }
    return PByteArray(static_cast<unsigned char>(0), static_cast<unsigned long>(size));
}

[[noreturn]] void readFailed(int result, RaiseSite site, int systemError = 0) {
    PError record = makeRecord(ArchiveError::EntryRead, site, std::string(), systemError);
    // The table's code for this record is 0; the reader's result takes its place and the text
    // stays.
    record.setError(result, record.message());
    throw record;
}

// unzipFile's records for the faults of an entry's data, in one place.
[[noreturn]] void raiseReadFault(const EntrySource& source) {
    switch (source.fault()) {
        case EntryFault::ReadFailed:
            readFailed(kReadFailedResult, VELMORA_HERE, source.cause());
        case EntryFault::BadStream:
            readFailed(kBadDataResult, VELMORA_HERE);
        case EntryFault::Mismatch:
        case EntryFault::WrongPassword:  // never: this reader takes no password
        case EntryFault::None:
            break;
    }
    raise(VELMORA_HERE, ArchiveError::EntryData);
}

}  // namespace

PByteArray unzipFile(void* const& archive, PError* error) {
    PByteArray result;
    try {
        CallerEntry caller;
        CentralDirectory directory;
        EntryRecord record;
        // The order matters: the first call supplies the descriptor and the record offset that the
        // next two use.
        if (!locateCallerEntry(archive, caller) ||
            directory.openDescriptor(caller.descriptor) != CentralDirectory::Opening::Archive ||
            !directory.readAt(caller.recordOffset, record)) {
            raise(VELMORA_HERE, ArchiveError::EntryInfo);
        }
        if (!unsupportedEntryReason(record, false).empty()) {
            raise(VELMORA_HERE, ArchiveError::EntryOpen);
        }
        if (record.sizesMissing || record.placeMissing) {
            raise(VELMORA_HERE, ArchiveError::EntryInfo);
        }
        DataWindow window;
        if (!locateEntryData(directory, record, window)) {
            raise(VELMORA_HERE, ArchiveError::EntryOpen);
        }
        // From here on a failure returns an array of the entry's declared size, filled only as far
        // as the data was read.
        result = entryArray(record.uncompressedSize);
        EntryBuffers buffers;
        const std::unique_ptr<EntrySource> data = openEntry(window, record, buffers);
        if (!data) {
            raise(VELMORA_HERE, ArchiveError::EntryOpen);
        }
        unsigned char* const out = result.data();
        std::uint64_t total = 0;
        const unsigned char* piece = nullptr;
        std::size_t length = 0;
        while (data->next(piece, length)) {
            std::memcpy(out + total, piece, length);
            total += length;
        }
        // The loop ends on a fault just as it does at the end of the data, so the fault has to be
        // asked for before the array counts as whole.
        if (data->fault() != EntryFault::None) {
            raiseReadFault(*data);
        }
    } catch (const PError& record) {
        if (error != nullptr) {
            *error = record;
        }
    } catch (...) {
        if (error != nullptr) {
            storeRecord(*error, ArchiveError::EntryUnexpected, VELMORA_HERE);
        }
    }
    return result;
}
