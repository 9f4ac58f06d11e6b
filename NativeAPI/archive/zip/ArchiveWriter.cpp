#include "ArchiveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/ZipFormat.h"
#include "io/PosixIo.h"

namespace {

constexpr std::uint64_t kMax16 = 0xffff;
constexpr std::uint64_t kMax32 = 0xffffffff;
// The version of the format an entry needs: 2.0 (deflate, folders), 4.5 (the 64-bit extension).
constexpr std::uint16_t kPlainVersion = 20;
constexpr std::uint16_t kZip64Version = 45;
// The local header's 64-bit block: tag, length, uncompressed and compressed size.
constexpr std::size_t kLocalZip64BlockSize = 20;

std::uint16_t neededVersion(const NewEntry& entry, bool wide) {
    return std::max(entry.versionNeeded, wide ? kZip64Version : kPlainVersion);
}
// Where the CRC-32 and the 32-bit sizes lie in a local header.
constexpr std::size_t kLocalCrcField = 14;

}  // namespace

bool ArchiveWriter::startEntry(const NewEntry& entry) {
    const std::size_t localExtra =
        entry.localExtra.size() + (entry.zip64 ? kLocalZip64BlockSize : 0);
    // The central record may add a block of up to 28 bytes to the extra field.
    if (open_ || entry.name.size() > kMax16 || localExtra > kMax16 ||
        entry.centralExtra.size() + 28 > kMax16) {
        errno = EINVAL;
        return false;
    }
    entry_ = entry;
    nameAndExtra_.assign(entry.name);
    nameAndExtra_.append(entry.centralExtra);
    headerOffset_ = position();

    // The CRC-32 and the sizes are not known yet: zero, or deferred to the 64-bit block.
    unsigned char header[kLocalFixedSize];
    unsigned char* at = header;
    at = putLittle(at, 0x04034b50, 4);
    at = putLittle(at, neededVersion(entry, entry.zip64), 2);
    at = putLittle(at, entry.flags, 2);
    at = putLittle(at, entry.method, 2);
    at = putLittle(at, entry.dosTime, 2);
    at = putLittle(at, entry.dosDate, 2);
    at = putLittle(at, 0, 4);
    at = putLittle(at, entry.zip64 ? kMax32 : 0, 4);
    at = putLittle(at, entry.zip64 ? kMax32 : 0, 4);
    at = putLittle(at, entry.name.size(), 2);
    putLittle(at, localExtra, 2);
    if (!append(header, sizeof header) || !append(entry.name.data(), entry.name.size()) ||
        !append(entry.localExtra.data(), entry.localExtra.size())) {
        return false;
    }
    if (entry.zip64) {
        unsigned char block[kLocalZip64BlockSize] = {};
        putLittle(putLittle(block, 0x0001, 2), 16, 2);
        if (!append(block, sizeof block)) {
            return false;
        }
    }
    dataOffset_ = position();
    open_ = true;
    return true;
}

bool ArchiveWriter::write(const unsigned char* data, std::size_t size) {
    return append(data, size);
}

bool ArchiveWriter::finishEntry(std::uint32_t crc, std::uint64_t uncompressedSize) {
    if (!open_) {
        errno = EINVAL;
        return false;
    }
    open_ = false;
    const std::uint64_t compressedSize = position() - dataOffset_;
    const bool wideSizes = compressedSize >= kMax32 || uncompressedSize >= kMax32;
    const bool wideOffset = headerOffset_ >= kMax32;
    if (wideSizes && !entry_.zip64) {
        errno = EFBIG;
        return false;
    }
    if (entry_.dataDescriptor) {
        // Its sizes are 64-bit where the local header has the 64-bit block.
        unsigned char descriptor[24];
        unsigned char* end = putLittle(putLittle(descriptor, 0x08074b50, 4), crc, 4);
        const int width = entry_.zip64 ? 8 : 4;
        end = putLittle(putLittle(end, compressedSize, width), uncompressedSize, width);
        if (!append(descriptor, static_cast<std::size_t>(end - descriptor))) {
            return false;
        }
    }

    // The local header: its CRC-32, then the sizes in the 32-bit fields or, where they do not
    // fit, in the 64-bit block (the 32-bit fields keep 0xffffffff).
    unsigned char fields[16];
    putLittle(fields, crc, 4);
    if (!overwrite(headerOffset_ + kLocalCrcField, fields, 4)) {
        return false;
    }
    if (wideSizes) {
        putLittle(putLittle(fields, uncompressedSize, 8), compressedSize, 8);
        const std::uint64_t block =
            headerOffset_ + kLocalFixedSize + entry_.name.size() + entry_.localExtra.size();
        if (!overwrite(block + 4, fields, 16)) {
            return false;
        }
    } else {
        putLittle(putLittle(fields, compressedSize, 4), uncompressedSize, 4);
        if (!overwrite(headerOffset_ + kLocalCrcField + 4, fields, 8)) {
            return false;
        }
    }

    // The central record's block holds only the values that overflow, in the format's order.
    unsigned char block[28];
    unsigned char* blockEnd = block + 4;
    if (uncompressedSize >= kMax32) {
        blockEnd = putLittle(blockEnd, uncompressedSize, 8);
    }
    if (compressedSize >= kMax32) {
        blockEnd = putLittle(blockEnd, compressedSize, 8);
    }
    if (wideOffset) {
        blockEnd = putLittle(blockEnd, headerOffset_, 8);
    }
    const auto blockSize = static_cast<std::size_t>(blockEnd - block);
    const bool hasBlock = blockSize > 4;
    putLittle(putLittle(block, 0x0001, 2), blockSize - 4, 2);

    // An entry that needs the extension says so in both versions; the host system in the
    // high byte of "made by" stays the caller's.
    const bool wide = wideSizes || wideOffset;
    const std::uint16_t madeBy =
        wide ? static_cast<std::uint16_t>(
                   (entry_.versionMadeBy & 0xff00) |
                   std::max<std::uint16_t>(entry_.versionMadeBy & 0xff, kZip64Version))
             : entry_.versionMadeBy;
    unsigned char record[kCentralFixedSize];
    unsigned char* at = record;
    at = putLittle(at, 0x02014b50, 4);
    at = putLittle(at, madeBy, 2);
    at = putLittle(at, neededVersion(entry_, wide), 2);
    at = putLittle(at, entry_.flags, 2);
    at = putLittle(at, entry_.method, 2);
    at = putLittle(at, entry_.dosTime, 2);
    at = putLittle(at, entry_.dosDate, 2);
    at = putLittle(at, crc, 4);
    at = putLittle(at, std::min(compressedSize, kMax32), 4);
    at = putLittle(at, std::min(uncompressedSize, kMax32), 4);
    at = putLittle(at, entry_.name.size(), 2);
    at = putLittle(at, entry_.centralExtra.size() + (hasBlock ? blockSize : 0), 2);
    at = putLittle(at, 0, 2);  // no comment
    at = putLittle(at, 0, 2);  // disk 0
    at = putLittle(at, 0, 2);  // internal attributes
    at = putLittle(at, entry_.externalAttributes, 4);
    putLittle(at, std::min(headerOffset_, kMax32), 4);
    directory_.append(reinterpret_cast<const char*>(record), sizeof record);
    directory_.append(nameAndExtra_);
    if (hasBlock) {
        directory_.append(reinterpret_cast<const char*>(block), blockSize);
    }
    ++entries_;
    return true;
}

