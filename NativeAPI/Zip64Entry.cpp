#include "Zip64Entry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ArchiveFile.h"

namespace {

constexpr std::size_t kCentralFixedSize = 46;
constexpr std::size_t kLocalFixedSize = 30;
constexpr ZPOS64_T kDeferred32 = 0xffffffffULL;
constexpr unsigned kDeferredDisk = 0xffff;
constexpr unsigned kZip64BlockId = 0x0001;

ZPOS64_T little(const unsigned char* at, int bytes) {
    ZPOS64_T value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

bool hasSignature(const unsigned char* at, unsigned char kind, unsigned char subkind) {
    return at[0] == 'P' && at[1] == 'K' && at[2] == kind && at[3] == subkind;
}

// The 64-bit block of an extra field, or null (with `length` untouched) when there is none or
// the field's blocks run past its end.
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

// Reads exactly `length` bytes at `offset`; false on an error or at the end of the file.
bool readAt(int fd, unsigned char* out, std::size_t length, ZPOS64_T offset) {
    while (length > 0) {
        if (offset > static_cast<ZPOS64_T>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<ZPOS64_T>(got);
    }
    return true;
}

// The leading members of minizip 1.1's reader state (unz64_s in its unzip.c): the file
// functions it was opened with, a flag, and the stream they opened. The public interface gives
// no way to the stream, which an entry beyond minizip's reach must be read from. These members
// are trusted only when the read function is one named here, so a reader of another layout
// or over other functions is never misread.
struct ReaderHead {
    zlib_filefunc64_32_def functions;
    int is64bitOpenFunction;
    voidpf stream;
};

}  // namespace

bool parseCentralRecord(const unsigned char* record, std::size_t length, CentralRecord& out) {
    if (length < kCentralFixedSize || !hasSignature(record, 1, 2)) {
        return false;
    }
    CentralRecord parsed;
    parsed.flags = static_cast<uLong>(little(record + 8, 2));
    parsed.method = static_cast<int>(little(record + 10, 2));
    parsed.crc = static_cast<uLong>(little(record + 16, 4));
    parsed.compressedSize = little(record + 20, 4);
    parsed.uncompressedSize = little(record + 24, 4);
    parsed.nameLength = static_cast<std::size_t>(little(record + 28, 2));
    parsed.extraLength = static_cast<std::size_t>(little(record + 30, 2));
    const auto disk = static_cast<unsigned>(little(record + 34, 2));
    parsed.localHeaderOffset = little(record + 42, 4);
    if (length - kCentralFixedSize < parsed.nameLength + parsed.extraLength) {
        return false;
    }
    ZPOS64_T* const fields[] = {&parsed.uncompressedSize, &parsed.compressedSize,
                                &parsed.localHeaderOffset};
    const bool anyDeferred =
        disk == kDeferredDisk ||
        std::any_of(std::begin(fields), std::end(fields),
                    [](const ZPOS64_T* field) { return *field == kDeferred32; });
    if (anyDeferred) {
        std::size_t blockLength = 0;
        const unsigned char* block = zip64Block(record + kCentralFixedSize + parsed.nameLength,
                                                parsed.extraLength, blockLength);
        if (block == nullptr) {
            return false;
        }
        std::size_t at = 0;
        for (ZPOS64_T* field : fields) {
            if (*field != kDeferred32) {
                continue;
            }
            if (at + 8 > blockLength) {
                return false;
            }
            *field = little(block + at, 8);
            at += 8;
        }
        if (disk == kDeferredDisk && at + 4 > blockLength) {
            return false;
        }
        parsed.deferred = true;
    }
    out = parsed;
    return true;
}

int readerDescriptor(unzFile archive) {
    if (archive == nullptr) {
        return -1;
    }
    ReaderHead head{};
    std::memcpy(&head, archive, sizeof head);
    if (head.stream == nullptr) {
        return -1;
    }
    const read_file_func read = head.functions.zfile_func64.zread_file;
    const int ours = bufferedFileDescriptor(read, head.stream);
    if (ours >= 0) {
        return ours;
    }
    zlib_filefunc64_def stdio{};
    fill_fopen64_filefunc(&stdio);  // unzOpen's and unzOpen64's functions
    if (read == stdio.zread_file) {
        return ::fileno(static_cast<FILE*>(head.stream));
    }
    return -1;
}

unsigned char* RawEntryBuffers::input() {
    if (!input_) {
        input_.reset(new unsigned char[kArchiveBufferSize]);
    }
    return input_.get();
}

unsigned char* RawEntryBuffers::output() {
    if (!output_) {
        output_.reset(new unsigned char[kArchiveBufferSize]);
    }
    return output_.get();
}

InflateStream& RawEntryBuffers::inflater() {
    if (!inflater_) {
        inflater_ = std::make_unique<InflateStream>();
    }
    return *inflater_;
}

Zip64Entry::Status Zip64Entry::locate(unzFile archive, const unz_file_info64& info,
                                      const std::string& extra) {
    std::size_t blockLength = 0;
    if (zip64Block(reinterpret_cast<const unsigned char*>(extra.data()), extra.size(),
                   blockLength) == nullptr) {
        return Status::Ordinary;
    }
    fd_ = readerDescriptor(archive);
    if (fd_ < 0) {
        // Without the stream the record cannot be read again. An entry with a deferred size
        // cannot be read at all; one with only a deferred offset is left to minizip, whose
        // opening fails on the local header it does not find at 0xffffffff.
        const bool sizeDeferred =
            info.uncompressed_size == kDeferred32 || info.compressed_size == kDeferred32;
        return sizeDeferred ? Status::Unreadable : Status::Ordinary;
    }
    // The record minizip read last, read again: its position is all minizip tells. That it is
    // the same record (and not one shifted by data before the archive) shows in its fields.
    const ZPOS64_T position = unzGetOffset64(archive);
    std::string bytes(kCentralFixedSize + info.size_filename + info.size_file_extra, '\0');
    auto* const raw = reinterpret_cast<unsigned char*>(&bytes[0]);
    if (!readAt(fd_, raw, bytes.size(), position) ||
        !parseCentralRecord(raw, bytes.size(), record_) || record_.crc != info.crc ||
        record_.method != static_cast<int>(info.compression_method) || record_.flags != info.flag ||
        record_.nameLength != info.size_filename || record_.extraLength != info.size_file_extra) {
        return Status::Unreadable;
    }
    if (!record_.deferred) {
        return Status::Ordinary;
    }
    // Encrypted data could only be read with a password, which the service never has.
    if ((record_.method != 0 && record_.method != Z_DEFLATED) || (record_.flags & 1) != 0) {
        return Status::Unopenable;
    }
    unsigned char local[kLocalFixedSize];
    if (!readAt(fd_, local, sizeof local, record_.localHeaderOffset) ||
        !hasSignature(local, 3, 4) || static_cast<int>(little(local + 8, 2)) != record_.method ||
        static_cast<std::size_t>(little(local + 26, 2)) != record_.nameLength) {
        return Status::Unopenable;
    }
    const ZPOS64_T headerLength = kLocalFixedSize + little(local + 26, 2) + little(local + 28, 2);
    const ZPOS64_T span = headerLength + record_.compressedSize;
    if (record_.compressedSize > ~ZPOS64_T{0} - headerLength ||
        record_.localHeaderOffset > ~ZPOS64_T{0} - span) {
        return Status::Unopenable;
    }
    dataOffset_ = record_.localHeaderOffset + headerLength;
    return Status::Wide;
}

Zip64Entry::Status Zip64Entry::extract(RawEntryBuffers& buffers, const Sink& sink) const {
    const bool stored = record_.method == 0;
    if (stored && record_.compressedSize != record_.uncompressedSize) {
        return Status::BadData;
    }
    unsigned char* const input = buffers.input();
    unsigned char* const output = stored ? nullptr : buffers.output();
    z_stream* stream = nullptr;
    if (!stored) {
        stream = &buffers.inflater().get();
        buffers.inflater().reset();
    }
    uLong crc = crc32(0, nullptr, 0);
    ZPOS64_T total = 0;
    auto emit = [&](const unsigned char* data, std::size_t length) {
        if (length == 0) {
            return true;  // the sink never sees an empty part
        }
        if (length > record_.uncompressedSize - total) {
            return false;  // more than declared: stop before writing it
        }
        sink(data, length);
        crc = crc32_z(crc, data, static_cast<z_size_t>(length));
        total += length;
        return true;
    };
    bool ended = stored;
    for (ZPOS64_T read = 0; read < record_.compressedSize;) {
        if (ended && !stored) {
            return Status::BadData;  // compressed data behind the stream's end
        }
        const auto want = static_cast<std::size_t>(
            std::min<ZPOS64_T>(record_.compressedSize - read, kArchiveBufferSize));
        if (!readAt(fd_, input, want, dataOffset_ + read)) {
            return Status::BadData;  // the archive ends inside the entry, or cannot be read
        }
        read += want;
        if (stored) {
            if (!emit(input, want)) {
                return Status::BadData;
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
                return Status::BadData;
            }
            const std::size_t produced = kArchiveBufferSize - stream->avail_out;
            if (!emit(output, produced)) {
                return Status::BadData;
            }
            if (result == Z_BUF_ERROR && produced == 0) {
                break;  // all input taken: the next block continues the stream
            }
        } while (!ended && (stream->avail_in > 0 || stream->avail_out == 0));
        if (ended && stream->avail_in > 0) {
            return Status::BadData;
        }
    }
    if (!ended || total != record_.uncompressedSize || crc != record_.crc) {
        return Status::BadData;
    }
    return Status::Wide;
}
