#include "EntryWriter.h"

#include <libdeflate.h>

#include "ArchiveRecord.h"
#include "EntryPath.h"
#include "deflate/DeflateHandles.h"
#include "io/PosixIo.h"
#include "names/DosTime.h"
#include "names/ZipExtraFields.h"

namespace {

// Sizes whose compressed form could reach 4 GiB need the 64-bit extension, and it must be
// chosen when the entry is started.
constexpr std::uint64_t kZip64Limit = 0xffffffffULL;

// "Version made by": the host system in the high byte (3, Unix: the external attributes hold a
// mode, and readers take bit 11's UTF-8 names as they are rather than as OEM text), the version
// of the format the entry needs in the low byte.
std::uint16_t versionMadeBy(bool zip64) {
    return static_cast<std::uint16_t>((3U << 8) | (zip64 ? 45U : 20U));
}

// The DOS attribute byte of a folder, which readers on DOS and Windows look for beside the name's
// final "/".
constexpr std::uint32_t kDosFolderAttribute = 0x10;

// Bit 11 of the flags: the name is UTF-8.
constexpr std::uint16_t kUtf8Flag = 1U << 11;

// Bits 1 and 2 of a deflated entry's flags tell its speed/ratio setting, as other writers set
// them from the level: 8 and 9 maximum, 2 fast, 1 super fast, anything else normal.
std::uint16_t speedFlags(int level) {
    switch (level) {
        case 8:
        case 9:
            return 2;
        case 2:
            return 4;
        case 1:
            return 6;
        default:
            return 0;
    }
}

// An entry's header from the file's status: the local DOS date and time of its modification,
// its type (`type`, S_IFREG or S_IFDIR) and permission bits above the DOS attributes, as Unix
// tools write them, and the extended timestamp (exact to the second and free of the time zone)
// in both headers.
// The file's times as the extended timestamp field of each header. The local field's access
// time is the modification time too: reading the files moves their access time, and an archive
// of the same files must come out the same at every thread count and on every run.
EntryExtra timeFields(const struct stat& status) {
    return {zipextra::localExtendedTimestampField(status.st_mtime, status.st_mtime),
            zipextra::extendedTimestampField(status.st_mtime)};
}

NewEntry entryHeader(const std::string& name, const EntryExtra& times, const struct stat& status,
                     mode_t type, std::uint32_t dosAttributes) {
    NewEntry entry;
    entry.name = name;
    entry.localExtra = times.local;
    entry.centralExtra = times.central;
    const DosDateTime dos = timeToDos(status.st_mtime);
    entry.dosDate = dos.date;
    entry.dosTime = dos.time;
    entry.externalAttributes =
        (static_cast<std::uint32_t>(type | (status.st_mode & 07777)) << 16) | dosAttributes;
    entry.flags = needsUtf8Flag(name) ? kUtf8Flag : 0;
    entry.versionMadeBy = versionMadeBy(false);
    return entry;
}

}  // namespace

EntryWriter::EntryWriter(ArchiveWriter& archive, int level, EntryEncryptor* encryptor)
    : archive_(archive), level_(level), encryptor_(encryptor), pieceSize_(kArchiveBufferSize) {
    // Level 0 stores the bytes as they are; every other level goes through the engine, made
    // once for the whole call. Its pieces are whole chunks, so that a file the engine
    // compresses in one call is still at hand when it is stored instead.
    if (libdeflateLevel(level_) != 0) {
        deflater_.emplace(
            libdeflateLevel(level_), kDeflateChunkSize,
            [this](const unsigned char* data, std::size_t size) { takeDeflated(data, size); });
        pieceSize_ = kDeflateChunkSize;
    }
}

void EntryWriter::writeFolder(const std::string& name, const struct stat& status) {
    times_ = timeFields(status);
    entry_ = entryHeader(name, times_, status, S_IFDIR, kDosFolderAttribute);
    encrypting_ = false;
    size_ = 0;
    started_ = false;
    read_ = 0;
    written_ = 0;
    start(Method::Stored);
    finish(0);
}

