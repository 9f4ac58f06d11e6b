#include "TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

namespace {

// 0666 lets the process's umask decide, as for any newly created file.
constexpr mode_t kNewFileMode = 0666;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// As the kernel's own limit on links followed in one path.
constexpr int kMostLinks = 40;

// The folder part of `name`, with its final "/"; empty for a name without one.
std::string folderPart(const std::string& name) {
    const std::string::size_type slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The name of a temporary file beside `target`, from `salt`: ".velmora-" and 8 letters or digits
// and ".part". Of fixed length, so that a target whose own name is as long as the file system
// allows still gets a sibling; this is also what a killed process can leave behind.
std::string siblingName(const std::string& target, unsigned long salt) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = folderPart(target) + ".velmora-";
    for (int i = 0; i < 8; ++i) {
        name += digits[salt % 36];
        salt /= 36;
    }
    return name + ".part";
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The file that a chain of symbolic links at `name` ends in (`name` itself when it is no link),
// whether that file exists or not. False with errno ELOOP for a chain without end.
bool resolveLinks(int folder, std::string& name) {
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(status.st_mode)) {
            return true;
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(folder, name.c_str(), &target[0], target.size());
        if (length < 0) {
            return true;  // gone meanwhile: the open that follows tells what is there now
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            continue;  // the link grew since it was measured: measure it again
        }
        target.resize(static_cast<std::size_t>(length));
        name = !target.empty() && target.front() == '/' ? target : folderPart(name) + target;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(other.folder_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      fd_(std::move(other.fd_)),
      device_(other.device_),
      inode_(other.inode_),
      created_(std::exchange(other.created_, false)),
      unnamed_(std::exchange(other.unnamed_, false)),
      held_(std::move(other.held_)),
      committed_(other.committed_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = other.folder_;
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        fd_ = std::move(other.fd_);
        device_ = other.device_;
        inode_ = other.inode_;
        created_ = std::exchange(other.created_, false);
        unnamed_ = std::exchange(other.unnamed_, false);
        held_ = std::move(other.held_);
        committed_ = other.committed_;
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() noexcept {
    fd_ = FileDescriptor();
    held_ = FileDescriptor();
    if (created_ && !committed_) {
        // The name may have been taken over by another writer since; only our file goes.
        struct stat status {};
        if (::fstatat(folder_, path_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_dev == device_ && status.st_ino == inode_) {
            ::unlinkat(folder_, path_.c_str(), 0);
        }
    }
    path_.clear();
    target_.clear();
    created_ = false;
    unnamed_ = false;
    committed_ = false;
}

bool TempFile::createExclusive(const std::string& name) {
    FileDescriptor fd(::openat(folder_, name.c_str(), kCreateFlags, kNewFileMode));
    if (!fd.valid()) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        const int cause = errno;
        ::unlinkat(folder_, name.c_str(), 0);
        errno = cause;
        return false;
    }
    fd_ = std::move(fd);
    path_ = name;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    created_ = true;
    return true;
}

bool TempFile::createBeside() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int tries = 0; tries < 64; ++tries) {
        if (createExclusive(siblingName(target_, static_cast<unsigned long>(generator())))) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

TempFile::Unnamed TempFile::createUnnamed() {
    const std::string folder = folderPart(target_);
    FileDescriptor fd(::openat(folder_, folder.empty() ? "." : folder.c_str(),
                               O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
    if (!fd.valid()) {
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Unnamed::Unavailable
                                                                         : Unnamed::Failed;
    }
    // Without /proc the file could never be named.
    if (::access(procPath(fd.get()).c_str(), F_OK) != 0) {
        return Unnamed::Unavailable;
    }
    fd_ = std::move(fd);
    unnamed_ = true;
    return Unnamed::Opened;
}

bool TempFile::open(int folder, const std::string& name, Links links, Fresh fresh) {
    discard();
    folder_ = folder;
    target_ = name;
    if (links == Links::Follow && !resolveLinks(folder, target_)) {
        return false;
    }
    const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    // Most targets are new: creating one under its name comes first. A name that goes away
    // between the creation and the probe is created again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fresh == Fresh::UnderItsName) {
            if (createExclusive(target_)) {
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        // Non-blocking, so that a FIFO cannot hang the call; opening for writing is what tells
        // whether this process may write the target.
        FileDescriptor existing(
            ::openat(folder, target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | noFollow));
        if (!existing.valid()) {
            if (errno != ENOENT) {
                return false;
            }
            if (fresh == Fresh::Unnamed) {
                switch (createUnnamed()) {
                    case Unnamed::Opened:
                        return true;
                    case Unnamed::Failed:
                        return false;  // a missing folder fails here
                    case Unnamed::Unavailable:
                        return createBeside();
                }
            }
            if (fresh != Fresh::UnderItsName) {
                return createBeside();  // a missing folder fails here too
            }
            continue;
        }
        struct stat status {};
        if (::fstat(existing.get(), &status) != 0) {
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            errno = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
            return false;
        }
        if (createBeside()) {
            if (::fchmod(fd_.get(), status.st_mode & 07777) != 0) {
                discard();
                return false;
            }
            return true;
        }
        if (errno != EACCES && errno != EPERM) {
            return false;
        }
        // The folder takes no new file, but the target may be written: in place.
        if (::ftruncate(existing.get(), 0) != 0) {
            return false;
        }
        fd_ = std::move(existing);
        path_ = target_;
        return true;
    }
    return false;
}

bool TempFile::close() {
    if (!fd_.valid()) {
        return true;
    }
    if (unnamed_ && !held_.valid()) {
        held_ = FileDescriptor(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!held_.valid()) {
            return false;
        }
    }
    return fd_.close();
}

bool TempFile::commit() {
    if ((path_.empty() && !unnamed_) || !close()) {
        return false;
    }
    if (unnamed_) {
        if (::linkat(AT_FDCWD, procPath(held_.get()).c_str(), folder_, target_.c_str(),
                     AT_SYMLINK_FOLLOW) != 0) {
            return false;
        }
        held_ = FileDescriptor();
    } else if (path_ != target_ &&
               ::renameat(folder_, path_.c_str(), folder_, target_.c_str()) != 0) {
        return false;
    }
    committed_ = true;
    return true;
}
