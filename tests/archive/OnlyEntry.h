#pragma once

// The record and the data window of an archive's only entry, as our reader finds them, for tests
// of what lies in that window.

#include <gtest/gtest.h>

#include <string>

#include "zip/CentralDirectory.h"
#include "zip/LocalHeader.h"

namespace archivetest {

// Opens `archive` into `directory` and reads its first record and that entry's window; each
// step that fails is a test failure.
inline void locateOnlyEntry(const std::string& archive, CentralDirectory& directory,
                            EntryRecord& record, DataWindow& window) {
    EXPECT_EQ(directory.open(archive), CentralDirectory::Opening::Archive);
    CentralDirectory::Cursor at = directory.begin();
    EXPECT_EQ(directory.next(at, record), CentralDirectory::Step::Entry);
    EXPECT_TRUE(locateEntryData(directory, record, window));
}

}  // namespace archivetest
