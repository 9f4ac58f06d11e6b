#include "ZipFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>

#include "io/PosixIo.h"

namespace {

constexpr unsigned kDeferredDisk = 0xffff;
constexpr unsigned kZip64BlockId = 0x0001;

// What lies in front of an archive whose directory ends at `directoryEnd` in the file, by the
// offsets of `records`; minizip computes the same for the 32-bit record.
std::uint64_t startBefore(std::uint64_t directoryEnd, const EndRecords& records) {
    if (records.directorySize > ~std::uint64_t{0} - records.directoryOffset) {
        return 0;
    }
    const std::uint64_t stored = records.directoryOffset + records.directorySize;
    return directoryEnd > stored ? directoryEnd - stored : 0;
}

// The fields of the end records, each a little-endian integer of this many bytes.
constexpr int kEndRecordFields[] = {4, 2, 2, 2, 2, 4, 4, 2};
constexpr int kLocatorFields[] = {4, 4, 8, 4};
constexpr int kZip64EndRecordFields[] = {4, 8, 2, 2, 4, 4, 8, 8, 8, 8};

// Reads a record of `fields` at `offset` that the file's end may cut short, as the readers in use
// read one byte after the other: a missing byte repeats the byte read before it in its field, or
// is 0 when the field has none. False when not even the signature is there or a read fails.
template <std::size_t Count>
bool readCutRecord(int fd, std::uint64_t fileSize, std::uint64_t offset, const int (&fields)[Count],
                   unsigned char* out) {
    std::size_t length = 0;
    for (const int size : fields) {
        length += static_cast<std::size_t>(size);
    }
    if (offset >= fileSize || fileSize - offset < 4) {
        return false;
    }
    const auto present =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, fileSize - offset));
    if (!readExactlyAt(fd, out, present, offset)) {
        return false;
    }
    std::size_t at = 0;
    for (const int size : fields) {
        for (int byte = 0; byte < size; ++byte, ++at) {
            if (at >= present) {
                out[at] = byte == 0 ? 0 : out[at - 1];
            }
        }
    }
    return true;
}

void takeZip64EndRecord(const unsigned char* record, std::uint64_t recordOffset, EndRecords& out) {
    out.entries = little(record + 32, 8);
    out.onePart = little(record + 16, 4) == 0 && little(record + 20, 4) == 0 &&
                  little(record + 24, 8) == out.entries;
    out.valuesOffset = recordOffset;
    out.directorySize = little(record + 40, 8);
    out.directoryOffset = little(record + 48, 8);
    out.zip64 = true;
    out.archiveStart = startBefore(recordOffset, out);
}

// minizip's test for a ZIP64 end record: a locator naming disk 0 of 1 and the record's signature
// where it points. The locator's offset counts from the archive's start, so data put in front of
// the archive moves the record away from it: then it is looked for right in front of the
// locator, where writers put it, as Info-ZIP's unzip does.
bool readZip64EndRecord(int fd, std::uint64_t endRecordOffset, EndRecords& out) {
    if (endRecordOffset < kLocatorSize) {
        return false;
    }
    unsigned char locator[kLocatorSize];
    if (!readExactlyAt(fd, locator, sizeof locator, endRecordOffset - kLocatorSize) ||
        !hasSignature(locator, 6, 7) || little(locator + 4, 4) != 0 ||
        little(locator + 16, 4) != 1) {
        return false;
    }
    unsigned char record[kZip64EndRecordSize];
    std::uint64_t recordOffset = little(locator + 8, 8);
    if (!readExactlyAt(fd, record, sizeof record, recordOffset) || !hasSignature(record, 6, 6)) {
        const std::uint64_t locatorOffset = endRecordOffset - kLocatorSize;
        if (locatorOffset < kZip64EndRecordSize ||
            locatorOffset - kZip64EndRecordSize <= recordOffset) {
            return false;
        }
        recordOffset = locatorOffset - kZip64EndRecordSize;
        if (!readExactlyAt(fd, record, sizeof record, recordOffset) ||
            !hasSignature(record, 6, 6)) {
            return false;
        }
    }
    takeZip64EndRecord(record, recordOffset, out);
    return true;
}

