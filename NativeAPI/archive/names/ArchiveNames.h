#pragma once

// The names of one archive's entries, decoded alike, so every caller that decodes the same
// archive with the same request shows the same names: the listing, the selection of entries to
// extract and the names files are written under. The names that neither bit 11 nor a valid
// Unicode Path field gives (readsAsItsArchive) have one reading for the whole archive: UTF-8 when
// every one of them is valid UTF-8 (as Info-ZIP on Unix and macOS write them), else all of them
// in one code page, the requested one or, with Auto, the one chosen over them (chooseCodePage).
// A name whose page bytes happen to form UTF-8 is thus read like its neighbours, and a folder
// keeps one name for its entry and for the files in it.

#include <string>

#include "EntryNameEncoding.h"

class ArchiveNames {
  public:
    explicit ArchiveNames(NameEncoding requested) : page_(requested) {}

    // Whether every entry must pass survey() before the first decode(): every request but Raw
    // looks at the whole archive.
    bool needsSurvey() const { return page_ != NameEncoding::Raw && !settled_; }
    // Lets the name take part in the archive's reading; no name is kept.
    void survey(const StoredName& name);

    // The entry's name in UTF-8 (entryName with the archive's reading). The first call settles
    // the reading.
    std::string decode(const StoredName& name);

    // The reading of the names that read as their archive: Auto when they are UTF-8, Raw, or
    // the code page they are decoded in. Settles the reading as decode() does.
    NameEncoding reading();

  private:
    NameEncoding page_;
    bool settled_ = false;
    bool needsPage_ = false;  // a name surveyed reads in UTF-8 only from a page (needsCodePage)
    CodePageChooser chooser_;
};
