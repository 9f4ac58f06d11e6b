/*
 * Loops around the system calls until the whole length is moved, the file ends or an error stops
 * them. The plain versions advance the descriptor's own position; the At versions pass an explicit
 * offset with each call and first check that the whole range fits off_t. Reads report the end of
 * the file as a short count, which readExactlyAt turns into a failure.
 */
#include "PosixIo.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace {

bool fitsOffset(std::uint64_t offset, std::size_t length) {
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Subtracting from the limit avoids a sum that could wrap. With a 32-bit off_t the limit is
    // 2,147,483,647: at offset 2,147,483,640 there are 7 bytes left, so a length of 8 is refused.
    if (offset > kLargest || length > kLargest - offset) {
        errno = EOVERFLOW;
        return false;
    }
    return true;
}

}  // namespace

ssize_t readFully(int fd, unsigned char* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, out + done, length - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        // A short read moves the start of the next one: with 10 bytes wanted and 4 received, the
        // next call asks for 6 at out + 4.
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t readFullyAt(int fd, unsigned char* out, std::size_t length, std::uint64_t offset) {
    if (!fitsOffset(offset, length)) {
        return -1;
    }
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool readExactlyAt(int fd, unsigned char* out, std::size_t length, std::uint64_t offset) {
    const ssize_t got = readFullyAt(fd, out, length, offset);
    // A short read is no error to the system and sets no errno, so EIO is supplied here; a real
    // failure keeps its own.
    if (got >= 0 && static_cast<std::size_t>(got) != length) {
        errno = EIO;
    }
    return got >= 0 && static_cast<std::size_t>(got) == length;
}

bool writeAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 makes no progress and would repeat forever, so it ends the loop
        // as a failure.
        if (written <= 0) {
            errno = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeAllAt(int fd, const unsigned char* data, std::size_t length, std::uint64_t offset) {
    if (!fitsOffset(offset, length)) {
        return false;
    }
    while (length > 0) {
        const ssize_t written = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
        // pwrite leaves the file position alone, so the offset has to move along with the data.
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}
