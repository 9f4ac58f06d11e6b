/*
 * Gives minizip a set of stdio file functions with a kArchiveBufferSize buffer per file, and wraps
 * descriptors, archives, open entries and a deflate state in owning objects. ZipWriter and
 * ZipReader open archives through the same function table, so minizip's reads, writes and seeks
 * come back to the callbacks here. The explicit close() calls of the zip classes empty the handle
 * first and report the result, while destructors close what is left and drop it. Entry objects
 * only borrow the archive's handle, so they must end before the archive is closed.
 */
#include "ZipHandles.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

namespace {

struct BufferedStream {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;
};

BufferedStream* stream(voidpf handle) {
    return static_cast<BufferedStream*>(handle);
}

voidpf ZCALLBACK openStream(voidpf, const void* filename, int mode) {
    const char* how = nullptr;
    // The access bits are compared as a pair, so only pure reading gives "rb". To create an
    // archive minizip sets READ, WRITE and CREATE: the pair is not READ alone, EXISTING is clear,
    // and the result is "wb", which empties a file already there.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        how = "rb";
    } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
        how = "r+b";
    } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
        how = "wb";
    }
    if (how == nullptr || filename == nullptr) {
        return nullptr;
    }
    auto result = std::unique_ptr<BufferedStream>(new (std::nothrow) BufferedStream);
    if (!result) {
        return nullptr;
    }
    result->buffer.reset(new (std::nothrow) char[kArchiveBufferSize]);
    result->file = std::fopen(static_cast<const char*>(filename), how);
    if (result->file == nullptr) {
        return nullptr;
    }
    // setvbuf has to come before the first read or write. If the buffer could not be allocated,
    // the stream keeps stdio's own and still works.
    if (result->buffer) {
        std::setvbuf(result->file, result->buffer.get(), _IOFBF, kArchiveBufferSize);
    }
    return result.release();
}

uLong ZCALLBACK readStream(voidpf, voidpf handle, void* buffer, uLong size) {
    return static_cast<uLong>(std::fread(buffer, 1, size, stream(handle)->file));
}

uLong ZCALLBACK writeStream(voidpf, voidpf handle, const void* buffer, uLong size) {
    return static_cast<uLong>(std::fwrite(buffer, 1, size, stream(handle)->file));
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf handle) {
    const off_t position = ::ftello(stream(handle)->file);
    return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK seekStream(voidpf, voidpf handle, ZPOS64_T offset, int origin) {
    int whence = SEEK_SET;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            whence = SEEK_END;
            break;
        case ZLIB_FILEFUNC_SEEK_SET:
            whence = SEEK_SET;
            break;
        default:
            return -1;
    }
    return ::fseeko(stream(handle)->file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK closeStream(voidpf, voidpf handle) {
    // Released only after the return value is computed, so the buffer still exists while fclose
    // flushes it; the memory is freed even when fclose fails.
    std::unique_ptr<BufferedStream> owned(stream(handle));
    return std::fclose(owned->file) == 0 ? 0 : EOF;
}

int ZCALLBACK streamError(voidpf, voidpf handle) {
    return std::ferror(stream(handle)->file);
}

}  // namespace

zlib_filefunc64_def bufferedFileFunctions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = streamError;
    functions.opaque = nullptr;
    return functions;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its number.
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

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            zipClose(handle_, nullptr);
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

ZipWriter::~ZipWriter() {
    if (handle_ != nullptr) {
        zipClose(handle_, nullptr);
    }
}

bool ZipWriter::create(const char* path) {
    zlib_filefunc64_def functions = bufferedFileFunctions();
    handle_ = zipOpen2_64(path, APPEND_STATUS_CREATE, nullptr, &functions);
    return handle_ != nullptr;
}

// zipClose writes the central directory, so a failure to finish the archive may show only in this
// result.
bool ZipWriter::close() {
    return zipClose(std::exchange(handle_, nullptr), nullptr) == ZIP_OK;
}

ZipWriterEntry::~ZipWriterEntry() {
    if (archive_ != nullptr) {
        // Reached when close() was not called, for example during an exception. The real size and
        // CRC are not known here, so zeros are passed just to end the entry.
        zipCloseFileInZipRaw64(archive_, 0, 0);
    }
}

bool ZipWriterEntry::close(ZPOS64_T uncompressedSize, uLong crc) {
    return zipCloseFileInZipRaw64(std::exchange(archive_, nullptr), uncompressedSize, crc) ==
           ZIP_OK;
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            unzClose(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

ZipReader::~ZipReader() {
    if (handle_ != nullptr) {
        unzClose(handle_);
    }
}

bool ZipReader::open(const char* path) {
    zlib_filefunc64_def functions = bufferedFileFunctions();
    handle_ = unzOpen2_64(path, &functions);
    return handle_ != nullptr;
}

ZipReaderEntry::~ZipReaderEntry() {
    if (archive_ != nullptr) {
        unzCloseCurrentFile(archive_);
    }
}

bool ZipReaderEntry::open(unzFile archive) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        return false;
    }
    // Stored only after a successful open, so the destructor never closes an entry that was not
    // opened.
    archive_ = archive;
    return true;
}

// minizip reports a CRC mismatch here once the entry has been read to its end, so the result
// matters even when every read succeeded.
int ZipReaderEntry::close() {
    return unzCloseCurrentFile(std::exchange(archive_, nullptr));
}

DeflateStream::DeflateStream() {
    // Negative window bits select raw deflate without the zlib header and trailer, the form zip
    // entries hold. If this throws, the destructor does not run, so deflateEnd is not called on a
    // failed state.
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
}

DeflateStream::~DeflateStream() {
    deflateEnd(&stream_);
}

// Starts a new stream with the same settings and keeps zlib's memory, which spares a new
// allocation.
void DeflateStream::reset() {
    deflateReset(&stream_);
}

ZPOS64_T DeflateStream::bound(ZPOS64_T size) {
    return static_cast<ZPOS64_T>(deflateBound(&stream_, static_cast<uLong>(size)));
}
