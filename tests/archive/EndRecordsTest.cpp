// The end records as our reader finds them, on archives of Python's zipfile and Info-ZIP zip
// (tests/archive/make_limits.py).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ArchiveTestSupport.h"
#include "io/FileDescriptor.h"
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
           locateEndRecords(fd.get(), static_cast<std::uint64_t>(status.st_size), out);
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
