#include "Unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ArchiveEntries.h"
#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "EntrySelection.h"
#include "WholeEntry.h"
#include "format/ZipFormat.h"
#include "io/FileDescriptor.h"
#include "io/Folders.h"
#include "io/IoBuffer.h"
#include "io/PosixIo.h"
#include "io/TempFile.h"
#include "minizip/RawEntryStream.h"
#include "minizip/ZipHandles.h"
#include "minizip11/EndRecords.h"
#include "minizip11/Zip64Entry.h"
#include "names/ArchiveNames.h"
#include "names/DosTime.h"

namespace {

// The entry's name, extra field and what the header says about them, as minizip reads them
// from the central directory.
struct CentralName {
    std::string name;
    std::string extra;
    StoredName stored(const unz_file_info64& info) const {
        return StoredName{name, static_cast<std::uint16_t>(info.flag),
                          static_cast<std::uint16_t>(info.version), extra};
    }
};

// False when minizip cannot read the current entry's central record.
bool readCentralName(unzFile archive, unz_file_info64& info, CentralName& out) {
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    out.name.assign(info.size_filename, '\0');
    out.extra.assign(info.size_file_extra, '\0');
    return unzGetCurrentFileInfo64(archive, &info, &out.name[0],
                                   static_cast<uLong>(out.name.size()), &out.extra[0],
                                   static_cast<uLong>(out.extra.size()), nullptr, 0) == UNZ_OK;
}

// The moment an extracted file or folder is dated with; the access time is left as it is.
void setModificationTime(int fd, std::time_t moment) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = moment;
    if (::futimens(fd, times) != 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
    }
}

std::optional<std::time_t> modificationTimeOf(const unz_file_info64& info,
                                              const std::string& extra) {
    const DosDateTime fields{static_cast<std::uint16_t>(info.dosDate >> 16),
                             static_cast<std::uint16_t>(info.dosDate & 0xffff)};
    return entryModificationTime(fields, extra);
}

class Unpacker {
  public:
    // `names` decodes every entry's name; with `selection`, only the entries it chooses are
    // extracted.
    Unpacker(const ZipReader& reader, const std::string& destination, const NoteSink& note,
             ArchiveNames& names, EntrySelection* selection)
        : archive_(reader.get()),
          descriptor_(reader.descriptor()),
          archiveStart_(reader.archiveStart()),
          destination_(destination),
          note_(note),
          names_(names),
          selection_(selection) {}

