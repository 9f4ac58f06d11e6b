/*
 * Closes an owned descriptor once, on assignment, destruction or request; an owner that was moved
 * from or closed holds -1.
 */
#include "FileDescriptor.h"

#include <unistd.h>

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileDescriptor::close() {
    return fd_ >= 0 && ::close(std::exchange(fd_, -1)) == 0;
}
