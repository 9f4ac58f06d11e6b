/*
 * Finds the records that end a ZIP archive, tells when a walk over its central directory has
 * reached the last record, and adds ZIP64 end records to a finished archive that needs them. For
 * reading, DirectoryWalk takes the directory's end once from locateEndRecords and then compares
 * the reader's current record with it. For writing, completeEndRecords runs on a closed archive
 * and replaces its last 22 bytes. Both sides use positioned reads or writes, so no step depends on
 * the descriptor's file position.
 */
#include "EndRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "FileDescriptor.h"
#include "Zip64Entry.h"

namespace {

constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
// Bytes of a central directory record before its name, extra field and comment, whose lengths
// vary.
constexpr std::size_t kCentralFixedSize = 46;
// The largest values of the 16-bit and 32-bit fields; in an end record they also mean that the
// real value is in the ZIP64 record.
constexpr ZPOS64_T kMax16 = 0xffff;
constexpr ZPOS64_T kMax32 = 0xffffffff;

// Reads byte by byte from the highest, so neither alignment nor the machine's byte order matters:
// 34 12 gives 0x1234. `bytes` is at most 8.
ZPOS64_T little(const unsigned char* at, int bytes) {
    ZPOS64_T value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

// Returns the place behind the field, so that calls can be chained to lay out a record in order.
unsigned char* putLittle(unsigned char* at, ZPOS64_T value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return at + bytes;
}

bool hasSignature(const unsigned char* at, unsigned char third, unsigned char fourth) {
    return at[0] == 'P' && at[1] == 'K' && at[2] == third && at[3] == fourth;
}

bool readAt(int fd, unsigned char* out, std::size_t length, ZPOS64_T offset) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;  // the file ends early
            }
            return false;
        }
        out += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<ZPOS64_T>(got);
    }
    return true;
}

bool writeAt(int fd, const unsigned char* data, std::size_t length, ZPOS64_T offset) {
    while (length > 0) {
        const ssize_t written = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A zero return leaves errno as it was, so it is set here for a caller that reports
            // it.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
        offset += static_cast<ZPOS64_T>(written);
    }
    return true;
}

// minizip's test for a ZIP64 end record: a locator naming disk 0 of 1 and the record's signature
// where it points.
bool readZip64EndRecord(int fd, ZPOS64_T endRecordOffset, EndRecords& out) {
    // Without this test the subtraction below would wrap around for an end record near the file's
    // start.
    if (endRecordOffset < kLocatorSize) {
        return false;
    }
    unsigned char locator[kLocatorSize];
    if (!readAt(fd, locator, sizeof locator, endRecordOffset - kLocatorSize) ||
        !hasSignature(locator, 6, 7) || little(locator + 4, 4) != 0 ||
        little(locator + 16, 4) != 1) {
        return false;
    }
    unsigned char record[kZip64EndRecordSize];
    if (!readAt(fd, record, sizeof record, little(locator + 8, 8)) || !hasSignature(record, 6, 6)) {
        return false;
    }
    // `out` is touched only after both signatures matched, so on false the caller can still fill
    // it from the plain end record.
    out.entries = little(record + 32, 8);
    out.directorySize = little(record + 40, 8);
    out.directoryOffset = little(record + 48, 8);
    out.zip64 = true;
    return true;
}

}  // namespace

bool locateEndRecords(int fd, ZPOS64_T fileSize, EndRecords& out) {
    if (fileSize < kEndRecordSize) {
        return false;
    }
    const auto span = static_cast<std::size_t>(
        std::min<ZPOS64_T>(fileSize, kEndRecordSize + kLongestArchiveComment));
    const ZPOS64_T start = fileSize - span;
    const std::unique_ptr<unsigned char[]> tail(new unsigned char[span]);
    if (!readAt(fd, tail.get(), span, start)) {
        return false;
    }
    // Walks backwards, so the match nearest the file's end wins. `at` starts one past the last
    // possible place because the condition decrements it first: a file of 22 bytes starts at 1 and
    // tests offset 0.
    for (std::size_t at = span - kEndRecordSize + 1; at-- > 0;) {
        const unsigned char* const record = tail.get() + at;
        if (!hasSignature(record, 5, 6)) {
            continue;
        }
        EndRecords found;
        found.endRecordOffset = start + at;
        if (!readZip64EndRecord(fd, found.endRecordOffset, found)) {
            found.entries = little(record + 10, 2);
            found.directorySize = little(record + 12, 4);
            found.directoryOffset = little(record + 16, 4);
        }
        out = found;
        return true;
    }
    return false;
}