// The search minizip 1.1 made for a ZIP64 end record, which archives read until now relied on
// where the locator in front of the end record names none: the last locator signature in the 64 KiB
// in front of where the archive ends, taken when it names disk 0 of 1 and a ZIP64 end record where
// its offset points, counted from `viewStart`. The tail's bytes from `tailStart` on are at hand.
bool searchZip64EndRecord(int fd, const unsigned char* tail, std::uint64_t tailStart,
                          std::uint64_t viewStart, EndRecords& out) {
    const std::uint64_t viewEnd = out.archiveEnd;
    if (viewEnd < tailStart + 4) {
        return false;
    }
    const std::uint64_t lowest = std::max(
        tailStart, viewEnd > kLongestArchiveComment ? viewEnd - kLongestArchiveComment : 0);
    for (std::uint64_t at = viewEnd - 4 + 1; at-- > lowest;) {
        if (!hasSignature(tail + (at - tailStart), 6, 7)) {
            continue;
        }
        unsigned char locator[kLocatorSize];
        if (!readCutRecord(fd, viewEnd, at, kLocatorFields, locator) ||
            little(locator + 4, 4) != 0 || little(locator + 16, 4) != 1) {
            return false;
        }
        const std::uint64_t relative = little(locator + 8, 8);
        unsigned char record[kZip64EndRecordSize];
        if (relative > ~std::uint64_t{0} - viewStart ||
            !readCutRecord(fd, viewEnd, viewStart + relative, kZip64EndRecordFields, record) ||
            !hasSignature(record, 6, 6)) {
            return false;
        }
        takeZip64EndRecord(record, viewStart + relative, out);
        return true;
    }
    return false;
}

}  // namespace

std::uint64_t little(const unsigned char* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

unsigned char* putLittle(unsigned char* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return at + bytes;
}

bool hasSignature(const unsigned char* at, unsigned char third, unsigned char fourth) {
    return at[0] == 'P' && at[1] == 'K' && at[2] == third && at[3] == fourth;
}

const unsigned char* zip64Block(const unsigned char* extra, std::size_t size, std::size_t& length) {
    for (std::size_t at = 0; at + 4 <= size;) {
        const auto id = static_cast<unsigned>(little(extra + at, 2));
        const auto blockLength = static_cast<std::size_t>(little(extra + at + 2, 2));
        if (at + 4 + blockLength > size) {
            return nullptr;
        }
        if (id == kZip64BlockId) {
            length = blockLength;
            return extra + at + 4;
        }
        at += 4 + blockLength;
    }
    return nullptr;
}

bool locateEndRecords(int fd, std::uint64_t fileSize, EndRecords& out) {
    if (fileSize < 4) {
        return false;
    }
    const auto span = static_cast<std::size_t>(
        std::min<std::uint64_t>(fileSize, kEndRecordSize + kLongestArchiveComment));
    const std::uint64_t start = fileSize - span;
    const std::unique_ptr<unsigned char[]> tail(new unsigned char[span]);
    if (!readExactlyAt(fd, tail.get(), span, start)) {
        return false;
    }
    // The last record that lies whole in the file; else one that the file's end cuts short, whose
    // missing bytes read as the readers in use have always read them (readCutRecord).
    constexpr std::size_t kNone = ~std::size_t{0};
    const std::size_t wholeFrom = span >= kEndRecordSize ? span - kEndRecordSize + 1 : 0;
    std::size_t found = kNone;
    for (std::size_t at = wholeFrom; at-- > 0;) {
        if (hasSignature(tail.get() + at, 5, 6)) {
            found = at;
            break;
        }
    }
    const bool cut = found == kNone;
    for (std::size_t at = span - 4 + 1; cut && at-- > wholeFrom;) {
        if (hasSignature(tail.get() + at, 5, 6)) {
            found = at;
            break;
        }
    }
    EndRecords records;
    records.archiveEnd = fileSize;
    std::uint64_t viewStart = 0;
    if (found != kNone) {
        unsigned char record[kEndRecordSize];
        if (!readCutRecord(fd, fileSize, start + found, kEndRecordFields, record)) {
            return false;
        }
        records.endRecordOffset = start + found;
        records.cut = cut;
        if (!cut) {
            records.archiveEnd = records.endRecordOffset + kEndRecordSize;
        }
        records.entries = little(record + 10, 2);
        records.onePart = little(record + 4, 2) == 0 && little(record + 6, 2) == 0 &&
                          little(record + 8, 2) == records.entries;
        records.valuesOffset = records.endRecordOffset;
        records.directorySize = little(record + 12, 4);
        records.directoryOffset = little(record + 16, 4);
        records.archiveStart = startBefore(records.endRecordOffset, records);
        viewStart = cut ? 0 : records.archiveStart;
        if (readZip64EndRecord(fd, records.endRecordOffset, records)) {
            out = records;
            return true;
        }
    }
    if (!searchZip64EndRecord(fd, tail.get(), start, viewStart, records) && found == kNone) {
        return false;
    }
    out = records;
    return true;
}

bool holdsOnlyEndRecord(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < kEndRecordSize || size > kEndRecordSize + kLongestArchiveComment) {
        return false;
    }
    unsigned char record[kEndRecordSize];
    if (!readExactlyAt(fd, record, kEndRecordSize, 0)) {
        return false;
    }
    return hasSignature(record, 5, 6) && little(record + 8, 2) == 0 &&
           little(record + 10, 2) == 0 && kEndRecordSize + little(record + 20, 2) == size;
}

