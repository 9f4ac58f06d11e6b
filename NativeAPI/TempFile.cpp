/*
 * Creates files that are unlinked again unless commit() succeeds. A create call first drops
 * whatever the object held, then opens a path with O_EXCL and stores the descriptor, path and
 * target. The caller writes through fd() and ends with commit(), which closes and, where needed,
 * renames. The destructor, move assignment and both create calls share discard() as their cleanup,
 * driven by path_ and committed_.
 */
#include "TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace {

// 0666 lets the process's umask decide, as for any newly created file.
constexpr mode_t kNewFileMode = 0666;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

// Builds a dot-prefixed name in the target's folder from eight base-36 digits, lowest first.
// Target "/a/b.zip" with salt 37 gives the digits 1, 1 and six zeros, so
// "/a/.b.zip.11000000.part".
std::string siblingName(const std::string& target, unsigned long salt) {
    const std::string::size_type slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += digits[salt % 36];
        salt /= 36;
    }
    return folder + "." + base + "." + suffix + ".part";
}

}  // namespace

// The source is marked committed because a moved-from string need not be empty; its destructor
// then cannot unlink the file that now belongs here.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      fd_(std::move(other.fd_)),
      committed_(std::exchange(other.committed_, true)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        fd_ = std::move(other.fd_);
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() noexcept {
    fd_ = FileDescriptor();
    if (!committed_ && !path_.empty()) {
        ::unlink(path_.c_str());
    }
    path_.clear();
    committed_ = false;
}

bool TempFile::createBeside(const std::string& target) {
    discard();
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = siblingName(target, static_cast<unsigned long>(generator()));
        FileDescriptor fd(::open(candidate.c_str(), kCreateFlags, kNewFileMode));
        if (fd.valid()) {
            fd_ = std::move(fd);
            path_ = std::move(candidate);
            target_ = target;
            return true;
        }
        // Only a name collision is worth another salt; any other error ends the loop with errno as
        // open left it.
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool TempFile::createFor(const std::string& target) {
    discard();
    FileDescriptor fd(::open(target.c_str(), kCreateFlags, kNewFileMode));
    if (fd.valid()) {
        fd_ = std::move(fd);
        path_ = target;
        target_ = target;
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    return createBeside(target);
}

bool TempFile::close() {
    return !fd_.valid() || fd_.close();
}

bool TempFile::commit() {
    if (path_.empty() || !close()) {
        return false;
    }
    // After a failed rename committed_ stays false, so discard() still removes the file beside the
    // target.
    if (path_ != target_ && std::rename(path_.c_str(), target_.c_str()) != 0) {
        return false;
    }
    committed_ = true;
    return true;
}
