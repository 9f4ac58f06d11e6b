#pragma once

// Records of the ZIP format read straight from an archive's bytes, for the reader (zip/) and the
// writer's fix-ups: the end records, a central directory record with its 64-bit block, and the
// archive that is nothing but its end record. Where archives in use have relied on how minizip
// 1.1 read a damaged record, these read it the same way, and say so.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kCentralFixedSize = 46;
inline constexpr std::size_t kLocalFixedSize = 30;
inline constexpr std::size_t kLocatorSize = 20;
inline constexpr std::size_t kZip64EndRecordSize = 56;
// A 32-bit field that defers to the 64-bit block, and the 16-bit counterparts.
inline constexpr std::uint64_t kDeferred32 = 0xffffffffULL;
inline constexpr std::uint64_t kDeferred16 = 0xffff;

// Little-endian integers of `bytes` bytes, as the format stores them.
std::uint64_t little(const unsigned char* at, int bytes);
unsigned char* putLittle(unsigned char* at, std::uint64_t value, int bytes);
// "PK" followed by the two bytes that tell the record's kind.
bool hasSignature(const unsigned char* at, unsigned char third, unsigned char fourth);

// The 64-bit block of an extra field, or null (with `length` untouched) when there is none or
// the field's blocks run past its end.
const unsigned char* zip64Block(const unsigned char* extra, std::size_t size, std::size_t& length);

inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kLongestArchiveComment = 0xffff;

struct EndRecords {
    std::uint64_t endRecordOffset = 0;  // where the 32-bit end record starts in the file
    std::uint64_t entries = 0;
    // As stored: counted from the archive's start, which data in front of it moves.
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0;
    bool zip64 = false;  // the values come from a ZIP64 end record
    // Where the record the values come from starts in the file: the ZIP64 end record's place
    // when there is one, else endRecordOffset.
    std::uint64_t valuesOffset = 0;
    // The record names disk 0 as this disk and as the directory's, and gives the same count of
    // entries for this disk and in all: an archive of one part, the only kind read here.
    bool onePart = false;
    // The 32-bit record is cut short by the file's end; its missing bytes read as 0.
    bool cut = false;
    // Where what the archive's records may occupy ends in the file: behind the whole 32-bit end
    // record, its comment left out; the file's end when that record is cut or missing.
    std::uint64_t archiveEnd = 0;
    // Bytes in front of the archive that its offsets do not count (a self-extractor's stub put
    // before a finished archive): how far the end record (the ZIP64 one when there is one) lies
    // behind the end of the central directory its offset and size name, 0 when it does not.
    std::uint64_t archiveStart = 0;
};

// Finds the end records of the archive in `fd`, which is `fileSize` bytes long. The 32-bit record
// is the last of its signature that lies whole within the last 22 + 65,535 bytes (where Info-ZIP's
// unzip and Python's zipfile look too), else the last that the file's end cuts short. A ZIP64
// record counts when a locator lies right in front of the 32-bit record and points at one, or
// when a locator there points elsewhere but the record lies right in front of it, as it does
// behind data put before the archive; else when the last locator signature within 64 KiB of the
// archive's end names disk 0 of 1 and a ZIP64 record where it points (which needs no 32-bit
// record at all). False when no record is found or a read fails; throws std::bad_alloc when the
// search buffer cannot be had.
bool locateEndRecords(int fd, std::uint64_t fileSize, EndRecords& out);

// Whether the archive in `fd` is nothing but an end record at the very place where one without
// further data would lie, declaring no entries: what packing an empty list writes.
bool holdsOnlyEndRecord(int fd);

// A central directory record with the values of its 64-bit extra field in place of the 32-bit
// fields that defer to it.
struct CentralRecord {
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t localHeaderOffset = 0;
    std::size_t nameLength = 0;
    std::size_t extraLength = 0;
    std::size_t commentLength = 0;
    bool deferred = false;  // some 32-bit field was 0xffffffff and came from the extra field
    // The extra field holds a 64-bit block, but not a value that a field defers to: the sizes
    // (and then the offset behind them too), or only the local header's offset or the disk.
    // The fields without a value keep their 32-bit ones.
    bool sizesMissing = false;
    bool placeMissing = false;
};

// Parses the record at `record`: its 46 fixed bytes, the name and the extra field (the comment
// behind them is not needed). False when `length` cuts those short or the signature is wrong.
// A 32-bit field of 0xffffffff (a disk of 0xffff) takes its value from the 64-bit block, which
// holds only the deferred ones, in the order uncompressed size, compressed size, offset, disk;
// without a block it is a value of its own.
bool parseCentralRecord(const unsigned char* record, std::size_t length, CentralRecord& out);
