// The workaround of minizip 1.1's 64-bit reader: a canary that fails once the installed minizip
// reads the 64-bit extra field itself (then minizip11/Zip64Entry and ReaderStatePeek can go),
// and the peek into a reader that minizip's own functions opened.

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <string>

#include "ArchiveTestSupport.h"
#include "minizip/ZipHandles.h"
#include "minizip11/ReaderStatePeek.h"

namespace {

using archivetest::quote;
using archivetest::run;

class ReaderStatePeekTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const auto made =
            run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_zip64.py") +
                " " + quote(dir));
        ASSERT_EQ(made.status, 0) << made.output;
    }
};

TEST_F(ReaderStatePeekTest, CanaryMinizipIgnoresTheSixtyFourBitFields) {
    unzFile archive = unzOpen64((dir + "wide.zip").c_str());
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(unzGoToFirstFile(archive), UNZ_OK);
    unz_file_info64 info{};
    ASSERT_EQ(unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    // Every size of wide.zip defers to its 64-bit block; a reader that followed it would give the
    // true size here.
    EXPECT_EQ(info.uncompressed_size, 0xffffffffULL)
        << "minizip reads 64-bit sizes now: the minizip11 workaround of the 64-bit reader can go";
    unzClose(archive);
}

TEST_F(ReaderStatePeekTest, FindsTheDescriptorOfKnownReadersOnly) {
    unzFile stdio = unzOpen64((dir + "wide.zip").c_str());
    ASSERT_NE(stdio, nullptr);
    EXPECT_GE(peekReaderDescriptor(stdio), 0) << "minizip's own stdio functions";
    unzClose(stdio);

    ZipReader ours;
    ASSERT_TRUE(ours.open((dir + "wide.zip").c_str()));
    EXPECT_EQ(peekReaderDescriptor(ours.get()), ours.descriptor()) << "our file functions";
    EXPECT_GE(ours.descriptor(), 0);

    EXPECT_EQ(peekReaderDescriptor(nullptr), -1);
}

}  // namespace
