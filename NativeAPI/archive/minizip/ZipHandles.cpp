/*
 * Closes minizip's writer handles, at most once each: close() empties the owner before the result
 * is known, so the destructor does not try again after a failure. An entry shares its archive's
 * handle and must be finished or destroyed before the archive is closed.
 */
#include "ZipHandles.h"

#include "ArchiveFile.h"

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
    // Without this check, a writer moved onto itself would close its archive and keep the dead
    // handle.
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
