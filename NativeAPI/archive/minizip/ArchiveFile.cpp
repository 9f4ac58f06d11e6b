// minizip's file functions over a descriptor with buffering of our own.
//
// The reader jumps between the central directory and the entries' data for every entry; a
// stdio stream drops its buffer at each jump and refills all of it, so one large buffer made
// every small entry cost two large reads. Here two read windows are kept, each refilled only
// when a read falls outside both, so the central directory and the data each stream through
// one of them.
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

#include "format/ZipFormat.h"
#include "io/FileDescriptor.h"
#include "io/IoBuffer.h"
#include "io/PosixIo.h"

namespace {

class ArchiveFile {
  public:
    ArchiveFile(FileDescriptor fd, bool writable) : fd_(std::move(fd)), writable_(writable) {}
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Learns the file's size; the buffers come with the first read or write. Only a regular
    // file is an archive: a FIFO or a device would block a read or never end. An archive being
    // read ends, for minizip, right behind the end record found here, wherever its comment
    // would have put the record beyond minizip's own search.
    bool start() {
        struct stat status {};
        if (::fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return false;
        }
        end_ = static_cast<ZPOS64_T>(status.st_size);
        if (!writable_) {
            EndRecords records;
            try {
                if (locateEndRecords(fd_.get(), end_, records)) {
                    start_ = records.archiveStart;
                    end_ = records.endRecordOffset + kEndRecordSize - start_;
                }
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        return true;
    }

    uLong read(unsigned char* out, uLong size) {
        if (pendingLength_ != 0 && !flush()) {
            return 0;
        }
        if (windows_[0].data.tryGet() == nullptr || windows_[1].data.tryGet() == nullptr) {
            error_ = ENOMEM;
            return 0;
        }
        uLong done = 0;
        while (done < size) {
            Window* window = windowAt(position_);
            if (window == nullptr) {
                window = oldestWindow();
                if (!fill(*window, position_)) {
                    break;
                }
            }
            window->used = ++clock_;
            const auto offset = static_cast<std::size_t>(position_ - window->start);
            const std::size_t take = std::min<std::size_t>(window->length - offset, size - done);
            std::memcpy(out + done, window->data.tryGet() + offset, take);
            done += static_cast<uLong>(take);
            position_ += take;
        }
        return done;
    }

    uLong write(const unsigned char* in, uLong size) {
        if (!writable_) {
            error_ = EBADF;
            return 0;
        }
        if (pending_.tryGet() == nullptr) {
            error_ = ENOMEM;
            return 0;
        }
        for (Window& window : windows_) {
            window.length = 0;  // what they held may be overwritten now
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
    int fd() const { return fd_.get(); }
    ZPOS64_T archiveStart() const { return start_; }

  private:
    struct Window {
        IoBuffer data;
        ZPOS64_T start = 0;
        std::size_t length = 0;
        unsigned long used = 0;
    };

    Window* windowAt(ZPOS64_T position) {
        for (Window& window : windows_) {
            if (position >= window.start && position < window.start + window.length) {
                return &window;
            }
        }
        return nullptr;
    }

    Window* oldestWindow() {
        return windows_[0].used <= windows_[1].used ? &windows_[0] : &windows_[1];
    }

    // False at the end of the file or on an error (kept for the error function).
    bool fill(Window& window, ZPOS64_T position) {
        window.length = 0;
        if (position >= end_) {
            return false;
        }
        const auto want =
            static_cast<std::size_t>(std::min<ZPOS64_T>(end_ - position, kArchiveBufferSize));
        const ssize_t got = readFullyAt(fd_.get(), window.data.tryGet(), want, start_ + position);
        if (got < 0) {
            error_ = errno;
            return false;
        }
        window.start = position;
        window.length = static_cast<std::size_t>(got);
        return got > 0;
    }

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
    bool writable_;
    int error_ = 0;
    ZPOS64_T position_ = 0;
    // Where the archive starts in the file being read: minizip's offset 0.
    ZPOS64_T start_ = 0;
    // The file's size including what is pending; when reading, where the end record ends.
    ZPOS64_T end_ = 0;
    Window windows_[2];
    unsigned long clock_ = 0;
    IoBuffer pending_;
    ZPOS64_T pendingStart_ = 0;
    std::size_t pendingLength_ = 0;
};

ArchiveFile* file(voidpf handle) {
    return static_cast<ArchiveFile*>(handle);
}

voidpf ZCALLBACK openFile(voidpf opaque, const void* filename, int mode) {
    int flags = 0;
    bool writable = true;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        flags = O_RDONLY;
        writable = false;
    } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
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
    std::unique_ptr<ArchiveFile> result(new (std::nothrow) ArchiveFile(std::move(fd), writable));
    if (!result) {
        return nullptr;
    }
    if (!result->start()) {
        return nullptr;
    }
    if (opaque != nullptr) {
        static_cast<OpenedArchiveFile*>(opaque)->descriptor = result->fd();
        static_cast<OpenedArchiveFile*>(opaque)->start = result->archiveStart();
    }
    return result.release();
}

uLong ZCALLBACK readFile(voidpf, voidpf handle, void* buffer, uLong size) {
    return file(handle)->read(static_cast<unsigned char*>(buffer), size);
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

int ZCALLBACK closeFile(voidpf opaque, voidpf handle) {
    if (opaque != nullptr) {
        static_cast<OpenedArchiveFile*>(opaque)->descriptor = -1;
    }
    std::unique_ptr<ArchiveFile> owned(file(handle));
    return owned->close() ? 0 : EOF;
}

int ZCALLBACK fileError(voidpf, voidpf handle) {
    return file(handle)->error();
}

}  // namespace

zlib_filefunc64_def bufferedFileFunctions(OpenedArchiveFile* opened) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openFile;
    functions.zread_file = readFile;
    functions.zwrite_file = writeFile;
    functions.ztell64_file = tellFile;
    functions.zseek64_file = seekFile;
    functions.zclose_file = closeFile;
    functions.zerror_file = fileError;
    functions.opaque = opened;
    return functions;
}

int bufferedFileDescriptor(read_file_func read, voidpf stream) {
    return read == readFile && stream != nullptr ? file(stream)->fd() : -1;
}

ZPOS64_T bufferedFileStart(read_file_func read, voidpf stream) {
    return read == readFile && stream != nullptr ? file(stream)->archiveStart() : 0;
}
