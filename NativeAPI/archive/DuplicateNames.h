#pragma once

// The request may ask for two entries of one name; extracting keeps only the later, which the
// caller is warned of through the log. The walk that makes the names (PackItems.h) holds one
// folder's listing at a time; this table is what remembers every name written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NoteSink.h"

// The names of the entries written so far, as 64-bit hashes in an open-addressed table kept at
// most half full: 8 to 16 bytes an entry, 24 for the moment the table doubles. Two names of one
// hash would be told as duplicates that are none; that takes about 2^32 entries to be likely.
class NameHashes {
  public:
    // False when `name` was inserted before.
    bool insert(const std::string& name);

  private:
    void grow();

    std::vector<std::uint64_t> slots_;  // a power of two in size
    std::size_t count_ = 0;
};

class DuplicateNames {
  public:
    // With an empty `note`, nothing is told and no name is kept.
    explicit DuplicateNames(const NoteSink& note) : note_(note) {}

    // Tells `note` when the entry `name` (from the file or folder at `path`) was named before;
    // past a few, duplicates are only counted. A `note` that throws loses the line, not the call.
    void check(const std::string& name, const std::string& path);
    // Tells how many duplicates went untold.
    void finish();

  private:
    void note(const std::string& text);

    const NoteSink& note_;
    NameHashes names_;
    std::size_t duplicates_ = 0;
};