bool parseCentralRecord(const unsigned char* record, std::size_t length, CentralRecord& out) {
    if (length < kCentralFixedSize || !hasSignature(record, 1, 2)) {
        return false;
    }
    CentralRecord parsed;
    parsed.versionMadeBy = static_cast<std::uint16_t>(little(record + 4, 2));
    parsed.versionNeeded = static_cast<std::uint16_t>(little(record + 6, 2));
    parsed.flags = static_cast<std::uint16_t>(little(record + 8, 2));
    parsed.method = static_cast<std::uint16_t>(little(record + 10, 2));
    parsed.dosTime = static_cast<std::uint16_t>(little(record + 12, 2));
    parsed.dosDate = static_cast<std::uint16_t>(little(record + 14, 2));
    parsed.crc = static_cast<std::uint32_t>(little(record + 16, 4));
    parsed.compressedSize = little(record + 20, 4);
    parsed.uncompressedSize = little(record + 24, 4);
    parsed.nameLength = static_cast<std::size_t>(little(record + 28, 2));
    parsed.extraLength = static_cast<std::size_t>(little(record + 30, 2));
    parsed.commentLength = static_cast<std::size_t>(little(record + 32, 2));
    const auto disk = static_cast<unsigned>(little(record + 34, 2));
    parsed.externalAttributes = static_cast<std::uint32_t>(little(record + 38, 4));
    parsed.localHeaderOffset = little(record + 42, 4);
    if (length - kCentralFixedSize < parsed.nameLength + parsed.extraLength) {
        return false;
    }
    const bool sizesDeferred =
        parsed.uncompressedSize == kDeferred32 || parsed.compressedSize == kDeferred32;
    const bool placeDeferred = parsed.localHeaderOffset == kDeferred32 || disk == kDeferredDisk;
    std::size_t blockLength = 0;
    const unsigned char* block = sizesDeferred || placeDeferred
                                     ? zip64Block(record + kCentralFixedSize + parsed.nameLength,
                                                  parsed.extraLength, blockLength)
                                     : nullptr;
    if (block != nullptr) {
        std::size_t at = 0;
        const auto take = [&](std::uint64_t& field) {
            if (field != kDeferred32) {
                return true;
            }
            if (at + 8 > blockLength) {
                return false;
            }
            field = little(block + at, 8);
            at += 8;
            return true;
        };
        std::uint64_t uncompressed = parsed.uncompressedSize;
        std::uint64_t compressed = parsed.compressedSize;
        std::uint64_t offset = parsed.localHeaderOffset;
        if (!take(uncompressed) || !take(compressed)) {
            parsed.sizesMissing = true;
            parsed.placeMissing = true;
        } else {
            parsed.uncompressedSize = uncompressed;
            parsed.compressedSize = compressed;
            if (!take(offset) || (disk == kDeferredDisk && at + 4 > blockLength)) {
                parsed.placeMissing = true;
            } else {
                parsed.localHeaderOffset = offset;
                parsed.deferred = true;
            }
        }
    }
    out = parsed;
    return true;
}
