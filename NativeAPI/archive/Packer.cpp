#include "Packer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>

#include "ArchiveRecord.h"
#include "DuplicateNames.h"
#include "EntryPath.h"
#include "EntryWriter.h"
#include "io/FileDescriptor.h"
#include "io/TempFile.h"
#include "minizip/ZipHandles.h"
#include "minizip11/EndRecords.h"
#include "minizip11/MadeBy.h"

namespace {

struct DirectoryCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// The names in the open folder `folder` (at `path`, for the record), "." and ".." left out, sorted
// by their bytes. The stream reads from a descriptor of its own, so `folder` stays usable for
// opening what the listing names while no stream buffer is held.
std::vector<std::string> sortedListing(int folder, const std::string& path) {
    FileDescriptor copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copy.valid()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
    }
    DirectoryStream stream(::fdopendir(copy.get()));
    if (!stream) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
    }
    static_cast<void>(copy.release());
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* const found = ::readdir(stream.get());
        if (found == nullptr) {
            break;
        }
        const std::string name = found->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    if (errno != 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
    }
    std::sort(names.begin(), names.end());  // char_traits<char> compares bytes as unsigned
    return names;
}

// The prefix of a folder's entries when the caller gave no name: its path's last part, trailing
// "/" ignored. "/", "." and ".." give none (their entries are named by the path below the
// folder), so no entry leaves the destination it is extracted to.
std::string folderNameOf(const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::string last = entryNameOf(trimmed);
    return last == "." || last == ".." ? std::string() : last;
}

// The path of something below the folder at `folder`, for records and log lines.
std::string pathBelow(const std::string& folder, const std::string& below) {
    return folder.empty() || folder.back() == '/' ? folder + below : folder + "/" + below;
}

// A folder being walked: its listing, and where the walk stands in it.
struct FolderLevel {
    FileDescriptor folder;
    std::vector<std::string> children;
    std::size_t next;
    std::string::size_type belowLength;  // the length of its path below the packed folder
};

class Packer {
  public:
    Packer(zipFile archive, const PackOptions& options, const NoteSink& note)
        : writer_(archive, options.level), duplicates_(note) {}