    void extractCurrent() {
        // The information comes before the entry is opened: it decides how to open it.
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        std::string name(info.size_filename, '\0');
        std::string extra(info.size_file_extra, '\0');
        if (unzGetCurrentFileInfo64(archive_, &info, &name[0], static_cast<uLong>(name.size()),
                                    &extra[0], static_cast<uLong>(extra.size()), nullptr,
                                    0) != UNZ_OK) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        const std::string stored = std::move(name);
        name = names_.decode(StoredName{stored, static_cast<std::uint16_t>(info.flag),
                                        static_cast<std::uint16_t>(info.version), extra});
        if (selection_ != nullptr && !selection_->choose(name)) {
            return;
        }
        const std::string refusal = unsupportedEntryReason(info);
        if (!refusal.empty()) {
            note_("Entry \"" + name + "\" refused: " + refusal);
            raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
        }
        // Entries whose sizes or place minizip cannot read are located and read here.
        Zip64Entry wideEntry;
        const Zip64Entry::Location located =
            wideEntry.locate(descriptor_, archive_, info, extra, archiveStart_);
        if (located == Zip64Entry::Location::Unreadable) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        if (located == Zip64Entry::Location::Unopenable) {
            raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
        }
        const bool wide = located == Zip64Entry::Location::Wide;
        // Deflated entries are read past minizip's reader: whole when they are small, streamed
        // with our own buffers otherwise. Stored ones are left to minizip.
        const bool raw = !wide && descriptor_ >= 0 && info.compression_method == Z_DEFLATED;
        const bool whole = raw && readsWhole(info);
        ZipReaderEntry entry;
        ZPOS64_T dataOffset = 0;
        if (wide) {
            claimSpan(wideEntry.dataOffset(), wideEntry.compressedSize());
        } else {
            if (!(raw ? entry.openRaw(archive_) : entry.open(archive_))) {
                raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
            }
            dataOffset = entry.dataOffset(archiveStart_);
            claimSpan(dataOffset, info.compressed_size);
        }
        // The policy judges the decoded name: "..\x" of a FAT archive climbs only once its
        // separator is converted, and "C:/x" would be absolute where the archive was made.
        EntryPlace place;
        if (checkEntryName(name) != NameFault::None || !placeEntry(destination_, name, place)) {
            raise(VELMORA_HERE, ArchiveError::UnzOpenOut);
        }
        const std::optional<std::time_t> moment = modificationTimeOf(info, extra);
        const std::string folder = place.folder();
        if (place.leaf().empty()) {
            if (!openFolderBelow(destinationFolder(place), place.relative).valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
            }
            // Writing into a folder changes its time: folders are dated once all is written.
            if (moment) {
                folderTimes_.emplace_back(place.relative, *moment);
            }
            return;
        }
        // Entries of one folder follow each other; it is opened once for all of them.
        if (!knownFolder_.valid() || folder != knownFolderName_) {
            knownFolder_ = openFolderBelow(destinationFolder(place), folder);
            if (!knownFolder_.valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
            }
            knownFolderName_ = folder;
        }
        TempFile output;
        if (!output.open(knownFolder_.get(), place.leaf(), TempFile::Links::Refuse)) {
            raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
        }
        const int fd = output.fd();
        const RawEntrySink sink = [fd](const unsigned char* data, std::size_t length) {
            if (!writeAll(fd, data, length)) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
            }
        };
        if (wide) {
            if (wideEntry.extract(rawBuffers_, sink) != Zip64Entry::Extraction::Complete) {
                raise(VELMORA_HERE, ArchiveError::UnzEntryData);
            }
        } else if (raw) {
            if (whole) {
                writeWhole(info, dataOffset, fd);
            } else {
                const RawEntry data{descriptor_,
                                    dataOffset,
                                    Z_DEFLATED,
                                    info.compressed_size,
                                    info.uncompressed_size,
                                    static_cast<std::uint32_t>(info.crc)};
                if (readRawEntry(data, BytesAfterStream::Ignored, rawBuffers_, sink) !=
                    RawEntryOutcome::Complete) {
                    raise(VELMORA_HERE, ArchiveError::UnzEntryData);
                }
            }
            if (entry.close() != UNZ_OK) {
                raise(VELMORA_HERE, ArchiveError::UnzEntryData);
            }
        } else {
            copyDecoded(info, fd);
            // Closing the entry checks its CRC-32.
            if (entry.close() != UNZ_OK) {
                raise(VELMORA_HERE, ArchiveError::UnzEntryData);
            }
        }
        if (moment) {
            setModificationTime(fd, *moment);
        }
        if (!output.close()) {
            raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
        }
        if (!output.commit()) {
            raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
        }
    }

    // Dates the folders that had entries of their own, after everything was written.
    void dateFolders() {
        for (const auto& [relative, moment] : folderTimes_) {
            const FileDescriptor folder = openFolderBelow(
                destinationFolder_.valid() ? destinationFolder_.get() : AT_FDCWD, relative);
            if (!folder.valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
            }
            setModificationTime(folder.get(), moment);
        }
    }

  private:
    // One block of data that several entries point at is written once per entry: a few KiB
    // can stand for terabytes. An entry whose data overlaps an earlier entry's is refused
    // before anything is written for it; honest archives never share data.
    void claimSpan(ZPOS64_T start, ZPOS64_T length) {
        if (length == 0) {
            return;
        }
        const ZPOS64_T end = length > ~ZPOS64_T{0} - start ? ~ZPOS64_T{0} : start + length;
        const auto next = spans_.lower_bound(start);
        if ((next != spans_.end() && next->first < end) ||
            (next != spans_.begin() && std::prev(next)->second > start)) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        spans_.emplace_hint(next, start, end);
    }

    void copyDecoded(const unz_file_info64& info, int fd) {
        unsigned char* const data = buffer_.get();
        ZPOS64_T total = 0;
        for (;;) {
            const int got =
                unzReadCurrentFile(archive_, data, static_cast<unsigned>(kArchiveBufferSize));
            if (got < 0) {
                raise(VELMORA_HERE, ArchiveError::UnzEntryData);
            }
            if (got == 0) {
                break;
            }
            if (!writeAll(fd, data, static_cast<std::size_t>(got))) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
            }
            total += static_cast<ZPOS64_T>(got);
        }
        // The reader checks the CRC-32 only when the whole declared size was read.
        if (total != info.uncompressed_size) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryData);
        }
    }

    // A small entry decoded in one call, then written in pieces of the buffer size: one write
    // of several MiB was measured twice as slow as these.
    void writeWhole(const unz_file_info64& info, ZPOS64_T dataOffset, int fd) {
        const auto size = static_cast<std::size_t>(info.uncompressed_size);
        if (whole_.size() < size) {
            whole_.resize(size);
        }
        if (wholeReader_.read(descriptor_, dataOffset, info, whole_.data()) !=
            WholeEntryOutcome::Ok) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryData);
        }
        for (std::size_t done = 0; done < size; done += kArchiveBufferSize) {
            const std::size_t length = std::min(size - done, kArchiveBufferSize);
            if (!writeAll(fd, whole_.data() + done, length)) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
            }
        }
    }

    // The destination's folder, which the caller named: links in it are followed, its missing
    // folders are created, and it is opened once.
    int destinationFolder(const EntryPlace& place) {
        if (place.destinationFolder.empty()) {
            return AT_FDCWD;
        }
        if (!destinationFolder_.valid()) {
            if (!makeFolders(place.destinationFolder)) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
            }
            destinationFolder_ = FileDescriptor(
                ::open(place.destinationFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!destinationFolder_.valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
            }
        }
        return destinationFolder_.get();
    }

    unzFile archive_;
    int descriptor_;         // the archive's, for entries read past minizip
    ZPOS64_T archiveStart_;  // where the archive starts in it, behind data in front of it
    const std::string& destination_;
    const NoteSink& note_;
    ArchiveNames& names_;
    EntrySelection* selection_;  // null: every entry
    FileDescriptor destinationFolder_;
    FileDescriptor knownFolder_;          // the folder of the last file written
    std::string knownFolderName_;         // its path below the destination's folder
    std::map<ZPOS64_T, ZPOS64_T> spans_;  // start -> end in the file of each entry's data so far
    IoBuffer buffer_;
    RawEntryBuffers rawBuffers_;  // for the entries read past minizip
    // The folder entries' places below the destination's folder and their times: one short
    // string for each folder entry, the only memory here that grows with the archive.
    std::vector<std::pair<std::string, std::time_t>> folderTimes_;
    WholeEntryReader wholeReader_;
    std::vector<unsigned char> whole_;  // the last entry read whole, kept over the call
};

