#include "Performer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ArchiveErrors.h"
#include "EndRecords.h"
#include "TempFile.h"
#include "Utf8.h"
#include "Zip64Entry.h"
#include "ZipHandles.h"

namespace {

// The service's source file as the build names it; every record carries it.
const char* const kModule = "jni/../../NativeAPI/Performer.cpp";

// Raised at the place that detects the failure, so the record carries that line.
PError makeRecord(ArchiveError id, int line, const std::string& detail = std::string()) {
    const ArchiveErrorInfo& info = archiveErrorInfo(id);
    return PError(info.code, info.message + detail, kModule, std::string(), line);
}

[[noreturn]] void raise(ArchiveError id, int line, const std::string& detail = std::string()) {
    throw makeRecord(id, line, detail);
}

// A record made inside a catch-all must not throw itself: without memory for it the target
// keeps what it held, which is the best a caller can still be told.
void storeRecord(PError& target, ArchiveError id, int line) noexcept {
    try {
        target = makeRecord(id, line);
    } catch (...) {
    }
}

// The parser's text without its "[json.exception.<kind>.<id>] " tag.
std::string parserDescription(const char* what) {
    std::string text = what;
    if (text.rfind("[json.exception.", 0) == 0) {
        const std::string::size_type end = text.find("] ");
        if (end != std::string::npos) {
            text.erase(0, end + 2);
        }
    }
    return text;
}

// Strict parsing: no comments, nothing but blanks behind the value. False when the text is not
// a JSON object; `fault` is then the parser's description, or empty for valid JSON of another
// type. A request may be hundreds of megabytes and its wide text takes four bytes a character,
// so the text is converted once and each form is released as soon as the next one exists: the
// wide text when the UTF-8 text is made, the UTF-8 text when it is parsed.
bool parseRequestObject(std::wstring& request, nlohmann::json& object, std::string& fault) {
    fault.clear();
    std::string text = wstr2str(request);
    std::wstring().swap(request);
    try {
        object = nlohmann::json::parse(text, nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        fault = parserDescription(e.what());
        return false;
    }
    return object.is_object();
}

nlohmann::json* member(nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isString(const nlohmann::json* value) {
    return value != nullptr && value->is_string();
}

// The text of a string value, moved out of the parsed request rather than copied.
std::string takeString(nlohmann::json& value) {
    return std::move(value.get_ref<std::string&>());
}

// A zero character would cut the path short at the file system, silently naming another file.
bool holdsZero(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// Streaming buffers of one call, allocated once and reused for every file and entry.
struct Buffers {
    std::unique_ptr<unsigned char[]> input{new unsigned char[kArchiveBufferSize]};
    std::unique_ptr<unsigned char[]> output{new unsigned char[kArchiveBufferSize]};
};

// ---- packing

std::string entryNameOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// General purpose bit 11: the name is UTF-8. Pure ASCII names keep flag 0.
uLong nameFlags(const std::string& name) {
    const bool wide = std::any_of(name.begin(), name.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return wide ? (1UL << 11) : 0;
}

// Sizes whose compressed form could reach 4 GiB need the 64-bit extension, and it must be
// chosen when the entry is started.
constexpr ZPOS64_T kZip64Limit = 0xffffffffULL;

class Packer {
  public:
    explicit Packer(zipFile archive) : archive_(archive) {}

    void add(const std::string& path) {
        FileDescriptor input(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!input.valid()) {
            raise(ArchiveError::ZipOpenFile, __LINE__, path);
        }
        struct stat status {};
        if (::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            raise(ArchiveError::ZipOpenFile, __LINE__, path);
        }
        const auto size = static_cast<ZPOS64_T>(status.st_size);
        const std::string name = entryNameOf(path);

        deflater_.reset();
        const int zip64 = deflater_.bound(size) >= kZip64Limit ? 1 : 0;
        const zip_fileinfo info{};  // DOS time 0, date 0x0020; attributes 0
        if (zipOpenNewFileInZip4_64(archive_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, nameFlags(name),
                                    zip64) != ZIP_OK) {
            raise(ArchiveError::ZipOpenEntry, __LINE__);
        }
        ZipWriterEntry entry(archive_);

        // Read to the end whatever fstat said: files of /proc report size 0 and hold data, and a
        // file that grows meanwhile is packed as far as it was read. Fewer bytes than the size
        // mean it shrank or a read failed.
        uLong crc = crc32(0, nullptr, 0);
        ZPOS64_T done = 0;
        for (;;) {
            const ssize_t got = ::read(input.get(), buffers_.input.get(), kArchiveBufferSize);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                raise(ArchiveError::ZipReadFile, __LINE__, path);
            }
            if (got == 0) {
                break;
            }
            crc = crc32_z(crc, buffers_.input.get(), static_cast<z_size_t>(got));
            compress(buffers_.input.get(), static_cast<std::size_t>(got), Z_NO_FLUSH);
            done += static_cast<ZPOS64_T>(got);
            checkFits(zip64, done);
        }
        if (done < size) {
            raise(ArchiveError::ZipReadFile, __LINE__, path);
        }
        compress(nullptr, 0, Z_FINISH);
        checkFits(zip64, done);
        if (!entry.close(done, crc)) {
            raise(ArchiveError::ZipWrite, __LINE__);
        }
    }

  private:
    // The extension is chosen from fstat's size when the entry starts; a file that grew past
    // what an entry without it can hold would get sizes cut to 32 bits, a broken archive. The
    // call fails instead, as when the archive cannot be written.
    void checkFits(int zip64, ZPOS64_T done) {
        if (zip64 == 0 && (done >= kZip64Limit || deflater_.get().total_out >= kZip64Limit)) {
            raise(ArchiveError::ZipWrite, __LINE__);
        }
    }

    void compress(unsigned char* data, std::size_t length, int flush) {
        z_stream& stream = deflater_.get();
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(length);
        do {
            stream.next_out = buffers_.output.get();
            stream.avail_out = static_cast<uInt>(kArchiveBufferSize);
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                throw std::runtime_error("deflate stream error");
            }
            const auto produced = static_cast<unsigned>(kArchiveBufferSize - stream.avail_out);
            if (produced != 0 &&
                zipWriteInFileInZip(archive_, buffers_.output.get(), produced) != ZIP_OK) {
                raise(ArchiveError::ZipWrite, __LINE__);
            }
        } while (stream.avail_out == 0);
    }

    zipFile archive_;
    DeflateStream deflater_;
    Buffers buffers_;
};

void pack(const std::string& archivePath, const std::vector<std::string>& filePaths) {
    // An existing archive that may not be written fails as it always did, although the new
    // archive mostly replaces it by a rename.
    TempFile temporary;
    if (!temporary.open(AT_FDCWD, archivePath, TempFile::Links::Follow)) {
        raise(ArchiveError::ZipCreate, __LINE__);
    }
    if (!temporary.close()) {
        raise(ArchiveError::ZipCreate, __LINE__);
    }
    ZipWriter writer;
    if (!writer.create(temporary.path().c_str())) {
        raise(ArchiveError::ZipCreate, __LINE__);
    }
    Packer packer(writer.get());
    for (const std::string& path : filePaths) {
        packer.add(path);
    }
    if (!writer.close() || !completeEndRecords(temporary.path(), filePaths.size())) {
        raise(ArchiveError::ZipWrite, __LINE__);
    }
    if (!temporary.commit()) {
        raise(ArchiveError::ZipCreate, __LINE__);
    }
}

// ---- unpacking

// Debian's minizip cannot open an archive that is nothing but its end record (what packing an
// empty list writes), so such a file is recognised here: an end record at the very place where
// one without further data would lie, declaring no entries.
bool holdsOnlyEndRecord(const std::string& archivePath) {
    constexpr std::size_t kEndRecordSize = 22;
    constexpr std::size_t kLongestComment = 0xffff;
    FileDescriptor input(::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!input.valid() || ::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size < kEndRecordSize || size > kEndRecordSize + kLongestComment) {
        return false;
    }
    unsigned char record[kEndRecordSize];
    if (::pread(input.get(), record, kEndRecordSize, 0) != static_cast<ssize_t>(kEndRecordSize)) {
        return false;
    }
    auto u16 = [&record](std::size_t at) {
        return static_cast<std::size_t>(record[at] | (record[at + 1] << 8));
    };
    const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
    return signature && u16(8) == 0 && u16(10) == 0 && kEndRecordSize + u16(20) == size;
}

// Names that would leave the destination, or that the file system would cut short.
bool isSafeEntryName(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        return false;
    }
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates every missing folder of `path` (a folder the caller named; links in it are followed).
bool makeFolders(const std::string& path) {
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), 0777) != 0 &&
            !(errno == EEXIST && isFolder(folder))) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

// Opens the folder `relative` below the folder `base`, creating the parts that are missing.
// Parts come from an entry's name, so a symbolic link among them is never followed: the walk
// fails on it, as on anything else that is not a folder. Invalid on failure.
FileDescriptor openFolderBelow(int base, const std::string& relative) {
    FileDescriptor current;
    std::string::size_type start = 0;
    while (start < relative.size()) {
        std::string::size_type end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        const int at = current.valid() ? current.get() : base;
        if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
            return FileDescriptor();
        }
        FileDescriptor next(
            ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            return FileDescriptor();
        }
        current = std::move(next);
    }
    if (!current.valid()) {
        current = FileDescriptor(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return current;
}

bool writeAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

using NoteSink = std::function<void(const std::string&)>;

// Why an entry cannot be read faithfully, or empty when it can. minizip hands out the stored
// bytes of a method it cannot decode (bzip2, without checking the CRC-32) and of an encrypted
// entry read without a password, so only stored and deflated entries without encryption are
// let through. AES entries carry method 99 and bit 0 as well, and count as encrypted.
std::string refusalOf(const unz_file_info64& info) {
    if ((info.flag & 1U) != 0) {
        return "encrypted";
    }
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        return "compression method " + std::to_string(info.compression_method);
    }
    return std::string();
}

class Unpacker {
  public:
    Unpacker(unzFile archive, const std::string& destination, const NoteSink& note)
        : archive_(archive), destination_(destination), note_(note) {}

