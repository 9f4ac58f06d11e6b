#include "Unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ArchiveEntries.h"
#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "EntrySelection.h"
#include "ParallelUnpacking.h"
#include "io/FileDescriptor.h"
#include "io/Folders.h"
#include "io/PosixIo.h"
#include "io/TempFile.h"
#include "names/ArchiveNames.h"
#include "names/DosTime.h"
#include "names/EntryNameEncoding.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryData.h"
#include "zip/LocalHeader.h"

namespace {

// The moment an extracted file or folder is dated with; the access time is left as it is.
// False with errno set: a time is refused where the caller does not own the file (EPERM), and
// on much shared and removable storage of phones.
bool setModificationTime(int fd, std::time_t moment) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = moment;
    return ::futimens(fd, times) == 0;
}

std::string counted(unsigned count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The files and folders of one call whose date could not be set. A date is metadata: they stay
// as written, and one line for the whole call tells of them, naming the first cause.
class KeptDates {
  public:
    void add(bool folder, int cause) {
        ++(folder ? folders_ : files_);
        if (firstCause_ == 0) {
            firstCause_ = cause;
        } else if (cause != firstCause_) {
            severalCauses_ = true;
        }
    }
    // Sends the line, if there is one to send, once.
    void tell(const NoteSink& note) {
        if (files_ + folders_ == 0) {
            return;
        }
        std::string line = files_ == 0 ? std::string() : counted(files_, "file");
        if (folders_ != 0) {
            line += (line.empty() ? "" : " and ") + counted(folders_, "folder");
        }
        line += " kept the time of extraction: " + std::string(std::strerror(firstCause_));
        if (severalCauses_) {
            line += " (the first of several causes)";
        }
        files_ = folders_ = 0;
        note(line);
    }

  private:
    unsigned files_ = 0;
    unsigned folders_ = 0;
    int firstCause_ = 0;
    bool severalCauses_ = false;
};

// The size above which an entry's new file is written unnamed (TempFile::Fresh::Unnamed) and named
// only once it is complete. Measured on the small set (5,000 files of 1 to 16 KiB,
// bench/archive_bench.cpp, MakeUnZip, round-robin runs; docs/performance.md has the commands):
// every new file unnamed and linked cost 12 % and 27 % more than creating it under its
// name in two sets of runs (ext4 journals the unnamed inode's orphan entry and its removal), a
// named sibling renamed 37 % more. Entries up to the whole-entry bound are therefore created under
// their own names: a killed call can leave the one being written partly written, and only that one.
// Larger entries take long enough to write that a kill lands inside one, and a few
// microseconds more are nothing beside their writing. The macro lets a measuring build try
// other bounds (0: every file that has content).
#ifndef VELMORA_UNNAMED_ABOVE_KIB
#define VELMORA_UNNAMED_ABOVE_KIB VELMORA_WHOLE_ENTRY_KIB
#endif
constexpr std::uint64_t kUnnamedAbove = std::uint64_t{VELMORA_UNNAMED_ABOVE_KIB} * 1024;

class Unpacker {
  public:
    // `names` decodes every entry's name; with `selection`, only the entries it chooses are
    // extracted.
    // Encrypted entries are read with `password` where one is given.
    Unpacker(const CentralDirectory& archive, const std::string& destination, const NoteSink& note,
             ArchiveNames& names, EntrySelection* selection, const EntryPassword* password)
        : archive_(archive),
          destination_(destination),
          note_(note),
          names_(names),
          selection_(selection),
          password_(password) {}

    // Hands the files' entries to `parallel`, which writes them on its workers.
    void inParallel(ParallelUnpacking* parallel) { parallel_ = parallel; }

    void extract(const EntryRecord& record) {
        const std::size_t sequence = sequence_++;
        const std::string name = names_.decode(record.stored());
        if (selection_ != nullptr && !selection_->choose(name)) {
            return;
        }
        const std::string refusal = unsupportedEntryReason(record, password_ != nullptr);
        if (!refusal.empty()) {
            note_("Entry \"" + name + "\" refused: " + refusal);
            raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
        }
        if (record.sizesMissing || record.placeMissing) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        DataWindow window;
        if (!locateEntryData(archive_, record, window)) {
            raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
        }
        claimSpan(window.offset, window.length);
        // The policy judges the decoded name: "..\x" of a FAT archive climbs only once its
        // separator is converted, and "C:/x" would be absolute where the archive was made.
        EntryPlace place;
        if (checkEntryName(name) != NameFault::None || !placeEntry(destination_, name, place)) {
            raise(VELMORA_HERE, ArchiveError::UnzOpenOut);
        }
        const std::optional<std::time_t> moment =
            entryModificationTime(record.modified, record.extra);
        const std::string folder = place.folder();
        if (parallel_ != nullptr) {
            parallel_->prepare(sequence, place.relative);
        }
        if (place.leaf().empty()) {
            const int base = destinationFolder(place);
            const bool opened = openFolderBelow(base, place.relative, madeList()).valid();
            tellMade(base);
            if (!opened) {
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
            const int base = destinationFolder(place);
            knownFolder_ = openFolderBelow(base, folder, madeList());
            tellMade(base);
            if (!knownFolder_.valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
            }
            knownFolderName_ = folder;
        }
        const TempFile::Fresh fresh = record.uncompressedSize > kUnnamedAbove
                                          ? TempFile::Fresh::Unnamed
                                          : TempFile::Fresh::UnderItsName;
        if (parallel_ != nullptr) {
            ParallelUnpacking::FileEntry entry;
            entry.folder = FileDescriptor(::fcntl(knownFolder_.get(), F_DUPFD_CLOEXEC, 0));
            if (!entry.folder.valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
            }
            entry.name = name;
            entry.relative = place.relative;
            entry.leaf = place.leaf();
            entry.record = record;
            entry.window = window;
            entry.moment = moment;
            entry.fresh = fresh;
            parallel_->handOut(std::move(entry));
            return;
        }
        const std::unique_ptr<EntrySource> data = openEntry(window, record, buffers_, password_);
        if (!data) {
            raise(VELMORA_HERE, ArchiveError::UnzOpenEntry);
        }
        if (data->fault() != EntryFault::None) {
            raiseDataFault(*data, name);  // the password's check, before the file is made
        }
        // A new file of a large entry shows under its name only once it is complete.
        TempFile output;
        if (!output.open(knownFolder_.get(), place.leaf(), TempFile::Links::Refuse, fresh)) {
            raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
        }
        const unsigned char* piece = nullptr;
        std::size_t length = 0;
        while (data->next(piece, length)) {
            if (!writeAll(output.fd(), piece, length)) {
                raiseWithCause(VELMORA_HERE, ArchiveError::UnzWriteOut);
            }
        }
        if (data->fault() != EntryFault::None) {
            raiseDataFault(*data, name);
        }
        if (moment && !setModificationTime(output.fd(), *moment)) {
            keptDates_.add(false, errno);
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
            if (!setModificationTime(folder.get(), moment)) {
                keptDates_.add(true, errno);
            }
        }
    }

    // The line about the dates that could not be set, whether the call succeeds or not.
    void tellKeptDates() { keptDates_.tell(note_); }
    // A file written by a worker whose date could not be set, in directory order.
    void keepFileDate(int cause) { keptDates_.add(false, cause); }

  private:
    // Where the folders made for an entry are listed while files are in flight.
    std::vector<std::string>* madeList() { return parallel_ != nullptr ? &made_ : nullptr; }
    void tellMade(int base) {
        if (parallel_ != nullptr) {
            parallel_->madeFolders(base, made_);
        }
    }

    // One block of data that several entries point at is written once per entry: a few KiB
    // can stand for terabytes. An entry whose data overlaps an earlier entry's is refused
    // before anything is written for it; honest archives never share data.
    void claimSpan(std::uint64_t start, std::uint64_t length) {
        if (length == 0) {
            return;
        }
        const std::uint64_t end =
            length > ~std::uint64_t{0} - start ? ~std::uint64_t{0} : start + length;
        const auto next = spans_.lower_bound(start);
        if ((next != spans_.end() && next->first < end) ||
            (next != spans_.begin() && std::prev(next)->second > start)) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryInfo);
        }
        spans_.emplace_hint(next, start, end);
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

    const CentralDirectory& archive_;
    const std::string& destination_;
    const NoteSink& note_;
    ArchiveNames& names_;
    EntrySelection* selection_;      // null: every entry
    const EntryPassword* password_;  // null: none given
    FileDescriptor destinationFolder_;
    FileDescriptor knownFolder_;                    // the folder of the last file written
    std::string knownFolderName_;                   // its path below the destination's folder
    std::map<std::uint64_t, std::uint64_t> spans_;  // start -> end in the file of each entry's data
    EntryBuffers buffers_;
    // The folder entries' places below the destination's folder and their times: one short
    // string for each folder entry, the only memory here that grows with the archive.
    std::vector<std::pair<std::string, std::time_t>> folderTimes_;
    KeptDates keptDates_;
    ParallelUnpacking* parallel_ = nullptr;  // null: each file written here, as it comes
    std::size_t sequence_ = 0;               // of the next entry in directory order
    std::vector<std::string> made_;
};

// The request's password for this archive's entries: its UTF-8 bytes, and the same in the page
// the names are read in where the page has its characters and its bytes differ.
EntryPassword passwordFor(const SecretBytes& password, NameEncoding reading) {
    EntryPassword out{SecretBytes(password.data(), password.size()), SecretBytes()};
    if (reading == NameEncoding::Auto || reading == NameEncoding::Raw) {
        return out;
    }
    SecretBytes inPage(password.size());
    const std::string_view utf8(reinterpret_cast<const char*>(password.data()), password.size());
    const std::size_t length = encodeCodePage(utf8, reading, inPage.data());
    if (length != 0 &&
        (length != password.size() || std::memcmp(inPage.data(), password.data(), length) != 0)) {
        out.inNamesPage = SecretBytes(inPage.data(), length);
    }
    return out;
}

}  // namespace

