// unzipFile: the exported reader of one entry of an archive that a caller opened.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "ArchiveRecord.h"
#include "Performer.h"
#include "Unpacker.h"
#include "WholeEntry.h"
#include "minizip/ZipHandles.h"
#include "minizip11/ReaderStatePeek.h"
#include "minizip11/Zip64Entry.h"

namespace {

// The whole entry in one array, filled as it is read.
PByteArray entryArray(ZPOS64_T size) {
    if (size > std::numeric_limits<unsigned long>::max()) {
        throw std::bad_alloc();
    }
    return PByteArray(static_cast<unsigned char>(0), static_cast<unsigned long>(size));
}

// The reader's own results for the same faults: a read that fails is its UNZ_ERRNO, data that
// does not inflate its Z_DATA_ERROR.
[[noreturn]] void readEntryFailed(int result, RaiseSite site, int systemError = 0) {
    PError record = makeRecord(ArchiveError::EntryRead, site, std::string(), systemError);
    record.setError(result, record.message());
    throw record;
}

void readWhole(int descriptor, ZPOS64_T offset, const unz_file_info64& info, unsigned char* out) {
    WholeEntryReader reader;
    switch (reader.read(descriptor, offset, info, out)) {
        case WholeEntryOutcome::Ok:
            return;
        case WholeEntryOutcome::ReadFailed:
            readEntryFailed(UNZ_ERRNO, VELMORA_HERE, errno);
        case WholeEntryOutcome::BadData:
            readEntryFailed(Z_DATA_ERROR, VELMORA_HERE);
        case WholeEntryOutcome::Mismatch:
            break;
    }
    raise(VELMORA_HERE, ArchiveError::EntryData);
}

}  // namespace

PByteArray unzipFile(void* const& archive, PError* error) {
    PByteArray result;
    try {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            raise(VELMORA_HERE, ArchiveError::EntryInfo);
        }
        // The extra field tells whether minizip's sizes and offset can be trusted.
        std::string extra(info.size_file_extra, '\0');
        if (!extra.empty() &&
            unzGetCurrentFileInfo64(archive, &info, nullptr, 0, &extra[0],
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
            raise(VELMORA_HERE, ArchiveError::EntryInfo);
        }
        if (!unsupportedEntryReason(info).empty()) {
            raise(VELMORA_HERE, ArchiveError::EntryOpen);
        }
        // The caller opened the reader: its file is known only by looking into it.
        Zip64Entry wideEntry;
        const Zip64Entry::Location located = wideEntry.locate(
            peekReaderDescriptor(archive), archive, info, extra, peekReaderStart(archive));
        if (located == Zip64Entry::Location::Unreadable) {
            raise(VELMORA_HERE, ArchiveError::EntryInfo);
        }
        if (located == Zip64Entry::Location::Unopenable) {
            raise(VELMORA_HERE, ArchiveError::EntryOpen);
        }
        if (located == Zip64Entry::Location::Wide) {
            result = entryArray(wideEntry.uncompressedSize());
            unsigned char* const data = result.data();
            ZPOS64_T total = 0;
            const Zip64Entry::Sink sink = [data, &total](const unsigned char* part,
                                                         std::size_t length) {
                std::memcpy(data + total, part, length);
                total += length;
            };
            RawEntryBuffers buffers;
            if (wideEntry.extract(buffers, sink) != Zip64Entry::Extraction::Complete) {
                raise(VELMORA_HERE, ArchiveError::EntryData);
            }
            return result;
        }
        // A small entry is inflated straight into the array, when the file beneath the
        // reader is known.
        const int descriptor = readsWhole(info) ? peekReaderDescriptor(archive) : -1;
        ZipReaderEntry entry;
        if (!(descriptor >= 0 ? entry.openRaw(archive) : entry.open(archive))) {
            raise(VELMORA_HERE, ArchiveError::EntryOpen);
        }
        result = entryArray(info.uncompressed_size);
        if (descriptor >= 0) {
            readWhole(descriptor, entry.dataOffset(peekReaderStart(archive)), info, result.data());
            if (entry.close() != UNZ_OK) {
                raise(VELMORA_HERE, ArchiveError::EntryData);
            }
            return result;
        }
        unsigned char* const data = result.data();
        ZPOS64_T total = 0;
        while (total < info.uncompressed_size) {
            const auto want = static_cast<unsigned>(
                std::min<ZPOS64_T>(info.uncompressed_size - total, kArchiveBufferSize));
            const int got = unzReadCurrentFile(archive, data + total, want);
            if (got < 0) {
                PError record = makeRecord(ArchiveError::EntryRead, VELMORA_HERE);
                record.setError(got, record.message());
                throw record;
            }
            if (got == 0) {
                break;
            }
            total += static_cast<ZPOS64_T>(got);
        }
        if (total != info.uncompressed_size) {
            raise(VELMORA_HERE, ArchiveError::EntryData);
        }
        if (entry.close() != UNZ_OK) {
            raise(VELMORA_HERE, ArchiveError::EntryData);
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
