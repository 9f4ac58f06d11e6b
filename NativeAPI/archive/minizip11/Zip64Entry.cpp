#include "Zip64Entry.h"

#include <cstddef>
#include <cstdint>

#include "format/ZipFormat.h"
#include "io/PosixIo.h"

Zip64Entry::Location Zip64Entry::locate(int descriptor, unzFile archive,
                                        const unz_file_info64& info, const std::string& extra,
                                        ZPOS64_T archiveStart) {
    std::size_t blockLength = 0;
    if (zip64Block(reinterpret_cast<const unsigned char*>(extra.data()), extra.size(),
                   blockLength) == nullptr) {
        return Location::Ordinary;
    }
    fd_ = descriptor;
    start_ = archiveStart;
    if (fd_ < 0) {
        // Without the stream the record cannot be read again. An entry with a deferred size
        // cannot be read at all; one with only a deferred offset is left to minizip, whose
        // opening fails on the local header it does not find at 0xffffffff.
        const bool sizeDeferred =
            info.uncompressed_size == kDeferred32 || info.compressed_size == kDeferred32;
        return sizeDeferred ? Location::Unreadable : Location::Ordinary;
    }
    // The record minizip read last, read again: its position is all minizip tells. That it is
    // the same record (and not one shifted by data before the archive) shows in its fields.
    const ZPOS64_T position = unzGetOffset64(archive);
    std::string bytes(kCentralFixedSize + info.size_filename + info.size_file_extra, '\0');
    auto* const raw = reinterpret_cast<unsigned char*>(&bytes[0]);
    if (!readExactlyAt(fd_, raw, bytes.size(), start_ + position) ||
        !parseCentralRecord(raw, bytes.size(), record_) || record_.crc != info.crc ||
        record_.method != static_cast<int>(info.compression_method) || record_.flags != info.flag ||
        record_.nameLength != info.size_filename || record_.extraLength != info.size_file_extra) {
        return Location::Unreadable;
    }
    if (!record_.deferred) {
        return Location::Ordinary;
    }
    // Encrypted data could only be read with a password, which the service never has.
    if ((record_.method != 0 && record_.method != Z_DEFLATED) || (record_.flags & 1) != 0) {
        return Location::Unopenable;
    }
    unsigned char local[kLocalFixedSize];
    if (!readExactlyAt(fd_, local, sizeof local, start_ + record_.localHeaderOffset) ||
        !hasSignature(local, 3, 4) || static_cast<int>(little(local + 8, 2)) != record_.method ||
        static_cast<std::size_t>(little(local + 26, 2)) != record_.nameLength) {
        return Location::Unopenable;
    }
    const ZPOS64_T headerLength = kLocalFixedSize + little(local + 26, 2) + little(local + 28, 2);
    const ZPOS64_T span = headerLength + record_.compressedSize;
    if (record_.compressedSize > ~ZPOS64_T{0} - headerLength ||
        record_.localHeaderOffset > ~ZPOS64_T{0} - span) {
        return Location::Unopenable;
    }
    dataOffset_ = record_.localHeaderOffset + headerLength;
    return Location::Wide;
}

Zip64Entry::Extraction Zip64Entry::extract(RawEntryBuffers& buffers, const Sink& sink) const {
    const RawEntry entry{fd_,
                         dataOffset(),
                         record_.method,
                         record_.compressedSize,
                         record_.uncompressedSize,
                         static_cast<std::uint32_t>(record_.crc)};
    return readRawEntry(entry, BytesAfterStream::Refused, buffers, sink) ==
                   RawEntryOutcome::Complete
               ? Extraction::Complete
               : Extraction::BadData;
}
