#include "CentralDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "io/PosixIo.h"

namespace {

// The directory's window holds this much at most; a larger directory (millions of entries, or
// offsets that make most of the file look like one) is read in windows of this size.
constexpr std::size_t kWindowLimit = std::size_t{32} << 20;
// The 16-bit count that writers saturate: the directory's size tells where it ends.
constexpr std::uint64_t kSaturatedCount = 0xffff;

}  // namespace

CentralDirectory::CentralDirectory() = default;
CentralDirectory::~CentralDirectory() = default;

CentralDirectory::Opening CentralDirectory::open(const std::string& path) {
    errno = 0;
    // Non-blocking, so that a FIFO opens at once to be refused instead of waiting for a writer.
    owned_ = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!owned_.valid()) {
        cause_ = errno;
        return Opening::Unopenable;
    }
    fd_ = owned_.get();
    return locate();
}

CentralDirectory::Opening CentralDirectory::openDescriptor(int fd) {
    errno = 0;
    fd_ = fd;
    return locate();
}

CentralDirectory::Opening CentralDirectory::locate() {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        cause_ = errno;
        return Opening::Unopenable;
    }
    // Only a regular file is an archive: a FIFO or a device would block a read or never end.
    if (!S_ISREG(status.st_mode)) {
        cause_ = 0;
        return Opening::Unopenable;
    }
    if (!locateEndRecords(fd_, static_cast<std::uint64_t>(status.st_size), records_)) {
        cause_ = errno;
        return Opening::NotAnArchive;
    }
    const std::uint64_t& offset = records_.directoryOffset;
    const std::uint64_t& size = records_.directorySize;
    // A record that lies at the archive's very start has no directory in front of it: only the
    // archive that is nothing but its end record (what packing an empty list writes) is one. The
    // start of a cut record's archive is not known before its values are.
    const std::uint64_t knownStart = records_.cut ? 0 : records_.archiveStart;
    if (records_.valuesOffset == knownStart) {
        return holdsOnlyEndRecord(fd_) ? Opening::Empty : Opening::NotAnArchive;
    }
    if (!records_.onePart || size > ~std::uint64_t{0} - offset ||
        records_.valuesOffset - records_.archiveStart < offset + size) {
        return Opening::NotAnArchive;
    }
    // A count of 0 before records is a damaged end record, not an empty archive; so is a cut one.
    return records_.entries == 0 && size == 0 && !records_.cut ? Opening::Empty : Opening::Archive;
}

CentralDirectory::Cursor CentralDirectory::begin() const {
    return Cursor{records_.directoryOffset, 0};
}

CentralDirectory::Step CentralDirectory::next(Cursor& at, EntryRecord& out) {
    if (at.index > 0) {
        if (records_.entries == kSaturatedCount) {
            if (at.offset == records_.directoryOffset + records_.directorySize) {
                return Step::End;
            }
        } else if (records_.entries != 0 && at.index >= records_.entries) {
            return Step::End;
        }
    }
    const Step step = readRecord(at.offset, kWindowLimit, out);
    if (step != Step::Entry) {
        return step;
    }
    at.offset += recordLength_;
    ++at.index;
    return Step::Entry;
}

bool CentralDirectory::readAt(std::uint64_t offset, EntryRecord& out) {
    // One record, read for itself: its fixed part, then the rest, and none of the directory
    // behind it.
    return readRecord(offset, 0, out) == Step::Entry;
}

CentralDirectory::Step CentralDirectory::readRecord(std::uint64_t offset, std::size_t ahead,
                                                    EntryRecord& out) {
    if (offset > ~std::uint64_t{0} - records_.archiveStart) {
        return Step::Damaged;
    }
    const std::uint64_t place = records_.archiveStart + offset;
    const unsigned char* fixed = bytesAt(place, kCentralFixedSize, ahead);
    if (fixed == nullptr || !hasSignature(fixed, 1, 2)) {
        return Step::Damaged;
    }
    // The name and the extra field must be there; a comment that runs past the archive's end
    // is left out, and the walk ends behind it.
    const std::size_t variable = little(fixed + 28, 2) + little(fixed + 30, 2);
    const std::size_t commentLength = little(fixed + 32, 2);
    const unsigned char* bytes =
        bytesAt(place, kCentralFixedSize + variable + commentLength, ahead);
    const bool withComment = bytes != nullptr;
    if (!withComment) {
        bytes = bytesAt(place, kCentralFixedSize + variable, ahead);
    }
    CentralRecord central;
    if (bytes == nullptr || !parseCentralRecord(bytes, kCentralFixedSize + variable, central)) {
        return Step::Cut;
    }
    out.versionMadeBy = central.versionMadeBy;
    out.versionNeeded = central.versionNeeded;
    out.flags = central.flags;
    out.method = central.method;
    out.modified = DosDateTime{central.dosDate, central.dosTime};
    out.crc = central.crc;
    out.compressedSize = central.compressedSize;
    out.uncompressedSize = central.uncompressedSize;
    out.externalAttributes = central.externalAttributes;
    out.localHeaderOffset = central.localHeaderOffset;
    out.recordOffset = offset;
    out.deferred = central.deferred;
    out.sizesMissing = central.sizesMissing;
    out.placeMissing = central.placeMissing;
    const auto* name = reinterpret_cast<const char*>(bytes + kCentralFixedSize);
    out.name.assign(name, central.nameLength);
    out.extra.assign(name + central.nameLength, central.extraLength);
    if (withComment) {
        out.comment.assign(name + variable, commentLength);
    } else {
        out.comment.clear();
    }
    recordLength_ = kCentralFixedSize + variable + commentLength;
    return Step::Entry;
}

const unsigned char* CentralDirectory::bytesAt(std::uint64_t offset, std::size_t length,
                                               std::size_t ahead) {
    const std::uint64_t end = archiveEnd();
    if (offset > end || length > end - offset) {
        return nullptr;
    }
    if (offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
        length <= windowLength_ - (offset - windowStart_)) {
        return window_.get() + (offset - windowStart_);
    }
    // As much as the directory and the end records span from here, up to `ahead`.
    const auto want = static_cast<std::size_t>(
        std::max<std::uint64_t>(length, std::min<std::uint64_t>(end - offset, ahead)));
    if (windowCapacity_ < want) {
        window_.reset(new unsigned char[want]);
        windowCapacity_ = want;
        windowLength_ = 0;
    }
    const ssize_t got = readFullyAt(fd_, window_.get(), want, offset);
    windowStart_ = offset;
    windowLength_ = got < 0 ? 0 : static_cast<std::size_t>(got);
    return windowLength_ >= length ? window_.get() : nullptr;
}