    void extractCurrent() {
        // The information comes before the entry is opened: it decides how to open it.
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            raise(ArchiveError::UnzEntryInfo, __LINE__);
        }
        std::string name(info.size_filename, '\0');
        std::string extra(info.size_file_extra, '\0');
        if (unzGetCurrentFileInfo64(archive_, &info, &name[0], static_cast<uLong>(name.size()),
                                    &extra[0], static_cast<uLong>(extra.size()), nullptr,
                                    0) != UNZ_OK) {
            raise(ArchiveError::UnzEntryInfo, __LINE__);
        }
        const std::string refusal = refusalOf(info);
        if (!refusal.empty()) {
            note_("Entry \"" + name + "\" refused: " + refusal);
            raise(ArchiveError::UnzOpenEntry, __LINE__);
        }
        // Entries whose sizes or place minizip cannot read are located and read here.
        Zip64Entry wideEntry;
        const Zip64Entry::Status located = wideEntry.locate(archive_, info, extra);
        if (located == Zip64Entry::Status::Unreadable) {
            raise(ArchiveError::UnzEntryInfo, __LINE__);
        }
        if (located == Zip64Entry::Status::Unopenable) {
            raise(ArchiveError::UnzOpenEntry, __LINE__);
        }
        const bool wide = located == Zip64Entry::Status::Wide;
        ZipReaderEntry entry;
        if (wide) {
            claimSpan(wideEntry.dataOffset(), wideEntry.compressedSize());
        } else {
            if (!entry.open(archive_)) {
                raise(ArchiveError::UnzOpenEntry, __LINE__);
            }
            claimSpan(unzGetCurrentFileZStreamPos64(archive_), info.compressed_size);
        }
        // The destination is a text prefix: its last part and the name's first part become one
        // part of the output path ("out/." and "./x" give "out/../x"), so both are checked
        // together too.
        if (!isSafeEntryName(name) || !isSafeEntryName(destinationTail_ + name)) {
            raise(ArchiveError::UnzOpenOut, __LINE__);
        }
        // Below the destination's folder: its last part joined with the name.
        const std::string relative = destinationTail_ + name;
        if (!relative.empty() && relative.back() == '/') {
            if (!openFolderBelow(destinationFolder(), relative).valid()) {
                raise(ArchiveError::UnzOpenOut, __LINE__);
            }
            return;
        }
        // Entries of one folder follow each other; it is opened once for all of them.
        const std::string::size_type slash = relative.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
        if (!knownFolder_.valid() || folder != knownFolderName_) {
            knownFolder_ = openFolderBelow(destinationFolder(), folder);
            if (!knownFolder_.valid()) {
                raise(ArchiveError::UnzOpenOut, __LINE__);
            }
            knownFolderName_ = folder;
        }
        TempFile output;
        if (!output.open(knownFolder_.get(), relative.substr(folder.size()),
                         TempFile::Links::Refuse)) {
            raise(ArchiveError::UnzOpenOut, __LINE__);
        }
        const int fd = output.fd();
        if (wide) {
            const Zip64Entry::Sink sink = [fd](const unsigned char* data, std::size_t length) {
                if (!writeAll(fd, data, length)) {
                    raise(ArchiveError::UnzWriteOut, __LINE__);
                }
            };
            if (wideEntry.extract(rawBuffers_, sink) != Zip64Entry::Status::Wide) {
                raise(ArchiveError::UnzEntryData, __LINE__);
            }
        } else {
            copyDecoded(info, fd);
            // Closing the entry checks its CRC-32.
            if (entry.close() != UNZ_OK) {
                raise(ArchiveError::UnzEntryData, __LINE__);
            }
        }
        if (!output.close()) {
            raise(ArchiveError::UnzWriteOut, __LINE__);
        }
        if (!output.commit()) {
            raise(ArchiveError::UnzOpenOut, __LINE__);
        }
    }

