// The end records as our layer finds and completes them, on archives of Python's zipfile and
// Info-ZIP zip (tests/archive/make_limits.py), and canaries for the minizip defects they work
// around: each fails once Debian's minizip no longer has the defect.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ArchiveTestSupport.h"
#include "Performer.h"
#include "io/FileDescriptor.h"
#include "minizip/ZipHandles.h"
#include "minizip11/EndRecords.h"

namespace {

using archivetest::readFile;
using archivetest::writeFile;

std::string fixture(const std::string& name) {
    return std::string(VELMORA_LIMITS_FIXTURES) + "/" + name;
}

bool locate(const std::string& path, EndRecords& out) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    return fd.valid() && ::fstat(fd.get(), &status) == 0 &&
           locateEndRecords(fd.get(), static_cast<ZPOS64_T>(status.st_size), out);
}

unsigned little16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

class EndRecordsTest : public archivetest::ScratchTest {};

TEST_F(EndRecordsTest, FoundBehindEveryCommentLength) {
    for (const std::size_t length : {65535, 65514, 65513, 10, 0}) {
        SCOPED_TRACE(length);
        const std::string path = fixture("comment_" + std::to_string(length) + ".zip");
        EndRecords records;
        records.entries = 99;  // junk the search must replace
        ASSERT_TRUE(locate(path, records));
        EXPECT_EQ(records.endRecordOffset, readFile(path).size() - kEndRecordSize - length);
        EXPECT_EQ(records.entries, 1u);
        EXPECT_FALSE(records.zip64);
        EXPECT_EQ(records.directoryOffset + records.directorySize, records.endRecordOffset);
    }
}

TEST_F(EndRecordsTest, CountsFromTheRecordThatHoldsThem) {
    EndRecords full;
    ASSERT_TRUE(locate(fixture("full_python.zip"), full));
    EXPECT_EQ(full.entries, 65535u);
    EXPECT_FALSE(full.zip64);
    EXPECT_EQ(full.directoryOffset + full.directorySize, full.endRecordOffset);

    // The ZIP64 end record (56 bytes) and its locator (20) stand between directory and record.
    EndRecords many;
    ASSERT_TRUE(locate(fixture("many_python.zip"), many));
    EXPECT_EQ(many.entries, 70000u);
    EXPECT_TRUE(many.zip64);
    EXPECT_EQ(many.directoryOffset + many.directorySize + 56 + 20, many.endRecordOffset);

    EndRecords none;
    EXPECT_FALSE(locate(fixture("files/f00000"), none));
    writeFile(dir + "empty", "");
    EXPECT_FALSE(locate(dir + "empty", none));
}

TEST_F(EndRecordsTest, CompletingLeavesArchivesWithinTheLimitsAlone) {
    const std::string original = readFile(fixture("comment_0.zip"));
    writeFile(dir + "small.zip", original);
    EXPECT_TRUE(completeEndRecords(dir + "small.zip", 1));
    EXPECT_EQ(readFile(dir + "small.zip"), original);

    writeFile(dir + "not.zip", "not an archive, and more than 22 bytes long");
    EXPECT_FALSE(completeEndRecords(dir + "not.zip", 1));
    EXPECT_FALSE(completeEndRecords(dir + "missing.zip", 1));
}

// ---- canaries: minizip's own behaviour that EndRecords.h describes

TEST(MinizipEndRecordCanary, ReaderSearchesOnlyTheLastFfffBytes) {
    unzFile reachable = unzOpen64(fixture("comment_65513.zip").c_str());
    EXPECT_NE(reachable, nullptr);
    if (reachable != nullptr) {
        unzClose(reachable);
    }
    unzFile beyond = unzOpen64(fixture("comment_65514.zip").c_str());
    EXPECT_EQ(beyond, nullptr) << "minizip now finds the end record behind a long comment";
    if (beyond != nullptr) {
        unzClose(beyond);
    }
}