void EntryWriter::writeFile(const std::string& path, const std::string& name,
                            const FileDescriptor& input, const struct stat& status) {
    times_ = timeFields(status);
    entry_ = entryHeader(name, times_, status, S_IFREG, 0);
    encrypting_ = encryptor_ != nullptr;
    size_ = static_cast<std::uint64_t>(status.st_size);
    started_ = false;
    atEnd_ = false;
    finishing_ = false;
    read_ = 0;
    written_ = 0;
    oneCall_ = nullptr;
    oneCallSize_ = 0;
    if (!piece_) {
        piece_.reset(new unsigned char[pieceSize_]);
    }
    unsigned char* const data = piece_.get();

    // Read to the end whatever fstat said: files of /proc report size 0 and hold data, and a
    // file that grows meanwhile is packed as far as it was read. Fewer bytes than the size
    // mean it shrank or a read failed.
    std::size_t got = readPiece(path, input);
    const bool deflating =
        deflater_ && probe_.fileWorthDeflating(data, got, input.get(), size_, kDeflateChunkSize);
    if (!deflating) {
        std::uint32_t crc = 0;
        start(Method::Stored);
        while (got != 0) {
            crc = libdeflate_crc32(crc, data, got);
            put(data, got);
            got = readPiece(path, input);
        }
        finish(crc);
        return;
    }

    // Deflated entries start with the engine's first output: a file it compresses in one call
    // holds back its output until the method can be chosen.
    deflater_->reset();
    while (got != 0) {
        deflater_->write(data, got);
        got = readPiece(path, input);
    }
    finishing_ = true;
    deflater_->finish();
    finishing_ = false;
    if (!started_) {
        // What was read is still in the piece: the file is read once, however it is stored.
        if (oneCallSize_ >= read_) {
            start(Method::Stored);
            put(data, static_cast<std::size_t>(read_));
        } else {
            start(Method::Deflated);
            put(oneCall_, oneCallSize_);
        }
    }
    finish(deflater_->crc32());
}

void EntryWriter::openFile(const std::string& name, const struct stat& status) {
    times_ = timeFields(status);
    entry_ = entryHeader(name, times_, status, S_IFREG, 0);
    encrypting_ = encryptor_ != nullptr;
    size_ = static_cast<std::uint64_t>(status.st_size);
    started_ = false;
    read_ = 0;
    written_ = 0;
}

// The next piece of the file, 0 at its end. A piece that came short met the end already, which
// is not asked for again.
std::size_t EntryWriter::readPiece(const std::string& path, const FileDescriptor& input) {
    if (atEnd_) {
        return 0;
    }
    const ssize_t got = readFully(input.get(), piece_.get(), pieceSize_);
    atEnd_ = got >= 0 && static_cast<std::size_t>(got) < pieceSize_;
    if (got < 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipReadFile, path);
    }
    read_ += static_cast<std::uint64_t>(got);
    checkFits();
    if (atEnd_ && read_ < size_) {
        raise(VELMORA_HERE, ArchiveError::ZipReadFile, path);  // it shrank
    }
    return static_cast<std::size_t>(got);
}

void EntryWriter::takeDeflated(const unsigned char* data, std::size_t size) {
    if (!started_) {
        if (finishing_ && read_ <= kDeflateChunkSize) {
            oneCall_ = data;
            oneCallSize_ = size;
            return;
        }
        start(Method::Deflated);
    }
    put(data, size);
}

// The method decides the size's bound, hence the 64-bit extension, and the level's flags.
void EntryWriter::start(Method method) {
    const bool deflated = method == Method::Deflated;
    const std::uint64_t bound =
        (deflated ? ChunkedDeflater::bound(size_, kDeflateChunkSize) : size_) +
        (encrypting_ ? encryptor_->overhead() : 0);
    zip64_ = bound >= kZip64Limit;
    entry_.method = static_cast<std::uint16_t>(method);
    entry_.flags = static_cast<std::uint16_t>((entry_.flags & kUtf8Flag) |
                                              (deflated ? speedFlags(level_) : 0));
    entry_.versionMadeBy = versionMadeBy(zip64_);
    entry_.zip64 = zip64_;
    if (encrypting_) {
        encryptor_->prepare(entry_, encryptedExtra_.local, encryptedExtra_.central);
    }
    if (!archive_.startEntry(entry_)) {
        raise(VELMORA_HERE, ArchiveError::ZipOpenEntry);
    }
    started_ = true;
    if (encrypting_ && !encryptor_->begin(entry_)) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipWrite);
    }
}

// Appends the entry's next bytes as they go into the archive.
void EntryWriter::put(const unsigned char* data, std::size_t size) {
    written_ += size;
    checkFits();
    if (size != 0 && !(encrypting_ ? encryptor_->write(data, size) : archive_.write(data, size))) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
}

void EntryWriter::finish(std::uint32_t crc) {
    if (encrypting_ && !encryptor_->end()) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
    if (!archive_.finishEntry(encrypting_ ? encryptor_->storedCrc(crc) : crc, read_)) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
}

// The extension is chosen from fstat's size when the entry starts; a file that grew past what
// an entry without it can hold would get sizes cut to 32 bits, a broken archive. The call fails
// instead, as when the archive cannot be written.
void EntryWriter::checkFits() const {
    if (started_ && !zip64_ && (read_ >= kZip64Limit || written_ >= kZip64Limit)) {
        raise(VELMORA_HERE, ArchiveError::ZipWrite);
    }
}
