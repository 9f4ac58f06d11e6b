#include "EntryWriter.h"

#include <libdeflate.h>

#include <cstdint>

#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "deflate/DeflateHandles.h"
#include "io/PosixIo.h"
#include "minizip/ZipHandles.h"
#include "names/DosTime.h"
#include "names/ZipExtraFields.h"

namespace {

// "Version made by": the host system in the high byte, the version of the format in the low
// byte, the one minizip writes as the version the entry needs.
uLong versionMadeBy(int zip64) {
    return (static_cast<uLong>(kUnixHost) << 8) | (zip64 != 0 ? 45UL : 20UL);
}

// The DOS attribute byte of a folder, which readers on DOS and Windows look for beside the name's
// final "/".
constexpr uLong kDosFolderAttribute = 0x10;

// An entry's time and attributes: the local DOS date and time of the file's modification, its
// type (`type`, S_IFREG or S_IFDIR) and permission bits above the DOS attributes.
zip_fileinfo entryInfo(const struct stat& status, mode_t type, uLong dosAttributes) {
    zip_fileinfo info{};
    const DosDateTime dos = timeToDos(status.st_mtime);
    info.dosDate = (static_cast<uLong>(dos.date) << 16) | dos.time;
    info.external_fa = (static_cast<uLong>(type | (status.st_mode & 07777)) << 16) | dosAttributes;
    return info;
}

}  // namespace

EntryWriter::EntryWriter(zipFile archive, int level) : archive_(archive), level_(level) {
    // Level 0 stores the bytes as they are; every other level goes through the engine, made
    // once for the whole call.
    if (libdeflateLevel(level_) != 0) {
        deflater_.emplace(
            libdeflateLevel(level_), kDeflateChunkSize,
            [this](const unsigned char* data, std::size_t length) { write(data, length); });
    }
}

void EntryWriter::writeFolder(const std::string& name, const struct stat& status) {
    const std::string timestamp = zipextra::extendedTimestampField(status.st_mtime);
    const auto timestampSize = static_cast<uInt>(timestamp.size());
    const zip_fileinfo info = entryInfo(status, S_IFDIR, kDosFolderAttribute);
    const uLong flags = needsUtf8Flag(name) ? (1UL << 11) : 0;
    if (zipOpenNewFileInZip4_64(archive_, name.c_str(), &info, timestamp.data(), timestampSize,
                                timestamp.data(), timestampSize, nullptr, 0, 0, 1, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy(0),
                                flags, 0) != ZIP_OK) {
        raise(VELMORA_HERE, ArchiveError::ZipOpenEntry);
    }
    ZipWriterEntry entry(archive_);
    if (!entry.close(0, crc32(0, nullptr, 0))) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    ++entries_;
}

void EntryWriter::writeFile(const std::string& path, const std::string& name,
                            const FileDescriptor& input, const struct stat& status) {
    const auto size = static_cast<ZPOS64_T>(status.st_size);
    const bool stored = !deflater_;
    const ZPOS64_T bound = stored ? size : ChunkedDeflater::bound(size, kDeflateChunkSize);
    zip64_ = bound >= kZip64Limit ? 1 : 0;
    wide_ = wide_ || zip64_ != 0;
    read_ = 0;
    written_ = 0;
    // The file's time as local DOS fields and, exact to the second and free of the time
    // zone, as the extended timestamp in both headers; a regular file's mode above the DOS
    // attributes, as Unix tools write them. The level only sets the header's speed/ratio
    // bits, as other writers do.
    const zip_fileinfo info = entryInfo(status, S_IFREG, 0);
    const std::string timestamp = zipextra::extendedTimestampField(status.st_mtime);
    const auto timestampSize = static_cast<uInt>(timestamp.size());
    const uLong flags = needsUtf8Flag(name) ? (1UL << 11) : 0;
    if (zipOpenNewFileInZip4_64(archive_, name.c_str(), &info, timestamp.data(), timestampSize,
                                timestamp.data(), timestampSize, nullptr, stored ? 0 : Z_DEFLATED,
                                level_, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                0, versionMadeBy(zip64_), flags, zip64_) != ZIP_OK) {
        raise(VELMORA_HERE, ArchiveError::ZipOpenEntry);
    }
    ZipWriterEntry entry(archive_);
    if (deflater_) {
        deflater_->reset();
    }

    // Read to the end whatever fstat said: files of /proc report size 0 and hold data, and a
    // file that grows meanwhile is packed as far as it was read. Fewer bytes than the size
    // mean it shrank or a read failed.
    unsigned char* const data = input_.get();
    std::uint32_t crc = 0;
    for (;;) {
        const ssize_t got = readFully(input.get(), data, kArchiveBufferSize);
        if (got < 0) {
            raiseWithCause(VELMORA_HERE, ArchiveError::ZipReadFile, path);
        }
        if (got == 0) {
            break;
        }
        read_ += static_cast<ZPOS64_T>(got);
        checkFits();
        if (stored) {
            crc = libdeflate_crc32(crc, data, static_cast<std::size_t>(got));
            write(data, static_cast<std::size_t>(got));
        } else {
            deflater_->write(data, static_cast<std::size_t>(got));
        }
    }
    if (read_ < size) {
        raise(VELMORA_HERE, ArchiveError::ZipReadFile, path);
    }
    if (!stored) {
        deflater_->finish();
        crc = deflater_->crc32();
    }
    if (!entry.close(read_, crc)) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    ++entries_;
}

// The extension is chosen from fstat's size when the entry starts; a file that grew past what
// an entry without it can hold would get sizes cut to 32 bits, a broken archive. The call fails
// instead, as when the archive cannot be written.
void EntryWriter::checkFits() const {
    if (zip64_ == 0 && (read_ >= kZip64Limit || written_ >= kZip64Limit)) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
}

// Appends the entry's next bytes as they go into the archive.
void EntryWriter::write(const unsigned char* data, std::size_t length) {
    written_ += length;
    checkFits();
    if (length != 0 &&
        zipWriteInFileInZip(archive_, data, static_cast<unsigned>(length)) != ZIP_OK) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
}
