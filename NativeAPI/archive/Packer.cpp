#include "Packer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <libdeflate.h>

#include <cerrno>
#include <cstddef>
#include <optional>

#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "deflate/DeflateChunks.h"
#include "deflate/DeflateHandles.h"
#include "io/FileDescriptor.h"
#include "io/IoBuffer.h"
#include "io/PosixIo.h"
#include "io/TempFile.h"
#include "minizip/ZipHandles.h"
#include "minizip11/EndRecords.h"

namespace {

// Sizes whose compressed form could reach 4 GiB need the 64-bit extension, and it must be
// chosen when the entry is started.
constexpr ZPOS64_T kZip64Limit = 0xffffffffULL;

class Packer {
  public:
    Packer(zipFile archive, int level) : archive_(archive), level_(level) {
        // Level 0 stores the bytes as they are; every other level goes through the engine,
        // made once for the whole call.
        if (libdeflateLevel(level) != 0) {
            deflater_.emplace(
                libdeflateLevel(level), kDeflateChunkSize,
                [this](const unsigned char* data, std::size_t length) { write(data, length); });
        }
    }

    void add(const std::string& path) {
        FileDescriptor input(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!input.valid()) {
            raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
        }
        struct stat status {};
        if (::fstat(input.get(), &status) != 0) {
            raiseWithCause(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
        }
        if (!S_ISREG(status.st_mode)) {
            raise(VELMORA_HERE, ArchiveError::ZipOpenFile, path);
        }
        const auto size = static_cast<ZPOS64_T>(status.st_size);
        const std::string name = entryNameOf(path);

        const bool stored = !deflater_;
        const ZPOS64_T bound = stored ? size : ChunkedDeflater::bound(size, kDeflateChunkSize);
        zip64_ = bound >= kZip64Limit ? 1 : 0;
        read_ = 0;
        written_ = 0;
        const zip_fileinfo info{};  // DOS time 0, date 0x0020; attributes 0
        const uLong flags = needsUtf8Flag(name) ? (1UL << 11) : 0;
        // The level only sets the header's speed/ratio bits, as other writers do.
        if (zipOpenNewFileInZip4_64(archive_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    stored ? 0 : Z_DEFLATED, level_, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, zip64_) != ZIP_OK) {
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
    }

  private:
    // The extension is chosen from fstat's size when the entry starts; a file that grew past
    // what an entry without it can hold would get sizes cut to 32 bits, a broken archive. The
    // call fails instead, as when the archive cannot be written.
    void checkFits() const {
        if (zip64_ == 0 && (read_ >= kZip64Limit || written_ >= kZip64Limit)) {
            raise(VELMORA_HERE, ArchiveError::ZipWrite);
        }
    }

    // Appends the entry's next bytes as they go into the archive.
    void write(const unsigned char* data, std::size_t length) {
        written_ += length;
        checkFits();
        if (length != 0 &&
            zipWriteInFileInZip(archive_, data, static_cast<unsigned>(length)) != ZIP_OK) {
            raise(VELMORA_HERE, ArchiveError::ZipWrite);
        }
    }

    zipFile archive_;
    int level_;
    std::optional<ChunkedDeflater> deflater_;  // none when storing
    IoBuffer input_;
    int zip64_ = 0;         // of the entry being written
    ZPOS64_T read_ = 0;     // its bytes read from the file so far
    ZPOS64_T written_ = 0;  // and written into the archive
};

}  // namespace

void pack(const std::string& archivePath, const std::vector<std::string>& filePaths,
          const PackOptions& options) {
    // An existing archive that may not be written fails as it always did, although the new
    // archive mostly replaces it by a rename.
    TempFile temporary;
    if (!temporary.open(AT_FDCWD, archivePath, TempFile::Links::Follow)) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    if (!temporary.close()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    ZipWriter writer;
    if (!writer.create(temporary.path().c_str())) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
    Packer packer(writer.get(), options.level);
    for (const std::string& path : filePaths) {
        packer.add(path);
    }
    if (!writer.close() || !completeEndRecords(temporary.path(), filePaths.size())) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    if (!temporary.commit()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
}