  private:
    // One block of data that several entries point at is written once per entry: a few KiB
    // can stand for terabytes. An entry whose data overlaps an earlier entry's is refused
    // before anything is written for it; honest archives never share data.
    void claimSpan(ZPOS64_T start, ZPOS64_T length) {
        if (length == 0) {
            return;
        }
        const ZPOS64_T end = length > ~ZPOS64_T{0} - start ? ~ZPOS64_T{0} : start + length;
        const auto next = spans_.lower_bound(start);
        if ((next != spans_.end() && next->first < end) ||
            (next != spans_.begin() && std::prev(next)->second > start)) {
            raise(ArchiveError::UnzEntryInfo, __LINE__);
        }
        spans_.emplace_hint(next, start, end);
    }

    void copyDecoded(const unz_file_info64& info, int fd) {
        ZPOS64_T total = 0;
        for (;;) {
            const int got = unzReadCurrentFile(archive_, buffer_.get(),
                                               static_cast<unsigned>(kArchiveBufferSize));
            if (got < 0) {
                raise(ArchiveError::UnzEntryData, __LINE__);
            }
            if (got == 0) {
                break;
            }
            if (!writeAll(fd, buffer_.get(), static_cast<std::size_t>(got))) {
                raise(ArchiveError::UnzWriteOut, __LINE__);
            }
            total += static_cast<ZPOS64_T>(got);
        }
        // The reader checks the CRC-32 only when the whole declared size was read.
        if (total != info.uncompressed_size) {
            raise(ArchiveError::UnzEntryData, __LINE__);
        }
    }

