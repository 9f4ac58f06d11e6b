#pragma once

// Writing one entry into the archive: a folder's empty stored entry, or a file read to its end,
// deflated by the chunked engine or stored. It decides what the headers say (time, attributes,
// "version made by", the 64-bit extension, the method) from the entry alone; which entries a
// request makes, and under which names, is PackItems' to decide.
//
// A file is stored at every level when deflating it does not pay: when the probe finds none of
// its chunks worth deflating (photos, videos, archives; Compressibility.h), and when a file that
// the engine compresses in one call comes out no smaller than itself (tiny and empty files). In
// a deflated file, each chunk the probe finds not worth it goes out as stored blocks. Level 0
// stores every file. With an encryptor, every file's entry is encrypted; folders stay plain.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EntrySink.h"
#include "deflate/Compressibility.h"
#include "deflate/DeflateChunks.h"
#include "io/FileDescriptor.h"
#include "zip/ArchiveWriter.h"
#include "zip/EntryEncryptor.h"

// An entry's extra fields as its local header and its central record write them.
struct EntryExtra {
    std::string local;
    std::string central;
};

class EntryWriter final : public EntrySink {
  public:
    // Writes into `archive`; `level` as PackOptions has it; files encrypted by `encryptor` where
    // there is one.
    EntryWriter(ArchiveWriter& archive, int level, EntryEncryptor* encryptor = nullptr);
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // Stored and empty, as zip writes a folder: its time, and its mode above the DOS folder
    // attribute. `name` ends with "/".
    void writeFolder(const std::string& name, const struct stat& status) override;
    // The regular file open at `input` (at `path`, for the record) of `status`, as `name`.
    void writeFile(const std::string& path, const std::string& name, const FileDescriptor& input,
                   const struct stat& status) override;

    // A file whose data others read and compressed (ParallelPacking.h), written here all the
    // same, in four steps: its header from `status` (`name` must outlive the entry), the method
    // (deflated or stored), its bytes as they go into the archive, each after the count of the
    // file's bytes read so far, and its end.
    void openFile(const std::string& name, const struct stat& status);
    void startData(bool deflated) { start(deflated ? Method::Deflated : Method::Stored); }
    void putData(std::uint64_t readSoFar, const unsigned char* data, std::size_t size) {
        read_ = readSoFar;
        checkFits();
        put(data, size);
    }
    void closeFile(std::uint32_t crc, std::uint64_t read) {
        read_ = read;
        checkFits();
        finish(crc);
    }
    int level() const { return level_; }

  private:
    enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };

    std::size_t readPiece(const std::string& path, const FileDescriptor& input);
    void start(Method method);
    void put(const unsigned char* data, std::size_t size);
    void finish(std::uint32_t crc);
    void takeDeflated(const unsigned char* data, std::size_t size);
    void checkFits() const;

    ArchiveWriter& archive_;
    int level_;
    EntryEncryptor* encryptor_;                // null: nothing is encrypted
    std::optional<ChunkedDeflater> deflater_;  // none at level 0
    CompressibilityProbe probe_;
    std::unique_ptr<unsigned char[]> piece_;  // the file's bytes as they are read
    std::size_t pieceSize_;

    // The entry being written: its header until it is started, what it holds so far, and the
    // engine's output for a file it compressed in one call, which waits for the method to be
    // chosen.
    NewEntry entry_;
    EntryExtra times_;
    EntryExtra encryptedExtra_;  // the extra fields with the encryption's own
    bool encrypting_ = false;
    std::uint64_t size_ = 0;  // as fstat told
    bool started_ = false;
    bool zip64_ = false;
    std::uint64_t read_ = 0;
    bool atEnd_ = false;
    std::uint64_t written_ = 0;
    bool finishing_ = false;
    const unsigned char* oneCall_ = nullptr;
    std::size_t oneCallSize_ = 0;
};
