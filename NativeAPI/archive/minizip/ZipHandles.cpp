#include "ZipHandles.h"

#include <new>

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
    if (handle_ != nullptr) {
        zipClose(std::exchange(handle_, nullptr), nullptr);
    }
    zlib_filefunc64_def functions = bufferedFileFunctions();
    handle_ = zipOpen2_64(path, APPEND_STATUS_CREATE, nullptr, &functions);
    return handle_ != nullptr;
}

bool ZipWriter::close() {
    return zipClose(std::exchange(handle_, nullptr), nullptr) == ZIP_OK;
}

ZipWriterEntry::~ZipWriterEntry() {
    if (archive_ != nullptr) {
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
        opened_ = std::move(other.opened_);
    }
    return *this;
}

ZipReader::~ZipReader() {
    if (handle_ != nullptr) {
        unzClose(handle_);
    }
}

bool ZipReader::open(const char* path) {
    if (handle_ != nullptr) {
        unzClose(std::exchange(handle_, nullptr));
    }
    opened_ = std::make_unique<OpenedArchiveFile>();
    zlib_filefunc64_def functions = bufferedFileFunctions(opened_.get());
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
    archive_ = archive;
    return true;
}

bool ZipReaderEntry::openRaw(unzFile archive) {
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) {
        return false;
    }
    archive_ = archive;
    return true;
}

int ZipReaderEntry::close() {
    return unzCloseCurrentFile(std::exchange(archive_, nullptr));
}

ZPOS64_T ZipReaderEntry::dataOffset(ZPOS64_T archiveStart) const {
    return archiveStart + unzGetCurrentFileZStreamPos64(archive_);
}

InflateStream::InflateStream() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
    }
}

InflateStream::~InflateStream() {
    inflateEnd(&stream_);
}

void InflateStream::reset() {
    inflateReset(&stream_);
}
