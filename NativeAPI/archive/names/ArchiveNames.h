#pragma once

// The names of one archive's entries, decoded alike. With Auto the archive gets one code page,
// chosen over all of its names that need one (chooseCodePage), so every caller that decodes the
// same archive with the same request shows the same names: the listing, the selection of
// entries to extract and the names files are written under.

#include <string>

#include "EntryNameEncoding.h"

class ArchiveNames {
  public:
    explicit ArchiveNames(NameEncoding requested) : page_(requested) {}

    // Whether every entry must pass survey() before the first decode(): only Auto looks at the
    // whole archive.
    bool needsSurvey() const { return page_ == NameEncoding::Auto && !settled_; }
    // Lets the name take part in the choice of the page when it will be read from one; no name
    // is kept.
    void survey(const StoredName& name);

    // The entry's name in UTF-8 (entryName with the archive's page). The first call settles
    // the page.
    std::string decode(const StoredName& name);

  private:
    NameEncoding page_;
    bool settled_ = false;
    CodePageChooser chooser_;
};
