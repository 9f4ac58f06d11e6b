#include "Unpacker.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <map>
#include <vector>

#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "WholeEntry.h"
#include "format/ZipFormat.h"
#include "io/FileDescriptor.h"
#include "io/Folders.h"
#include "io/IoBuffer.h"
#include "io/PosixIo.h"
#include "io/TempFile.h"
#include "minizip/ZipHandles.h"
#include "minizip11/EndRecords.h"
#include "minizip11/Zip64Entry.h"

namespace {

class Unpacker {
  public:
    Unpacker(const ZipReader& reader, const std::string& destination, const NoteSink& note)
        : archive_(reader.get()),
          descriptor_(reader.descriptor()),
          destination_(destination),
          note_(note) {}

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
        const std::string refusal = unsupportedEntryReason(info);
        if (!refusal.empty()) {
            note_("Entry \"" + name + "\" refused: " + refusal);
            raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
        }
        // Entries whose sizes or place minizip cannot read are located and read here.
        Zip64Entry wideEntry;
        const Zip64Entry::Location located = wideEntry.locate(descriptor_, archive_, info, extra);
        if (located == Zip64Entry::Location::Unreadable) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        if (located == Zip64Entry::Location::Unopenable) {
            raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
        }
        const bool wide = located == Zip64Entry::Location::Wide;
        const bool whole = !wide && readsWhole(info);
        ZipReaderEntry entry;
        ZPOS64_T dataOffset = 0;
        if (wide) {
            claimSpan(wideEntry.dataOffset(), wideEntry.compressedSize());
        } else {
            if (!(whole ? entry.openRaw(archive_) : entry.open(archive_))) {
                raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
            }
            dataOffset = unzGetCurrentFileZStreamPos64(archive_);
            claimSpan(dataOffset, info.compressed_size);
        }
        EntryPlace place;
        if (!placeEntry(destination_, name, place)) {
            raise(VELMORA_HERE, ArchiveError::UnzOpenOut);
        }
        const std::string folder = place.folder();
        if (place.leaf().empty()) {
            if (!openFolderBelow(destinationFolder(place), place.relative).valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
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
        if (wide) {
            const Zip64Entry::Sink sink = [fd](const unsigned char* data, std::size_t length) {
                if (!writeAll(fd, data, length)) {
                    raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
                }
            };
            if (wideEntry.extract(rawBuffers_, sink) != Zip64Entry::Extraction::Complete) {
                raise(VELMORA_HERE, ArchiveError::UnzEntryData);
            }
        } else if (whole) {
            writeWhole(info, dataOffset, fd);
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
        if (!output.close()) {
            raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
        }
        if (!output.commit()) {
            raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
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
    int descriptor_;  // the archive's, for entries read past minizip
    const std::string& destination_;
    const NoteSink& note_;
    FileDescriptor destinationFolder_;
    FileDescriptor knownFolder_;          // the folder of the last file written
    std::string knownFolderName_;         // its path below the destination's folder
    std::map<ZPOS64_T, ZPOS64_T> spans_;  // start -> end of the data of every entry so far
    IoBuffer buffer_;
    RawEntryBuffers rawBuffers_;  // for the entries read past minizip
    WholeEntryReader wholeReader_;
    std::vector<unsigned char> whole_;  // the last entry read whole, kept over the call
};

// minizip cannot open an archive that is nothing but its end record (what packing an empty
// list writes); such a file has no first entry rather than being no archive.
bool archiveHoldsOnlyEndRecord(const std::string& archivePath) {
    const FileDescriptor input(::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return input.valid() && holdsOnlyEndRecord(input.get());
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

void unpack(const std::string& archivePath, const std::string& destination, const NoteSink& note) {
    ZipReader reader;
    if (!reader.open(archivePath.c_str())) {
        const int cause = errno;
        if (archiveHoldsOnlyEndRecord(archivePath)) {
            raise(VELMORA_HERE, ArchiveError::UnzFirstEntry);
        }
        raise(VELMORA_HERE, ArchiveError::UnzOpenArchive, std::string(), cause);
    }
    if (unzGoToFirstFile(reader.get()) != UNZ_OK) {
        raise(VELMORA_HERE, ArchiveError::UnzFirstEntry);
    }
    Unpacker unpacker(reader, destination, note);
    const DirectoryWalk walk(reader.get(), reader.descriptor());
    for (;;) {
        unpacker.extractCurrent();
        if (walk.atLastRecord()) {
            break;
        }
        const int next = unzGoToNextFile(reader.get());
        if (next == UNZ_END_OF_LIST_OF_FILE) {
            break;
        }
        if (next != UNZ_OK) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
    }
}