void unpack(const std::string& archivePath, const std::string& destination, NameEncoding encoding,
            const NoteSink& note, const std::optional<std::vector<std::string>>& entries,
            int threads, const SecretBytes* password) {
    CentralDirectory archive;
    if (!openArchive(archive, archivePath)) {
        // An archive without entries: nothing to write, and no name it could hold.
        if (entries && !entries->empty()) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryNotFound, entries->front());
        }
        return;
    }
    // A record that cannot be read ends this first walk: the extraction stops at the same
    // record with its own record, after the entries in front of it.
    ArchiveNames names(encoding);
    if (names.needsSurvey()) {
        forEachReadableEntry(archive,
                             [&](const EntryRecord& record) { names.survey(record.stored()); });
    }
    // A chosen name that the archive does not hold fails the call before anything is written,
    // so the whole directory is read first.
    std::optional<EntrySelection> selection;
    if (entries) {
        selection.emplace(*entries);
        forEachEntry(archive, [&](const EntryRecord& record) {
            selection->choose(names.decode(record.stored()));
        });
        if (const std::string* missing = selection->missing()) {
            raise(VELMORA_HERE, ArchiveError::UnzEntryNotFound, *missing);
        }
    }
    std::optional<EntryPassword> entryPassword;
    if (password != nullptr) {
        entryPassword.emplace(passwordFor(*password, names.reading()));
    }
    const EntryPassword* const entryPasswordOrNull = entryPassword ? &*entryPassword : nullptr;
    Unpacker unpacker(archive, destination, note, names, selection ? &*selection : nullptr,
                      entryPasswordOrNull);
    // Behind the extraction, whose folders it may remove: it goes first.
    std::optional<ParallelUnpacking> parallel;
    if (threads > 1) {
        parallel.emplace(threads, entryPasswordOrNull,
                         [&unpacker](int cause) { unpacker.keepFileDate(cause); });
        unpacker.inParallel(&*parallel);
    }
    try {
        CentralDirectory::Cursor at = archive.begin();
        EntryRecord record;
        while (nextEntry(archive, at, record)) {
            unpacker.extract(record);
        }
        if (parallel) {
            parallel->settleAll();
        }
        unpacker.dateFolders();
    } catch (...) {
        // The files written before the failure stay, and so does what is known of their dates;
        // a file in flight in front of the failure may fail first, and its record then stands.
        try {
            if (parallel) {
                parallel->settleBeforeFailure();
            }
        } catch (...) {
            unpacker.tellKeptDates();
            throw;
        }
        unpacker.tellKeptDates();
        throw;
    }
    unpacker.tellKeptDates();
}
