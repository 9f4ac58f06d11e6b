#include "ArchiveEntries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "ArchiveRecord.h"
#include "format/ZipFormat.h"
#include "io/FileDescriptor.h"
#include "minizip11/EndRecords.h"

namespace {

// minizip cannot open an archive that is nothing but its end record (what packing an empty
// list writes, as Python's zipfile does): such a file is an archive of no entries.
bool archiveHoldsOnlyEndRecord(const std::string& archivePath) {
    const FileDescriptor input(::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return input.valid() && holdsOnlyEndRecord(input.get());
}

// An archive that declares no entries holds none only when its central directory is empty too;
// a count of 0 before a directory of records is a damaged end record, not an empty archive.
bool holdsNoDirectory(int descriptor) {
    struct stat status {};
    EndRecords records;
    return descriptor >= 0 && ::fstat(descriptor, &status) == 0 &&
           locateEndRecords(descriptor, static_cast<ZPOS64_T>(status.st_size), records) &&
           records.directorySize == 0;
}

}  // namespace

bool openArchive(ZipReader& reader, const std::string& path) {
    // minizip refuses a file that holds no archive without a failing system call: errno would
    // still hold what an earlier call left there (EEXIST from a folder that existed).
    errno = 0;
    if (!reader.open(path.c_str())) {
        const int cause = errno;
        if (archiveHoldsOnlyEndRecord(path)) {
            return false;
        }
        raise(VELMORA_HERE, ArchiveError::UnzOpenArchive, std::string(), cause);
    }
    unz_global_info64 global{};
    return !(unzGetGlobalInfo64(reader.get(), &global) == UNZ_OK && global.number_entry == 0 &&
             holdsNoDirectory(reader.descriptor()));
}

StoredName EntryHeader::stored() const {
    StoredName stored;
    stored.bytes = name;
    stored.flags = static_cast<std::uint16_t>(info.flag);
    stored.versionMadeBy = static_cast<std::uint16_t>(info.version);
    stored.extra = extra;
    return stored;
}

void readCurrentHeader(unzFile archive, EntryHeader& out) {
    if (unzGetCurrentFileInfo64(archive, &out.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
    }
    out.name.assign(out.info.size_filename, '\0');
    out.extra.assign(out.info.size_file_extra, '\0');
    if (unzGetCurrentFileInfo64(archive, &out.info, &out.name[0],
                                static_cast<uLong>(out.name.size()), &out.extra[0],
                                static_cast<uLong>(out.extra.size()), nullptr, 0) != UNZ_OK) {
        raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
    }
    out.size = out.info.uncompressed_size;
    out.compressedSize = out.info.compressed_size;
    const bool sizeDeferred = out.size == kDeferred32;
    const bool compressedDeferred = out.compressedSize == kDeferred32;
    if (!sizeDeferred && !compressedDeferred) {
        return;
    }
    std::size_t length = 0;
    const auto* block = zip64Block(reinterpret_cast<const unsigned char*>(out.extra.data()),
                                   out.extra.size(), length);
    if (block == nullptr) {
        // A size of exactly 0xffffffff bytes, stored without the extension.
        return;
    }
    // The block holds only the deferred values, the uncompressed size first.
    std::size_t at = 0;
    for (std::uint64_t* field : {&out.size, &out.compressedSize}) {
        if (*field != kDeferred32) {
            continue;
        }
        if (at + 8 > length) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        *field = little(block + at, 8);
        at += 8;
    }
}

void goToFirstEntry(const ZipReader& reader) {
    if (unzGoToFirstFile(reader.get()) != UNZ_OK) {
        raise(VELMORA_HERE, ArchiveError::UnzFirstEntry);
    }
}

bool goToNextEntry(const ZipReader& reader, const DirectoryWalk& walk) {
    if (walk.atLastRecord()) {
        return false;
    }
    const int next = unzGoToNextFile(reader.get());
    if (next == UNZ_END_OF_LIST_OF_FILE) {
        return false;
    }
    if (next != UNZ_OK) {
        raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
    }
    return true;
}

void forEachEntry(const ZipReader& reader, const std::function<void(const EntryHeader&)>& visit) {
    goToFirstEntry(reader);
    const DirectoryWalk walk(reader.get(), reader.descriptor());
    EntryHeader header;
    do {
        readCurrentHeader(reader.get(), header);
        visit(header);
    } while (goToNextEntry(reader, walk));
}