TEST(MinizipEndRecordCanary, ReaderWalksPastTheLastOfFfffEntries) {
    unzFile archive = unzOpen64(fixture("full_python.zip").c_str());
    ASSERT_NE(archive, nullptr);
    int result = unzGoToFirstFile(archive);
    unsigned walked = 0;
    while (result == UNZ_OK) {
        ++walked;
        result = unzGoToNextFile(archive);
    }
    unzClose(archive);
    EXPECT_EQ(walked, 65535u);
    EXPECT_EQ(result, UNZ_BADZIPFILE) << "minizip now ends the list of 65,535 entries itself";
}

TEST_F(EndRecordsTest, CanaryWriterLeavesOutZip64RecordsBelowFourGiB) {
    const std::string path = dir + "minizip.zip";
    zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(archive, nullptr);
    for (unsigned number = 0; number < 65535; ++number) {
        const zip_fileinfo info{};
        const std::string name = std::to_string(number);
        ASSERT_EQ(zipOpenNewFileInZip(archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      0, 0),
                  ZIP_OK);
        zipCloseFileInZip(archive);
    }
    ASSERT_EQ(zipClose(archive, nullptr), ZIP_OK);
    const std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 42u);
    EXPECT_EQ(little16(bytes, bytes.size() - 12), 0xffffu);
    EXPECT_NE(bytes.substr(bytes.size() - 42, 4), "PK\x06\x07")
        << "minizip now writes the ZIP64 end records for 65,535 entries itself";

    // Completed, the count is in a ZIP64 end record where the locator points.
    ASSERT_TRUE(completeEndRecords(path, 65535));
    EndRecords records;
    ASSERT_TRUE(locate(path, records));
    EXPECT_TRUE(records.zip64);
    EXPECT_EQ(records.entries, 65535u);
    EXPECT_EQ(records.endRecordOffset, bytes.size() + 56 + 20 - kEndRecordSize);
    EXPECT_EQ(records.directoryOffset + records.directorySize, bytes.size() - kEndRecordSize);
}

// Info-ZIP's ZIP64 form of an archive with a 713-byte stub in front (make_world_names.py): the
// locator's offset counts from the archive's start, which the stub moved.
TEST_F(EndRecordsTest, Zip64RecordsBehindDataInFrontAreFoundAndTheDataMeasured) {
    const auto made = archivetest::run(
        "python3 " +
        archivetest::quote(archivetest::sourceDir() + "/tests/archive/make_world_names.py") + " " +
        archivetest::quote(dir));
    ASSERT_EQ(made.status, 0) << made.output;
    EndRecords plain;
    ASSERT_TRUE(locate(dir + "zip64.zip", plain));
    EndRecords stubbed;
    ASSERT_TRUE(locate(dir + "zip64_stub.zip", stubbed));
    for (const EndRecords* records : {&plain, &stubbed}) {
        EXPECT_TRUE(records->zip64);
        EXPECT_EQ(records->entries, 3u);
        EXPECT_EQ(records->directoryOffset, plain.directoryOffset);
    }
    EXPECT_EQ(plain.archiveStart, 0u);
    EXPECT_EQ(stubbed.archiveStart, 713u);
    EXPECT_EQ(stubbed.endRecordOffset, plain.endRecordOffset + 713);

    // Canary: minizip's own reader trusts the locator's offset, finds no ZIP64 end record there
    // and cannot open the archive; ours hides the stub from it.
    unzFile own = unzOpen64((dir + "zip64_stub.zip").c_str());
    EXPECT_EQ(own, nullptr) << "minizip opens it now: the archive start may be left to it";
    if (own != nullptr) {
        unzClose(own);
    }
    ZipReader reader;
    ASSERT_TRUE(reader.open((dir + "zip64_stub.zip").c_str()));
    EXPECT_EQ(reader.archiveStart(), 713u);
    unz_global_info64 global{};
    ASSERT_EQ(unzGetGlobalInfo64(reader.get(), &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 3u);
    // Its entries defer their sizes to the 64-bit field and are read past minizip, counted from
    // the archive's start too.
    ASSERT_EQ(unzGoToFirstFile(reader.get()), UNZ_OK);
    PError error(99, "untouched");
    void* const handle = reader.get();
    const PByteArray bytes = unzipFile(handle, &error);
    EXPECT_EQ(error.code(), 99) << error.message();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "hello\n");
}

}  // namespace