// Lets every name take part in the archive's reading, from a first walk over its central
// directory that holds one name at a time. A record that cannot be read ends the walk: the
// extraction stops at the same record with its own record, after the entries in front of it.
void surveyNames(unzFile archive, const DirectoryWalk& walk, ArchiveNames& names) {
    if (unzGoToFirstFile(archive) != UNZ_OK) {
        return;
    }
    unz_file_info64 info{};
    CentralName central;
    while (readCentralName(archive, info, central)) {
        names.survey(central.stored(info));
        if (walk.atLastRecord() || unzGoToNextFile(archive) != UNZ_OK) {
            break;
        }
    }
}

}  // namespace

std::string unsupportedEntryReason(const unz_file_info64& info) {
    if ((info.flag & 1U) != 0) {
        return "encrypted";
    }
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        return "compression method " + std::to_string(info.compression_method);
    }
    return std::string();
}

void unpack(const std::string& archivePath, const std::string& destination, NameEncoding encoding,
            const NoteSink& note, const std::optional<std::vector<std::string>>& entries) {
    ZipReader reader;
    if (!openArchive(reader, archivePath)) {
        // An archive without entries: nothing to write, and no name it could hold.
        if (entries && !entries->empty()) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryNotFound, entries->front());
        }
        return;
    }
    const DirectoryWalk walk(reader.get(), reader.descriptor());
    ArchiveNames names(encoding);
    if (names.needsSurvey()) {
        surveyNames(reader.get(), walk, names);
    }
    // A chosen name that the archive does not hold fails the call before anything is written,
    // so the whole directory is read first.
    std::optional<EntrySelection> selection;
    if (entries) {
        selection.emplace(*entries);
        forEachEntry(reader, [&](const EntryHeader& header) {
            selection->choose(names.decode(header.stored()));
        });
        if (const std::string* missing = selection->missing()) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryNotFound, *missing);
        }
    }
    goToFirstEntry(reader);
    Unpacker unpacker(reader, destination, note, names, selection ? &*selection : nullptr);
    do {
        unpacker.extractCurrent();
    } while (goToNextEntry(reader, walk));
    unpacker.dateFolders();
}
