#pragma once

// What the request's items expand to: a file is one entry, a folder an entry for itself and one
// for everything below it, walked depth first; an item's name, or the last part of its path,
// names its entries. The archive being written is kept out wherever the walk meets it. Each
// entry is handed to an EntrySink (EntryWriter, or ParallelPacking in front of it), which knows
// nothing of items, folders or earlier names.

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "DuplicateNames.h"
#include "NoteSink.h"
#include "PackSource.h"
#include "io/FileDescriptor.h"

class EntrySink;

class PackItems {
  public:
    // Adds through `writer`; `note` is told of entries that share a name with an earlier one.
    PackItems(EntrySink& writer, const NoteSink& note) : writer_(writer), duplicates_(note) {}

    // The entries of `source`, as pack() describes them.
    void add(const PackSource& source);
    // Tells how many duplicates went untold.
    void finish() { duplicates_.finish(); }

    // A file that a folder's walk leaves out wherever it meets it, and that is refused as a
    // listed item: the archive being written (and the one it replaces), which would otherwise
    // be read while it grows.
    void leaveOut(const struct stat& file) { leftOut_.emplace_back(file.st_dev, file.st_ino); }

  private:
    void addFolder(const PackSource& source, FileDescriptor top, const struct stat& topStatus);
    void addFolderEntry(const std::string& name, const std::string& path,
                        const struct stat& status);
    void addFile(const std::string& path, const std::string& name, const FileDescriptor& input,
                 const struct stat& status);
    bool isLeftOut(const struct stat& file) const;

    EntrySink& writer_;
    DuplicateNames duplicates_;
    std::vector<std::pair<dev_t, ino_t>> leftOut_;
};
