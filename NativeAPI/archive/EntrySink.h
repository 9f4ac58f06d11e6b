#pragma once

// Where PackItems hands each entry it makes, in the order of the archive: EntryWriter writes it
// at once, ParallelPacking has it compressed by workers first.

#include <sys/stat.h>

#include <string>

#include "io/FileDescriptor.h"

class EntrySink {
  public:
    virtual ~EntrySink() = default;
    // A folder's entry; `name` ends with "/".
    virtual void writeFolder(const std::string& name, const struct stat& status) = 0;
    // The regular file open at `input` (at `path`, for the record) of `status`, as `name`. The
    // descriptor is the caller's and is closed once this returns.
    virtual void writeFile(const std::string& path, const std::string& name,
                           const FileDescriptor& input, const struct stat& status) = 0;
};
