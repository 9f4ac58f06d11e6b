/*
 * Creates missing folders in two ways: makeFolders calls mkdir on ever longer prefixes of one
 * path, while openFolderBelow goes down part by part, each step relative to the descriptor of the
 * folder before. Both create first and take EEXIST as a folder that may already be there, which
 * they then verify.
 */
#include "Folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace {

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool makeFolders(const std::string& path) {
    // Starting at index 1 skips a leading slash: "/a/b" gives "/a", then "/a/b" when no slash is
    // left and substr takes the whole path.
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), 0777) != 0) {
            const int cause = errno;
            if (cause != EEXIST || !isFolder(folder)) {
                errno = cause == EEXIST ? ENOTDIR : cause;
                return false;
            }
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

FileDescriptor openFolderBelow(int base, const std::string& relative,
                               std::vector<std::string>* made) {
    FileDescriptor current;
    std::string::size_type start = 0;
    while (start < relative.size()) {
        std::string::size_type end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        const int at = current.valid() ? current.get() : base;
        if (::mkdirat(at, part.c_str(), 0777) == 0) {
            if (made != nullptr) {
                made->push_back(relative.substr(0, end));
            }
        } else if (errno != EEXIST) {
            return FileDescriptor();
        }
        // EEXIST above can also mean a file or a link, so this open decides whether the part is a
        // real folder.
        FileDescriptor next(
            ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            return FileDescriptor();
        }
        // The assignment closes the parent, which had to stay open until its child was opened
        // through it.
        current = std::move(next);
    }
    if (!current.valid()) {
        current = FileDescriptor(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return current;
}
