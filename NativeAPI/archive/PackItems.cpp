#include "PackItems.h"

// Before minizip's headers (through EntryWriter.h), which switch the file functions declared
// after them to their 64-bit names (open64, readdir64): the walk calls the plain ones, which the
// file-system fault tests stand in for.
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>

#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "EntrySink.h"
#include "EntryWriter.h"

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

}  // namespace

void PackItems::add(const PackSource& source) {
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

// Depth first, each folder's entry before what it holds; one open folder and one listing for
// each level of the walk, never a list of the whole tree.
void PackItems::addFolder(const PackSource& source, FileDescriptor top,
                          const struct stat& topStatus) {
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
            FileDescriptor opened(
                ::openat(folder, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!opened.valid()) {
                raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
            }
            addFolderEntry(prefix + childBelow + "/", path, status);
            std::vector<std::string> children = sortedListing(opened.get(), path);
            below = childBelow + "/";
            levels.push_back(FolderLevel{std::move(opened), std::move(children), 0, below.size()});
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

void PackItems::addFolderEntry(const std::string& name, const std::string& path,
                               const struct stat& status) {
    duplicates_.check(name, path);
    writer_.writeFolder(name, status);
}

void PackItems::addFile(const std::string& path, const std::string& name,
                        const FileDescriptor& input, const struct stat& status) {
    duplicates_.check(name, path);
    writer_.writeFile(path, name, input, status);
}

bool PackItems::isLeftOut(const struct stat& file) const {
    return std::find(leftOut_.begin(), leftOut_.end(), std::make_pair(file.st_dev, file.st_ino)) !=
           leftOut_.end();
}