    // The folder part of the destination, which the caller named: links in it are followed,
    // its missing folders are created, and it is opened once.
    int destinationFolder() {
        if (destinationPrefix_.empty()) {
            return AT_FDCWD;
        }
        if (!destinationFolder_.valid()) {
            if (!makeFolders(destinationPrefix_)) {
                raise(ArchiveError::UnzOpenOut, __LINE__);
            }
            destinationFolder_ = FileDescriptor(
                ::open(destinationPrefix_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!destinationFolder_.valid()) {
                raise(ArchiveError::UnzOpenOut, __LINE__);
            }
        }
        return destinationFolder_.get();
    }

    unzFile archive_;
    const std::string& destination_;
    const NoteSink& note_;
    const std::string destinationPrefix_ = destination_.substr(0, destination_.rfind('/') + 1);
    const std::string destinationTail_ = destination_.substr(destinationPrefix_.size());
    FileDescriptor destinationFolder_;
    FileDescriptor knownFolder_;          // the folder of the last file written
    std::string knownFolderName_;         // its path below the destination's folder
    std::map<ZPOS64_T, ZPOS64_T> spans_;  // start -> end of the data of every entry so far
    std::unique_ptr<unsigned char[]> buffer_{new unsigned char[kArchiveBufferSize]};
    RawEntryBuffers rawBuffers_;  // for the entries read past minizip
};

void unpack(const std::string& archivePath, const std::string& destination, const NoteSink& note) {
    ZipReader reader;
    if (!reader.open(archivePath.c_str())) {
        if (holdsOnlyEndRecord(archivePath)) {
            raise(ArchiveError::UnzFirstEntry, __LINE__);
        }
        raise(ArchiveError::UnzOpenArchive, __LINE__);
    }
    if (unzGoToFirstFile(reader.get()) != UNZ_OK) {
        raise(ArchiveError::UnzFirstEntry, __LINE__);
    }
    Unpacker unpacker(reader.get(), destination, note);
    const DirectoryWalk walk(reader.get());
    for (;;) {
        unpacker.extractCurrent();
        if (walk.atLastRecord()) {
            break;
        }
        const int next = unzGoToNextFile(reader.get());
        if (next == UNZ_END_OF_LIST_OF_FILE) {
            break;
        }
        if (next != UNZ_OK) {
            raise(ArchiveError::UnzEntryInfo, __LINE__);
        }
    }
}

}  // namespace

