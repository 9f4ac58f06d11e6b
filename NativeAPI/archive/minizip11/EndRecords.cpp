#include "EndRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "io/FileDescriptor.h"
#include "io/PosixIo.h"

namespace {

constexpr ZPOS64_T kMax16 = 0xffff;
constexpr ZPOS64_T kMax32 = 0xffffffff;

}  // namespace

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
    if (!readExactlyAt(fd.get(), old, sizeof old, fileSize - kEndRecordSize)) {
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
    if (entries < kMax16 && directorySize < kMax32) {
        return fd.close();
    }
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
    at = putLittle(at, endRecordOffset, 8);
    at = putLittle(at, 1, 4);  // disks in all
    at = putLittle(at, 0x06054b50, 4);
    at = putLittle(at, 0, 2);
    at = putLittle(at, 0, 2);
    at = putLittle(at, std::min(entries, kMax16), 2);
    at = putLittle(at, std::min(entries, kMax16), 2);
    at = putLittle(at, std::min(directorySize, kMax32), 4);
    at = putLittle(at, directoryOffset, 4);
    putLittle(at, 0, 2);  // no comment
    return writeAllAt(fd.get(), tail, sizeof tail, endRecordOffset) && fd.close();
}
