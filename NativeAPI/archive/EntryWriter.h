#pragma once

// Writing one entry through minizip's writer: a folder's empty stored entry, or a file read to
// its end and stored or deflated by the chunked engine. It decides what the headers say (time,
// attributes, "version made by", the 64-bit extension) from the entry alone; which entries a
// request makes, and under which names, is PackItems' to decide.

#include <sys/stat.h>

// After <sys/stat.h>: minizip's headers switch what is declared after them to 64-bit offsets, and
// the files that hand a struct stat to this one must agree on its layout.
#include <minizip/zip.h>

#include <cstddef>
#include <optional>
#include <string>

#include "deflate/DeflateChunks.h"
#include "io/FileDescriptor.h"
#include "io/IoBuffer.h"

// Sizes whose compressed form could reach 4 GiB need the 64-bit extension, and it must be
// chosen when the entry is started.
inline constexpr ZPOS64_T kZip64Limit = 0xffffffffULL;

// The host system that "version made by" names (3, Unix: the external attributes hold a mode,
// and readers take bit 11's UTF-8 names as they are rather than as OEM text).
inline constexpr unsigned kUnixHost = 3;

class EntryWriter {
  public:
    // Writes into the open `archive`; `level` as PackOptions has it.
    EntryWriter(zipFile archive, int level);
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // Stored and empty, as zip writes a folder: its time, and its mode above the DOS folder
    // attribute. `name` ends with "/".
    void writeFolder(const std::string& name, const struct stat& status);
    // The regular file open at `input` (at `path`, for the record) of `status`, as `name`.
    void writeFile(const std::string& path, const std::string& name, const FileDescriptor& input,
                   const struct stat& status);

    ZPOS64_T entries() const { return entries_; }
    // Whether an entry was started with the 64-bit extension.
    bool wide() const { return wide_; }

  private:
    void checkFits() const;
    void write(const unsigned char* data, std::size_t length);

    zipFile archive_;
    int level_;
    ZPOS64_T entries_ = 0;
    bool wide_ = false;
    std::optional<ChunkedDeflater> deflater_;  // none when storing
    IoBuffer input_;
    int zip64_ = 0;         // of the entry being written
    ZPOS64_T read_ = 0;     // its bytes read from the file so far
    ZPOS64_T written_ = 0;  // and written into the archive
};