    void add(const PackSource& source) {
        const std::string& path = source.path;
        FileDescriptor input(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!input.valid()) {
            raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
        }
        struct stat status {};
        if (::fstat(input.get(), &status) != 0) {
            raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
        }
        if (S_ISDIR(status.st_mode)) {
            addFolder(source, std::move(input), status);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            raise(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
        }
        // The archive itself, reached by a name that pack() could not know (a temporary file's
        // name, one made meanwhile), would be read while it grows.
        if (isLeftOut(status)) {
            raise(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
        }
        addFile(path, source.name.empty() ? entryNameOf(path) : source.name, input, status);
    }

    // Tells how many duplicates went untold.
    void finish() { duplicates_.finish(); }

    ZPOS64_T entries() const { return writer_.entries(); }
    // Whether an entry was started with the 64-bit extension.
    bool wide() const { return writer_.wide(); }

    // A file that a folder's walk leaves out wherever it meets it, and that is refused as a
    // listed item: the archive being written (and the one it replaces), which would otherwise
    // be read while it grows.
    void leaveOut(const struct stat& file) { leftOut_.emplace_back(file.st_dev, file.st_ino); }

  private:
    // Depth first, each folder's entry before what it holds; one open folder and one listing
    // for each level of the walk, never a list of the whole tree.
    void addFolder(const PackSource& source, FileDescriptor top, const struct stat& topStatus) {
        std::string prefix = source.name.empty() ? folderNameOf(source.path) : source.name;
        if (!prefix.empty()) {
            prefix += '/';
            addFolderEntry(prefix, source.path, topStatus);
        }
        std::string below;  // the path below the packed folder, each part ending with "/"
        std::vector<FolderLevel> levels;
        std::vector<std::string> listing = sortedListing(top.get(), source.path);
        levels.push_back(FolderLevel{std::move(top), std::move(listing), 0, 0});
        while (!levels.empty()) {
            FolderLevel& level = levels.back();
            if (level.next == level.children.size()) {
                levels.pop_back();
                below.resize(levels.empty() ? 0 : levels.back().belowLength);
                continue;
            }
            const std::string& child = level.children[level.next++];
            const int folder = level.folder.get();
            const std::string childBelow = below + child;
            const std::string path = pathBelow(source.path, childBelow);
            struct stat status {};
            if (::fstatat(folder, child.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
            }
            int noFollow = O_NOFOLLOW;
            if (S_ISLNK(status.st_mode)) {
                if (::fstatat(folder, child.c_str(), &status, 0) != 0) {
                    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
                        continue;  // a link to nothing
                    }
                    raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
                }
                if (!S_ISREG(status.st_mode)) {
                    continue;  // a link to a folder could lead back up the tree
                }
                noFollow = 0;
            } else if (S_ISDIR(status.st_mode)) {
                FileDescriptor opened(::openat(folder, child.c_str(),
                                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!opened.valid()) {
                    raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
                }
                addFolderEntry(prefix + childBelow + "/", path, status);
                std::vector<std::string> children = sortedListing(opened.get(), path);
                below = childBelow + "/";
                levels.push_back(
                    FolderLevel{std::move(opened), std::move(children), 0, below.size()});
                continue;
            }
            if (!S_ISREG(status.st_mode)) {
                continue;  // a FIFO, a socket or a device
            }
            if (isLeftOut(status)) {
                continue;
            }
            FileDescriptor input(
                ::openat(folder, child.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow));
            if (!input.valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
            }
            if (::fstat(input.get(), &status) != 0) {
                raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
            }
            if (!S_ISREG(status.st_mode)) {
                raise(VELMORA_HERE, ArchiveError::ZipOpenFile, path);  // replaced meanwhile
            }
            addFile(path, prefix + childBelow, input, status);
        }
    }

    void addFolderEntry(const std::string& name, const std::string& path,
                        const struct stat& status) {
        duplicates_.check(name, path);
        writer_.writeFolder(name, status);
    }

    void addFile(const std::string& path, const std::string& name, const FileDescriptor& input,
                 const struct stat& status) {
        duplicates_.check(name, path);
        writer_.writeFile(path, name, input, status);
    }

    bool isLeftOut(const struct stat& file) const {
        return std::find(leftOut_.begin(), leftOut_.end(),
                         std::make_pair(file.st_dev, file.st_ino)) != leftOut_.end();
    }

    EntryWriter writer_;
    DuplicateNames duplicates_;
    std::vector<std::pair<dev_t, ino_t>> leftOut_;
};

}  // namespace

void pack(const std::string& archivePath, const std::vector<PackSource>& sources,
          const PackOptions& options, const NoteSink& note) {
    // An existing archive that may not be written fails as it always did, although the new
    // archive mostly replaces it by a rename.
    struct stat replaced {};
    const bool replacing = ::stat(archivePath.c_str(), &replaced) == 0;
    // The archive listed as an item is refused while its old content is still whole: opening
    // the way to it empties it where it is rewritten in place.
    if (replacing && S_ISREG(replaced.st_mode)) {
        for (const PackSource& source : sources) {
            struct stat listed {};
            if (::stat(source.path.c_str(), &listed) == 0 && listed.st_dev == replaced.st_dev &&
                listed.st_ino == replaced.st_ino) {
                raise(VELMORA_HERE, ArchiveError::ZipOpenFile, source.path);
            }
        }
    }
    // A new archive too is written beside its name, so that a killed call leaves nothing there.
    TempFile temporary;
    if (!temporary.open(AT_FDCWD, archivePath, TempFile::Links::Follow, TempFile::Fresh::Beside)) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    if (!temporary.close()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    ZipWriter writer;
    if (!writer.create(temporary.path().c_str())) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    Packer packer(writer.get(), options, note);
    struct stat written {};
    if (::stat(temporary.path().c_str(), &written) != 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    packer.leaveOut(written);
    if (replacing) {
        packer.leaveOut(replaced);
    }
    for (const PackSource& source : sources) {
        packer.add(source);
    }
    packer.finish();
    if (!writer.close() || !completeEndRecords(temporary.path(), packer.entries())) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    // Entries with 64-bit sizes, and any entry whose local header lies past 4 GiB, lost their
    // host system to minizip.
    struct stat finished {};
    if (::stat(temporary.path().c_str(), &finished) != 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    if ((packer.wide() || static_cast<ZPOS64_T>(finished.st_size) >= kZip64Limit) &&
        !restoreHostSystem(temporary.path(), kUnixHost)) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    if (!temporary.commit()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
}
