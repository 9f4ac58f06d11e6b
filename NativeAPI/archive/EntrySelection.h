#pragma once

// Which entries a MakeUnZip request with "Entries" extracts: an entry named in the list, and
// every entry below a listed folder (a name ending in "/"), whether or not the archive has an
// entry for the folder itself. Names are compared byte for byte, as the listing shows them: a
// decoded name's bytes that are no UTF-8 (a raw name, or one marked UTF-8 that is not) as
// U+FFFD (replaceInvalidUtf8), so two such names may answer to one listed name.

#include <set>
#include <string>
#include <string_view>
#include <vector>

class EntrySelection {
  public:
    explicit EntrySelection(const std::vector<std::string>& names);

    // Whether the entry whose decoded name is `decoded` is to be extracted. Also notes the
    // listed names it answers to, so that after every entry of the archive was asked about,
    // missing() tells what the archive does not hold.
    bool choose(std::string_view decoded);

    // The first listed name (in list order) that no entry answered to, or null.
    const std::string* missing() const;

  private:
    const std::vector<std::string>& names_;
    std::set<std::string, std::less<>> wanted_;
    std::set<std::string, std::less<>> held_;
};
