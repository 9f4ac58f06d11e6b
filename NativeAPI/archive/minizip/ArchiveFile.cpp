// minizip's file functions over a descriptor with buffering of our own.
//
// The writer goes back after every entry to complete its local header (CRC-32 and sizes); a
// stdio stream flushes at each such seek. Here writes gather in one buffer, and a seek inside
// what is buffered only moves the position, so small entries cost no system call of their own.

#include "ArchiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "io/FileDescriptor.h"
#include "io/IoBuffer.h"
#include "io/PosixIo.h"

namespace {

class ArchiveFile {
  public:
    explicit ArchiveFile(FileDescriptor fd) : fd_(std::move(fd)) {}
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Only a regular file is written: a FIFO or a device would block or never end.
    bool start() {
        struct stat status {};
        if (::fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return false;
        }
        end_ = static_cast<ZPOS64_T>(status.st_size);
        return true;
    }

    uLong write(const unsigned char* in, uLong size) {
        if (pending_.tryGet() == nullptr) {
            error_ = ENOMEM;
            return 0;
        }
        uLong done = 0;
        while (done < size) {
            const bool inside = pendingLength_ != 0 && position_ >= pendingStart_ &&
                                position_ <= pendingStart_ + pendingLength_;
            if (!inside) {
                if (pendingLength_ != 0 && !flush()) {
                    return done;
                }
                pendingStart_ = position_;
            }
            const auto offset = static_cast<std::size_t>(position_ - pendingStart_);
            if (offset == kArchiveBufferSize) {
                if (!flush()) {
                    return done;
                }
                continue;
            }
            const std::size_t take =
                std::min<std::size_t>(kArchiveBufferSize - offset, size - done);
            std::memcpy(pending_.tryGet() + offset, in + done, take);
            pendingLength_ = std::max(pendingLength_, offset + take);
            done += static_cast<uLong>(take);
            position_ += take;
            end_ = std::max(end_, position_);
        }
        return done;
    }

    ZPOS64_T tell() const { return position_; }

    long seek(ZPOS64_T offset, int origin) {
        ZPOS64_T base = 0;
        switch (origin) {
            case ZLIB_FILEFUNC_SEEK_SET:
                break;
            case ZLIB_FILEFUNC_SEEK_CUR:
                base = position_;
                break;
            case ZLIB_FILEFUNC_SEEK_END:
                base = end_;
                break;
            default:
                return -1;
        }
        // minizip passes backward moves from the end or the current place as wrapped-around
        // unsigned offsets, as fseeko's signed offset would take them.
        const ZPOS64_T target = base + offset;
        if (static_cast<off_t>(target) < 0) {
            error_ = EINVAL;
            return -1;
        }
        position_ = target;
        return 0;
    }

    // Writes what is pending and closes the descriptor; false when either failed.
    bool close() {
        const bool flushed = pendingLength_ == 0 || flush();
        const bool closed = fd_.close();
        return flushed && closed && error_ == 0;
    }

    int error() const { return error_; }

  private:
    bool flush() {
        if (!writeAllAt(fd_.get(), pending_.tryGet(), pendingLength_, pendingStart_)) {
            error_ = errno;
            return false;
        }
        pendingStart_ += pendingLength_;
        pendingLength_ = 0;
        return true;
    }

    FileDescriptor fd_;
    int error_ = 0;
    ZPOS64_T position_ = 0;
    ZPOS64_T end_ = 0;  // the file's size, what is pending included
    IoBuffer pending_;
    ZPOS64_T pendingStart_ = 0;
    std::size_t pendingLength_ = 0;
};

ArchiveFile* file(voidpf handle) {
    return static_cast<ArchiveFile*>(handle);
}

voidpf ZCALLBACK openFile(voidpf, const void* filename, int mode) {
    int flags = 0;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
        flags = O_RDWR;
    } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;  // as stdio's "wb": a new archive is not read
    } else {
        return nullptr;
    }
    if (filename == nullptr) {
        return nullptr;
    }
    // Non-blocking, so that opening a FIFO returns at once (for start() to refuse) instead of
    // waiting for a writer that may never come; on a regular file the flag changes nothing.
    FileDescriptor fd(
        ::open(static_cast<const char*>(filename), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return nullptr;
    }
    // The allocation comes before the argument is moved: when it fails, `fd` still closes.
    std::unique_ptr<ArchiveFile> result(new (std::nothrow) ArchiveFile(std::move(fd)));
    if (!result) {
        return nullptr;
    }
    if (!result->start()) {
        return nullptr;
    }
    return result.release();
}

// The writer never reads back what it wrote.
uLong ZCALLBACK readFile(voidpf, voidpf, void*, uLong) {
    return 0;
}

uLong ZCALLBACK writeFile(voidpf, voidpf handle, const void* buffer, uLong size) {
    return file(handle)->write(static_cast<const unsigned char*>(buffer), size);
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf handle) {
    return file(handle)->tell();
}

long ZCALLBACK seekFile(voidpf, voidpf handle, ZPOS64_T offset, int origin) {
    return file(handle)->seek(offset, origin);
}

int ZCALLBACK closeFile(voidpf, voidpf handle) {
    std::unique_ptr<ArchiveFile> owned(file(handle));
    return owned->close() ? 0 : EOF;
}

int ZCALLBACK fileError(voidpf, voidpf handle) {
    return file(handle)->error();
}

}  // namespace

zlib_filefunc64_def bufferedFileFunctions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openFile;
    functions.zread_file = readFile;
    functions.zwrite_file = writeFile;
    functions.ztell64_file = tellFile;
    functions.zseek64_file = seekFile;
    functions.zclose_file = closeFile;
    functions.zerror_file = fileError;
    return functions;
}
