/*
 * Writes a new file out of sight and gives it its name only at commit(). open() first makes sure
 * that the name is free, then tries an unnamed file and falls back to a sibling; from there
 * unnamed_ or a filled sibling_ tells close(), commit() and discard() which kind they handle.
 * Content goes through fd(), and whatever was not committed disappears with discard(), which the
 * destructor and the next open() both run.
 */
#include "NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "SiblingName.h"

namespace {

// 0666 lets the process's umask decide, as for any newly created file.
constexpr mode_t kNewFileMode = 0666;

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

NewFile::~NewFile() {
    discard();
}

// Returns the object to its unopened state. An uncommitted unnamed file needs no unlink: closing
// fd_ and held_ drops its last references.
void NewFile::discard() noexcept {
    fd_ = FileDescriptor();
    held_ = FileDescriptor();
    if (!sibling_.empty() && !committed_) {
        // The name may have been taken over by another writer since; only our file goes.
        struct stat status {};
        if (::fstatat(folder_, sibling_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_dev == device_ && status.st_ino == inode_) {
            ::unlinkat(folder_, sibling_.c_str(), 0);
        }
    }
    sibling_.clear();
    unnamed_ = false;
    committed_ = false;
}

bool NewFile::open(int folder, const std::string& name) {
    discard();
    folder_ = folder;
    name_ = name;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) {
        return false;
    }
    switch (openUnnamed()) {
        case Unnamed::Opened:
            return true;
        case Unnamed::Failed:
            return false;
        case Unnamed::Unavailable:
            return openSibling();
    }
    return false;
}

NewFile::Unnamed NewFile::openUnnamed() {
    const std::string folderName = folderPart(name_);
    FileDescriptor fd(::openat(folder_, folderName.empty() ? "." : folderName.c_str(),
                               O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
    if (!fd.valid()) {
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Unnamed::Unavailable
                                                                         : Unnamed::Failed;
    }
    // commit() can link the file only through this path, so its absence must show now, before
    // content is written. Returning closes fd, which frees the unnamed file.
    if (::access(procPath(fd.get()).c_str(), F_OK) != 0) {
        return Unnamed::Unavailable;
    }
    fd_ = std::move(fd);
    unnamed_ = true;
    return Unnamed::Opened;
}

bool NewFile::openSibling() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int tries = 0; tries < 64; ++tries) {
        const std::string name = siblingName(name_, static_cast<unsigned long>(generator()));
        FileDescriptor fd(::openat(folder_, name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   kNewFileMode));
        if (!fd.valid()) {
            // A taken name only costs one of the 64 tries, each with a fresh salt; any other error
            // would come back with every name, so it ends the search.
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        struct stat status {};
        // Without the device and inode discard() could not recognise the file later, so it is
        // removed at once, with errno kept from being overwritten by unlinkat.
        if (::fstat(fd.get(), &status) != 0) {
            const int cause = errno;
            ::unlinkat(folder_, name.c_str(), 0);
            errno = cause;
            return false;
        }
        fd_ = std::move(fd);
        sibling_ = name;
        device_ = status.st_dev;
        inode_ = status.st_ino;
        return true;
    }
    return false;
}

bool NewFile::close() {
    if (!fd_.valid()) {
        return true;
    }
    if (unnamed_ && !held_.valid()) {
        // Closing the last descriptor of an unnamed file would free it.
        held_ = FileDescriptor(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!held_.valid()) {
            return false;
        }
    }
    return fd_.close();
}

bool NewFile::commit() {
    // Closing comes before naming, so a write error that shows only at the close leaves the name
    // untouched. After an earlier successful close() this call just returns true.
    if ((!unnamed_ && sibling_.empty()) || !close()) {
        return false;
    }
    if (unnamed_) {
        // AT_SYMLINK_FOLLOW makes linkat go through the /proc link to the file behind it; without
        // the flag it would try to link the /proc entry itself.
        if (::linkat(AT_FDCWD, procPath(held_.get()).c_str(), folder_, name_.c_str(),
                     AT_SYMLINK_FOLLOW) != 0) {
            return false;
        }
        held_ = FileDescriptor();
    } else if (::renameat(folder_, sibling_.c_str(), folder_, name_.c_str()) != 0) {
        return false;
    }
    committed_ = true;
    return true;
}