bool ArchiveWriter::finish() {
    if (open_) {
        errno = EINVAL;
        return false;
    }
    const std::uint64_t directoryOffset = position();
    const std::uint64_t directorySize = directory_.size();
    if (!append(directory_.data(), directory_.size())) {
        return false;
    }
    std::string().swap(directory_);

    unsigned char tail[kZip64EndRecordSize + kLocatorSize + kEndRecordSize];
    unsigned char* at = tail;
    if (entries_ >= kMax16 || directorySize >= kMax32 || directoryOffset >= kMax32) {
        const std::uint64_t zip64EndOffset = position();
        at = putLittle(at, 0x06064b50, 4);
        at = putLittle(at, kZip64EndRecordSize - 12, 8);  // the record's size behind this field
        at = putLittle(at, kZip64Version, 2);             // made by
        at = putLittle(at, kZip64Version, 2);             // needed
        at = putLittle(at, 0, 4);                         // this disk
        at = putLittle(at, 0, 4);                         // the directory's disk
        at = putLittle(at, entries_, 8);                  // on this disk
        at = putLittle(at, entries_, 8);                  // in all
        at = putLittle(at, directorySize, 8);
        at = putLittle(at, directoryOffset, 8);
        at = putLittle(at, 0x07064b50, 4);
        at = putLittle(at, 0, 4);  // the disk of the ZIP64 end record
        at = putLittle(at, zip64EndOffset, 8);
        at = putLittle(at, 1, 4);  // disks in all
    }
    at = putLittle(at, 0x06054b50, 4);
    at = putLittle(at, 0, 2);
    at = putLittle(at, 0, 2);
    at = putLittle(at, std::min(entries_, kMax16), 2);
    at = putLittle(at, std::min(entries_, kMax16), 2);
    at = putLittle(at, std::min(directorySize, kMax32), 4);
    at = putLittle(at, std::min(directoryOffset, kMax32), 4);
    at = putLittle(at, 0, 2);  // no comment
    return append(tail, static_cast<std::size_t>(at - tail)) && flush();
}

bool ArchiveWriter::append(const void* data, std::size_t size) {
    auto bytes = static_cast<const unsigned char*>(data);
    unsigned char* const buffer = buffer_.get();
    // A piece at least as large as the buffer is not copied: what is buffered goes first.
    if (size >= kArchiveBufferSize) {
        if (!flush() || !writeAll(fd_, bytes, size)) {
            return false;
        }
        flushed_ += size;
        return true;
    }
    while (size > 0) {
        const std::size_t taken = std::min(size, kArchiveBufferSize - buffered_);
        std::memcpy(buffer + buffered_, bytes, taken);
        buffered_ += taken;
        bytes += taken;
        size -= taken;
        if (buffered_ == kArchiveBufferSize && !flush()) {
            return false;
        }
    }
    return true;
}

bool ArchiveWriter::flush() {
    if (buffered_ == 0) {
        return true;
    }
    if (!writeAll(fd_, buffer_.get(), buffered_)) {
        return false;
    }
    flushed_ += buffered_;
    buffered_ = 0;
    return true;
}

// Bytes already written: the part that has left the buffer is written at its offset, the rest
// is changed in the buffer.
bool ArchiveWriter::overwrite(std::uint64_t offset, const unsigned char* data, std::size_t size) {
    if (offset < flushed_) {
        const auto inFile =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, flushed_ - offset));
        if (!writeAllAt(fd_, data, inFile, offset)) {
            return false;
        }
        offset += inFile;
        data += inFile;
        size -= inFile;
    }
    if (size > 0) {
        std::memcpy(buffer_.get() + (offset - flushed_), data, size);
    }
    return true;
}