Performer::Performer() = default;

Performer::~Performer() = default;

void Performer::note(const std::string& /*text*/) {}

std::wstring Performer::GetLastError() {
    try {
        return str2wstr(lastError.message());
    } catch (...) {
        return std::wstring();
    }
}

bool Performer::MakeZip(std::wstring request) {
    try {
        // Checked before the conversion, which drops a lone surrogate: what is left of a path may
        // name another one (".<low>./" would become "../").
        if (holdsLoneSurrogate(request)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        nlohmann::json object;
        std::string fault;
        if (!parseRequestObject(request, object, fault)) {
            raise(ArchiveError::RequestNotObject, __LINE__, fault);
        }
        nlohmann::json* archivePath = member(object, "PathFileZip");
        if (!isString(archivePath)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        nlohmann::json* files = member(object, "FilePaths");
        if (files == nullptr || !files->is_array()) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        const std::string archive = takeString(*archivePath);
        if (holdsZero(archive)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        std::vector<std::string> filePaths;
        filePaths.reserve(files->size());
        for (nlohmann::json& item : *files) {
            filePaths.push_back(item.is_string() ? takeString(item) : std::string());
            if (holdsZero(filePaths.back())) {
                raise(ArchiveError::RequestFormat, __LINE__);
            }
        }
        object = nullptr;  // only husks are left; the paths were moved out
        return zipPackage(archive, filePaths);
    } catch (const PError& error) {
        lastError = error;
    } catch (...) {
        storeRecord(lastError, ArchiveError::RequestUnexpected, __LINE__);
    }
    return false;
}

bool Performer::MakeUnZip(std::wstring request) {
    try {
        if (holdsLoneSurrogate(request)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        nlohmann::json object;
        std::string fault;
        if (!parseRequestObject(request, object, fault)) {
            raise(ArchiveError::RequestNotObject, __LINE__, fault);
        }
        nlohmann::json* archivePath = member(object, "PathFileZip");
        if (!isString(archivePath)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        nlohmann::json* destination = member(object, "Path");
        if (!isString(destination)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        const std::string archive = takeString(*archivePath);
        if (holdsZero(archive)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        const std::string prefix = takeString(*destination);
        if (holdsZero(prefix)) {
            raise(ArchiveError::RequestFormat, __LINE__);
        }
        return unzPackage(archive, prefix);
    } catch (const PError& error) {
        lastError = error;
    } catch (...) {
        storeRecord(lastError, ArchiveError::RequestUnexpected, __LINE__);
    }
    return false;
}

bool Performer::zipPackage(const std::string& archivePath,
                           const std::vector<std::string>& filePaths) {
    lastError.clear();
    try {
        pack(archivePath, filePaths);
    } catch (const PError& error) {
        lastError = error;
    } catch (...) {
        storeRecord(lastError, ArchiveError::ZipUnexpected, __LINE__);
    }
    return lastError.code() == 0;
}

bool Performer::unzPackage(const std::string& archivePath, const std::string& destination) {
    lastError.clear();
    try {
        unpack(archivePath, destination, [this](const std::string& text) { note(text); });
    } catch (const PError& error) {
        lastError = error;
    } catch (...) {
        storeRecord(lastError, ArchiveError::UnzUnexpected, __LINE__);
    }
    return lastError.code() == 0;
}

namespace {

// The whole entry in one array, filled as it is read.
PByteArray entryArray(ZPOS64_T size) {
    if (size > std::numeric_limits<unsigned long>::max()) {
        throw std::bad_alloc();
    }
    return PByteArray(static_cast<unsigned char>(0), static_cast<unsigned long>(size));
}

}  // namespace

PByteArray unzipFile(void* const& archive, PError* error) {
    PByteArray result;
    try {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            raise(ArchiveError::EntryInfo, __LINE__);
        }
        // The extra field tells whether minizip's sizes and offset can be trusted.
        std::string extra(info.size_file_extra, '\0');
        if (!extra.empty() &&
            unzGetCurrentFileInfo64(archive, &info, nullptr, 0, &extra[0],
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
            raise(ArchiveError::EntryInfo, __LINE__);
        }
        if (!refusalOf(info).empty()) {
            raise(ArchiveError::EntryOpen, __LINE__);
        }
        Zip64Entry wideEntry;
        const Zip64Entry::Status located = wideEntry.locate(archive, info, extra);
        if (located == Zip64Entry::Status::Unreadable) {
            raise(ArchiveError::EntryInfo, __LINE__);
        }
        if (located == Zip64Entry::Status::Unopenable) {
            raise(ArchiveError::EntryOpen, __LINE__);
        }
        if (located == Zip64Entry::Status::Wide) {
            result = entryArray(wideEntry.uncompressedSize());
            unsigned char* const data = result.data();
            ZPOS64_T total = 0;
            const Zip64Entry::Sink sink = [data, &total](const unsigned char* part,
                                                         std::size_t length) {
                std::memcpy(data + total, part, length);
                total += length;
            };
            RawEntryBuffers buffers;
            if (wideEntry.extract(buffers, sink) != Zip64Entry::Status::Wide) {
                raise(ArchiveError::EntryData, __LINE__);
            }
            return result;
        }
        ZipReaderEntry entry;
        if (!entry.open(archive)) {
            raise(ArchiveError::EntryOpen, __LINE__);
        }
        result = entryArray(info.uncompressed_size);
        unsigned char* const data = result.data();
        ZPOS64_T total = 0;
        while (total < info.uncompressed_size) {
            const auto want = static_cast<unsigned>(
                std::min<ZPOS64_T>(info.uncompressed_size - total, kArchiveBufferSize));
            const int got = unzReadCurrentFile(archive, data + total, want);
            if (got < 0) {
                PError record = makeRecord(ArchiveError::EntryRead, __LINE__);
                record.setError(got, record.message());
                throw record;
            }
            if (got == 0) {
                break;
            }
            total += static_cast<ZPOS64_T>(got);
        }
        if (total != info.uncompressed_size) {
            raise(ArchiveError::EntryData, __LINE__);
        }
        if (entry.close() != UNZ_OK) {
            raise(ArchiveError::EntryData, __LINE__);
        }
    } catch (const PError& record) {
        if (error != nullptr) {
            *error = record;
        }
    } catch (...) {
        if (error != nullptr) {
            storeRecord(*error, ArchiveError::EntryUnexpected, __LINE__);
        }
    }
    return result;
}
