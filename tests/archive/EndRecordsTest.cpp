// The end records as our layer finds and completes them, on archives of Python's zipfile and
// Info-ZIP zip (tests/archive/make_limits.py), and a canary for the minizip writer's defect
// completing works around: it fails once Debian's minizip no longer has the defect.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ArchiveTestSupport.h"
#include "io/FileDescriptor.h"
#include "minizip11/EndRecords.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryData.h"
#include "zip/LocalHeader.h"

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

    // The directory reads behind the stub, and so does the first entry's data, whose sizes
    // defer to the 64-bit field: the locator's offset counts from the archive's start too.
    CentralDirectory archive;
    ASSERT_EQ(archive.open(dir + "zip64_stub.zip"), CentralDirectory::Opening::Archive);
    EXPECT_EQ(archive.archiveStart(), 713u);
    CentralDirectory::Cursor at = archive.begin();
    EntryRecord record;
    ASSERT_EQ(archive.next(at, record), CentralDirectory::Step::Entry);
    DataWindow window;
    ASSERT_TRUE(locateEntryData(archive, record, window));
    EntryBuffers buffers;
    const auto data = openEntry(window, record, buffers);
    std::string content;
    const unsigned char* piece = nullptr;
    std::size_t length = 0;
    while (data->next(piece, length)) {
        content.append(reinterpret_cast<const char*>(piece), length);
    }
    EXPECT_EQ(data->fault(), EntryFault::None);
    EXPECT_EQ(content, "hello\n");
    int entries = 1;
    while (archive.next(at, record) == CentralDirectory::Step::Entry) {
        ++entries;
    }
    EXPECT_EQ(entries, 3);
}

}  // namespace
