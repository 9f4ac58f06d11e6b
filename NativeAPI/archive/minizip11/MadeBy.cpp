/*
 * Finds the central directory through the end records, walks it record by record and patches a
 * single byte in place where the host system was lost. A failure midway leaves the records already
 * patched as they are.
 */
#include "MadeBy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "format/ZipFormat.h"
#include "io/FileDescriptor.h"
#include "io/PosixIo.h"

bool restoreHostSystem(const std::string& path, unsigned host) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
        return false;
    }
    EndRecords records;
    // The size is checked first so that the subtraction cannot wrap: with the end record at 1000
    // and a size of 300, the offset may be at most 700.
    if (!locateEndRecords(fd.get(), static_cast<std::uint64_t>(status.st_size), records) ||
        records.directorySize > records.endRecordOffset ||
        records.directoryOffset > records.endRecordOffset - records.directorySize) {
        errno = EINVAL;
        return false;
    }
    const std::uint64_t end = records.directoryOffset + records.directorySize;
    for (std::uint64_t at = records.directoryOffset; at < end;) {
        unsigned char record[kCentralFixedSize];
        if (end - at < sizeof record || !readExactlyAt(fd.get(), record, sizeof record, at) ||
            !hasSignature(record, 1, 2)) {
            errno = EINVAL;
            return false;
        }
        // The field is little-endian, version in the low byte and host in the high one: 45 is
        // 0x002d, and host 3 makes it 0x032d.
        if (little(record + 4, 2) == 45) {
            const auto hostByte = static_cast<unsigned char>(host);
            if (!writeAllAt(fd.get(), &hostByte, 1, at + 5)) {
                return false;
            }
        }
        at += sizeof record + little(record + 28, 2) + little(record + 30, 2) +
              little(record + 32, 2);
    }
    return fd.close();
}
