// Where a reader that minizip's own unzOpen64 opened stands, for unzipFile: its descriptor and
// the current entry's central record, found only for readers over minizip's stdio functions.

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <memory>
#include <string>

#include "ArchiveTestSupport.h"
#include "minizip/CallerReader.h"
#include "zip/CentralDirectory.h"

namespace {

using archivetest::quote;
using archivetest::run;

// minizip's stdio read function under another address.
uLong ZCALLBACK forwardedRead(voidpf opaque, voidpf stream, void* buffer, uLong size) {
    zlib_filefunc64_def stdio{};
    fill_fopen64_filefunc(&stdio);
    return stdio.zread_file(opaque, stream, buffer, size);
}

class CallerReaderTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const auto made = archivetest::makeFixtures("make_zip64.py", dir);
        ASSERT_EQ(made.status, 0) << made.output;
    }
};

TEST_F(CallerReaderTest, FindsEachEntryOfMinizipsOwnReader) {
    const std::string path = dir + "wide.zip";
    const std::unique_ptr<void, int (*)(unzFile)> reader(unzOpen64(path.c_str()), unzClose);
    ASSERT_NE(reader.get(), nullptr);
    CentralDirectory directory;
    ASSERT_EQ(directory.open(path), CentralDirectory::Opening::Archive);
    CentralDirectory::Cursor at = directory.begin();
    EntryRecord record;
    int entries = 0;
    for (int step = unzGoToFirstFile(reader.get()); step == UNZ_OK;
         step = unzGoToNextFile(reader.get())) {
        ASSERT_EQ(directory.next(at, record), CentralDirectory::Step::Entry);
        CallerEntry caller;
        ASSERT_TRUE(locateCallerEntry(reader.get(), caller));
        EXPECT_GE(caller.descriptor, 0);
        EXPECT_EQ(caller.recordOffset, record.recordOffset) << record.name;
        ++entries;
    }
    EXPECT_EQ(entries, 7);
}

TEST_F(CallerReaderTest, KnowsNoOtherReader) {
    CallerEntry caller;
    EXPECT_FALSE(locateCallerEntry(nullptr, caller));
    // A reader over file functions of another address: its stream could be anything.
    zlib_filefunc64_def forwarded{};
    fill_fopen64_filefunc(&forwarded);
    forwarded.zread_file = forwardedRead;
    const std::string path = dir + "wide.zip";
    const std::unique_ptr<void, int (*)(unzFile)> reader(unzOpen2_64(path.c_str(), &forwarded),
                                                         unzClose);
    ASSERT_NE(reader.get(), nullptr);
    ASSERT_EQ(unzGoToFirstFile(reader.get()), UNZ_OK);
    EXPECT_FALSE(locateCallerEntry(reader.get(), caller));
}

}  // namespace
