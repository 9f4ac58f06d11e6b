#include "Packer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "io/FileDescriptor.h"
#include "io/IoBuffer.h"
#include "io/PosixIo.h"
#include "io/TempFile.h"
#include "minizip/ZipHandles.h"
#include "minizip11/EndRecords.h"
#include "minizip11/MadeBy.h"
#include "names/DosTime.h"
#include "names/ZipExtraFields.h"

namespace {

// Sizes whose compressed form could reach 4 GiB need the 64-bit extension, and it must be
// chosen when the entry is started.
constexpr ZPOS64_T kZip64Limit = 0xffffffffULL;

// "Version made by": the host system in the high byte (3, Unix: the external attributes hold a
// mode, and readers take bit 11's UTF-8 names as they are rather than as OEM text), the version
// of the format in the low byte, the one minizip writes as the version the entry needs.
constexpr unsigned kUnixHost = 3;
uLong versionMadeBy(int zip64) {
    return (static_cast<uLong>(kUnixHost) << 8) | (zip64 != 0 ? 45UL : 20UL);
}

class Packer {
  public:
    explicit Packer(zipFile archive) : archive_(archive) {}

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

        deflater_.reset();
        const int zip64 = deflater_.bound(size) >= kZip64Limit ? 1 : 0;
        wide_ = wide_ || zip64 != 0;
        // The file's time as local DOS fields and, exact to the second and free of the time
        // zone, as the extended timestamp in both headers; a regular file's mode above the DOS
        // attributes, as Unix tools write them.
        zip_fileinfo info{};
        const DosDateTime dos = timeToDos(status.st_mtime);
        info.dosDate = (static_cast<uLong>(dos.date) << 16) | dos.time;
        info.external_fa = static_cast<uLong>(S_IFREG | (status.st_mode & 07777)) << 16;
        const std::string timestamp = zipextra::extendedTimestampField(status.st_mtime);
        const auto timestampSize = static_cast<uInt>(timestamp.size());
        const uLong flags = needsUtf8Flag(name) ? (1UL << 11) : 0;
        if (zipOpenNewFileInZip4_64(archive_, name.c_str(), &info, timestamp.data(), timestampSize,
                                    timestamp.data(), timestampSize, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy(zip64), flags,
                                    zip64) != ZIP_OK) {
            raise(VELMORA_HERE, ArchiveError::ZipOpenEntry);
        }
        ZipWriterEntry entry(archive_);

        // Read to the end whatever fstat said: files of /proc report size 0 and hold data, and a
        // file that grows meanwhile is packed as far as it was read. Fewer bytes than the size
        // mean it shrank or a read failed.
        unsigned char* const data = input_.get();
        uLong crc = crc32(0, nullptr, 0);
        ZPOS64_T done = 0;
        for (;;) {
            const ssize_t got = readFully(input.get(), data, kArchiveBufferSize);
            if (got < 0) {
                raiseWithCause(VELMORA_HERE, ArchiveError::ZipReadFile, path);
            }
            if (got == 0) {
                break;
            }
            crc = crc32_z(crc, data, static_cast<z_size_t>(got));
            compress(data, static_cast<std::size_t>(got), Z_NO_FLUSH);
            done += static_cast<ZPOS64_T>(got);
            checkFits(zip64, done);
        }
        if (done < size) {
            raise(VELMORA_HERE, ArchiveError::ZipReadFile, path);
        }
        compress(nullptr, 0, Z_FINISH);
        checkFits(zip64, done);
        if (!entry.close(done, crc)) {
            raise(VELMORA_HERE, ArchiveError::ZipWrite);
        }
    }

    // Whether an entry was started with the 64-bit extension.
    bool wide() const { return wide_; }

  private:
    // The extension is chosen from fstat's size when the entry starts; a file that grew past
    // what an entry without it can hold would get sizes cut to 32 bits, a broken archive. The
    // call fails instead, as when the archive cannot be written.
    void checkFits(int zip64, ZPOS64_T done) {
        if (zip64 == 0 && (done >= kZip64Limit || deflater_.get().total_out >= kZip64Limit)) {
            raise(VELMORA_HERE, ArchiveError::ZipWrite);
        }
    }

    void compress(unsigned char* data, std::size_t length, int flush) {
        z_stream& stream = deflater_.get();
        unsigned char* const out = output_.get();
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(length);
        do {
            stream.next_out = out;
            stream.avail_out = static_cast<uInt>(kArchiveBufferSize);
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                throw std::runtime_error("deflate stream error");
            }
            const auto produced = static_cast<unsigned>(kArchiveBufferSize - stream.avail_out);
            if (produced != 0 && zipWriteInFileInZip(archive_, out, produced) != ZIP_OK) {
                raise(VELMORA_HERE, ArchiveError::ZipWrite);
            }
        } while (stream.avail_out == 0);
    }

    zipFile archive_;
    bool wide_ = false;
    DeflateStream deflater_;
    IoBuffer input_;
    IoBuffer output_;
};

}  // namespace

void pack(const std::string& archivePath, const std::vector<std::string>& filePaths,
          const PackOptions& /*options*/) {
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
    Packer packer(writer.get());
    for (const std::string& path : filePaths) {
        packer.add(path);
    }
    if (!writer.close() || !completeEndRecords(temporary.path(), filePaths.size())) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    // Entries with 64-bit sizes, and any entry whose local header lies past 4 GiB, lost their
    // host system to minizip.
    struct stat written {};
    if (::stat(temporary.path().c_str(), &written) != 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    if ((packer.wide() || static_cast<ZPOS64_T>(written.st_size) >= kZip64Limit) &&
        !restoreHostSystem(temporary.path(), kUnixHost)) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    if (!temporary.commit()) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipCreate);
    }
}
