// The host system of "version made by" that minizip drops for entries with 64-bit sizes, and its
// restoration. A raw entry claiming 5 GiB shows minizip's behaviour without writing gigabytes.

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>

#include "ArchiveTestSupport.h"
#include "minizip11/MadeBy.h"

namespace {

using archivetest::readFile;

// "Version made by" of each central directory record.
std::vector<unsigned> madeBy(const std::string& archive) {
    const std::string bytes = readFile(archive);
    std::vector<unsigned> found;
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 1)) {
        found.push_back(static_cast<unsigned char>(bytes[at + 4]) |
                        static_cast<unsigned char>(bytes[at + 5]) << 8);
    }
    return found;
}

void addRaw(zipFile zip, const char* name, ZPOS64_T claimedSize, int zip64) {
    const zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip4_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1,
                                      -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                      zip64 != 0 ? 0x032d : 0x0314, 0, zip64),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, "x", 1), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZipRaw64(zip, claimedSize, 0), ZIP_OK);
}

class MadeByTest : public archivetest::ScratchTest {};

TEST_F(MadeByTest, CanaryMinizipDropsTheHostOfWideEntriesAndItIsRestored) {
    const std::string archive = dir + "a.zip";
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    addRaw(zip, "small", 1, 0);
    addRaw(zip, "wide", ZPOS64_T{5} << 30, 1);
    addRaw(zip, "wide but small", 1, 1);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    // Once minizip keeps 0x032d for the second entry, restoreHostSystem can go.
    ASSERT_EQ(madeBy(archive), (std::vector<unsigned>{0x0314, 45, 0x032d}));
    ASSERT_TRUE(restoreHostSystem(archive, 3));
    EXPECT_EQ(madeBy(archive), (std::vector<unsigned>{0x0314, 0x032d, 0x032d}));
    const std::string restored = readFile(archive);
    ASSERT_TRUE(restoreHostSystem(archive, 3));
    EXPECT_EQ(readFile(archive), restored) << "a second pass changes nothing";
}

TEST_F(MadeByTest, DamagedDirectoriesAreReportedNotWalkedPast) {
    archivetest::writeFile(dir + "not.zip", std::string(100, 'x'));
    EXPECT_FALSE(restoreHostSystem(dir + "not.zip", 3));
    EXPECT_FALSE(restoreHostSystem(dir + "missing.zip", 3));
}

}  // namespace
