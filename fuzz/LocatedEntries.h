#pragma once

// The entries of a fuzzed archive whose data the service would read, for the targets that read
// entries through the reader's chain.

#include <string>

#include "zip/CentralDirectory.h"
#include "zip/EntryRecord.h"
#include "zip/LocalHeader.h"

namespace fuzzsupport {

// Calls `visit(record, window)` for each of the first `most` records of the archive at `path`
// whose data can be reached: nothing for a file that opens as no archive.
template <typename Visit>
void forEachLocatedEntry(const std::string& path, int most, Visit&& visit) {
    CentralDirectory directory;
    if (directory.open(path) != CentralDirectory::Opening::Archive) {
        return;
    }
    CentralDirectory::Cursor at = directory.begin();
    EntryRecord record;
    for (int entries = 0;
         entries < most && directory.next(at, record) == CentralDirectory::Step::Entry; ++entries) {
        DataWindow window;
        // The callers refuse records without their sizes or place before they read data.
        if (record.sizesMissing || record.placeMissing ||
            !locateEntryData(directory, record, window)) {
            continue;
        }
        visit(record, window);
    }
}

}  // namespace fuzzsupport
