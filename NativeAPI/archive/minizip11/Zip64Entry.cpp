#include "Zip64Entry.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "format/ZipFormat.h"
#include "io/PosixIo.h"

unsigned char* RawEntryBuffers::input() {
    return input_.get();
}

unsigned char* RawEntryBuffers::output() {
    return output_.get();
}

InflateStream& RawEntryBuffers::inflater() {
    if (!inflater_) {
        inflater_ = std::make_unique<InflateStream>();
    }
    return *inflater_;
}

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
    const bool stored = record_.method == 0;
    if (stored && record_.compressedSize != record_.uncompressedSize) {
        return Extraction::BadData;
    }
    unsigned char* const input = buffers.input();
    unsigned char* const output = stored ? nullptr : buffers.output();
    z_stream* stream = nullptr;
    if (!stored) {
        stream = &buffers.inflater().get();
        buffers.inflater().reset();
    }
    std::uint32_t crc = 0;
    ZPOS64_T total = 0;
    auto emit = [&](const unsigned char* data, std::size_t length) {
        if (length == 0) {
            return true;  // the sink never sees an empty part
        }
        if (length > record_.uncompressedSize - total) {
            return false;  // more than declared: stop before writing it
        }
        sink(data, length);
        crc = libdeflate_crc32(crc, data, length);
        total += length;
        return true;
    };
    bool ended = stored;
    for (ZPOS64_T read = 0; read < record_.compressedSize;) {
        if (ended && !stored) {
            return Extraction::BadData;  // compressed data behind the stream's end
        }
        const auto want = static_cast<std::size_t>(
            std::min<ZPOS64_T>(record_.compressedSize - read, kArchiveBufferSize));
        if (!readExactlyAt(fd_, input, want, start_ + dataOffset_ + read)) {
            return Extraction::BadData;  // the archive ends inside the entry, or cannot be read
        }
        read += want;
        if (stored) {
            if (!emit(input, want)) {
                return Extraction::BadData;
            }
            continue;
        }
        stream->next_in = input;
        stream->avail_in = static_cast<uInt>(want);
        do {
            stream->next_out = output;
            stream->avail_out = static_cast<uInt>(kArchiveBufferSize);
            const int result = inflate(stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                return Extraction::BadData;
            }
            const std::size_t produced = kArchiveBufferSize - stream->avail_out;
            if (!emit(output, produced)) {
                return Extraction::BadData;
            }
            if (result == Z_BUF_ERROR && produced == 0) {
                break;  // all input taken: the next block continues the stream
            }
        } while (!ended && (stream->avail_in > 0 || stream->avail_out == 0));
        if (ended && stream->avail_in > 0) {
            return Extraction::BadData;
        }
    }
    if (!ended || total != record_.uncompressedSize || crc != record_.crc) {
        return Extraction::BadData;
    }
    return Extraction::Complete;
}