// Only a count of 0xffff is ambiguous, as it may stand for more entries. In every other case, and
// on any failure here, known_ stays false and the caller relies on minizip's own end of list.
DirectoryWalk::DirectoryWalk(unzFile archive) : archive_(archive) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry != kMax16) {
        return;
    }
    const int fd = readerDescriptor(archive);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        return;
    }
    EndRecords records;
    // Refuses a size and offset whose sum would wrap to a small, wrong end.
    if (!locateEndRecords(fd, static_cast<ZPOS64_T>(status.st_size), records) ||
        records.directorySize > ~ZPOS64_T{0} - records.directoryOffset) {
        return;
    }
    directoryEnd_ = records.directoryOffset + records.directorySize;
    known_ = true;
}

bool DirectoryWalk::atLastRecord() const {
    if (!known_) {
        return false;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;  // minizip's own step reports it
    }
    // A record at 1000 with a name of 8 bytes and no extra field or comment ends at 1000 + 46 + 8
    // = 1054; it is the last one when the directory ends there too.
    const ZPOS64_T recordEnd = unzGetOffset64(archive_) + kCentralFixedSize + info.size_filename +
                               info.size_file_extra + info.size_file_comment;
    return recordEnd == directoryEnd_;
}

// Must run after the writer has closed the archive, since it expects the end record to be the
// file's last 22 bytes. An archive that needs nothing is left unchanged and counts as success.
bool completeEndRecords(const std::string& path, ZPOS64_T entries) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
        return false;
    }
    const auto fileSize = static_cast<ZPOS64_T>(status.st_size);
    unsigned char old[kEndRecordSize];
    if (fileSize < kEndRecordSize) {
        errno = EINVAL;
        return false;
    }
    if (!readAt(fd.get(), old, sizeof old, fileSize - kEndRecordSize)) {
        return false;
    }
    const ZPOS64_T endRecordOffset = fileSize - kEndRecordSize;
    const ZPOS64_T directoryOffset = little(old + 16, 4);
    if (!hasSignature(old, 5, 6) || little(old + 20, 2) != 0 || directoryOffset > endRecordOffset) {
        errno = EINVAL;
        return false;
    }
    // minizip writes the ZIP64 records itself exactly when the offset overflows, and the size it
    // stores may have wrapped: the directory reaches from its offset to the end record.
    if (directoryOffset == kMax32) {
        return fd.close();
    }
    const ZPOS64_T directorySize = endRecordOffset - directoryOffset;
    // 65534 entries still fit the plain record; 65535 do not, because that value is the marker for
    // ZIP64.
    if (entries < kMax16 && directorySize < kMax32) {
        return fd.close();
    }
    // 56 + 20 + 22 = 98 bytes, written over the old end record, so the file grows by 76 and the
    // directory before it stays in place.
    unsigned char tail[kZip64EndRecordSize + kLocatorSize + kEndRecordSize] = {};
    unsigned char* at = tail;
    at = putLittle(at, 0x06064b50, 4);
    at = putLittle(at, kZip64EndRecordSize - 12, 8);  // the record's size behind this field
    at = putLittle(at, 45, 2);                        // version made by, as minizip's own
    at = putLittle(at, 45, 2);                        // version needed: 4.5, ZIP64
    at = putLittle(at, 0, 4);                         // this disk
    at = putLittle(at, 0, 4);                         // the disk where the directory starts
    at = putLittle(at, entries, 8);                   // entries on this disk
    at = putLittle(at, entries, 8);                   // entries in all
    at = putLittle(at, directorySize, 8);
    at = putLittle(at, directoryOffset, 8);
    at = putLittle(at, 0x07064b50, 4);
    at = putLittle(at, 0, 4);  // the disk of the ZIP64 end record
    // The ZIP64 record starts where the old end record stood.
    at = putLittle(at, endRecordOffset, 8);
    at = putLittle(at, 1, 4);  // disks in all
    at = putLittle(at, 0x06054b50, 4);
    at = putLittle(at, 0, 2);
    at = putLittle(at, 0, 2);
    // 70000 entries are stored as 0xffff, which sends a reader to the ZIP64 record for the true
    // count.
    at = putLittle(at, std::min(entries, kMax16), 2);
    at = putLittle(at, std::min(entries, kMax16), 2);
    at = putLittle(at, std::min(directorySize, kMax32), 4);
    // Fits in four bytes as it is: it was read from such a field, and the marker value returned
    // earlier.
    at = putLittle(at, directoryOffset, 4);
    putLittle(at, 0, 2);  // no comment
    return writeAt(fd.get(), tail, sizeof tail, endRecordOffset) && fd.close();
}
