// The reader's central directory: records that Python's zipfile wrote in the 64-bit form
// (tests/archive/make_zip64.py) and those records damaged one field at a time; the walk over
// directories whose end record disagrees with them (make_directory_walks.py); and an entry's
// data through its chain, sound and damaged (make_engine_damage.py).

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "OnlyEntry.h"
#include "format/ZipFormat.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryData.h"
#include "zip/LocalHeader.h"

namespace {

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;

// One entry as Python's zipfile reads it back.
struct ManifestRow {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t headerOffset = 0;
    std::uint32_t crc = 0;
    std::size_t centralOffset = 0;
};

class Zip64RecordTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const auto made = archivetest::makeFixtures("make_zip64.py", dir);
        ASSERT_EQ(made.status, 0) << made.output;
        archive = readFile(dir + "wide.zip");
        std::istringstream manifest(readFile(dir + "wide.manifest"));
        for (ManifestRow row; manifest >> row.name >> row.size >> row.compressedSize >>
                              row.headerOffset >> row.crc >> row.centralOffset;) {
            rows.push_back(row);
        }
        ASSERT_EQ(rows.size(), 7u);
    }

    // The bytes from the row's central record to the end of the central directory.
    std::string recordOf(const ManifestRow& row) const { return archive.substr(row.centralOffset); }

    static bool parse(const std::string& bytes, CentralRecord& out) {
        return parseCentralRecord(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), out);
    }

    std::string archive;
    std::vector<ManifestRow> rows;
};

TEST_F(Zip64RecordTest, DeferredValuesComeFromTheExtraField) {
    CentralDirectory directory;
    ASSERT_EQ(directory.open(dir + "wide.zip"), CentralDirectory::Opening::Archive);
    CentralDirectory::Cursor at = directory.begin();
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.name);
        EntryRecord record;
        record.uncompressedSize = 12345;  // junk the reader must replace
        ASSERT_EQ(directory.next(at, record), CentralDirectory::Step::Entry);
        EXPECT_EQ(record.name, row.name);
        EXPECT_EQ(record.uncompressedSize, row.size);
        EXPECT_EQ(record.compressedSize, row.compressedSize);
        EXPECT_EQ(record.localHeaderOffset, row.headerOffset);
        EXPECT_EQ(record.recordOffset, row.centralOffset);
        EXPECT_EQ(record.crc, row.crc);
        EXPECT_EQ(record.method,
                  row.name == "d/stored.bin" || row.name == "z.bin" || row.name == "d/" ? 0 : 8);
        EXPECT_TRUE(record.deferred) << "every record of the fixture defers a value";
        EXPECT_FALSE(record.sizesMissing || record.placeMissing);
    }
    EntryRecord record;
    EXPECT_EQ(directory.next(at, record), CentralDirectory::Step::End);
}

// a.txt's record (the first) defers both sizes but not its offset, 0: its 64-bit block holds
// 16 bytes. Each row damages it in one way; the parser must never read past the record.
TEST_F(Zip64RecordTest, DamagedRecordsAreRefusedOrMarked) {
    const ManifestRow& first = rows.front();
    ASSERT_EQ(first.name, "a.txt");
    const std::size_t extraAt = 46 + first.name.size();
    enum class Outcome { Refused, SizesMissing, PlaceMissing, ThirtyTwoBit };
    struct Case {
        const char* label;
        std::function<void(std::string&)> damage;
        Outcome outcome;
    };
    const Case cases[] = {
        {"cut inside the fixed part", [](std::string& r) { r.resize(45); }, Outcome::Refused},
        {"cut inside the extra field", [&](std::string& r) { r.resize(extraAt + 19); },
         Outcome::Refused},
        {"not a central record signature", [](std::string& r) { r[3] = 6; }, Outcome::Refused},
        {"no 64-bit block: the fields hold 0xffffffff", [&](std::string& r) { r[extraAt] = 0x55; },
         Outcome::ThirtyTwoBit},
        {"block shorter than the deferred sizes", [&](std::string& r) { r[extraAt + 2] = 8; },
         Outcome::SizesMissing},
        {"offset deferred too, block holds only the sizes",
         [](std::string& r) { r.replace(42, 4, "\xff\xff\xff\xff"); }, Outcome::PlaceMissing},
        {"disk deferred, no room for it", [](std::string& r) { r.replace(34, 2, "\xff\xff"); },
         Outcome::PlaceMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = recordOf(first);
        // Only the record itself: no later record may stand in for missing bytes.
        bytes.resize(extraAt + 20);
        c.damage(bytes);
        CentralRecord record;
        record.crc = 77;
        const bool parsed = parse(bytes, record);
        EXPECT_EQ(parsed, c.outcome != Outcome::Refused);
        if (!parsed) {
            EXPECT_EQ(record.crc, 77u) << "a refused record leaves the output alone";
            continue;
        }
        EXPECT_EQ(record.sizesMissing, c.outcome == Outcome::SizesMissing);
        EXPECT_EQ(record.placeMissing,
                  c.outcome == Outcome::SizesMissing || c.outcome == Outcome::PlaceMissing);
        EXPECT_EQ(record.deferred, false);
        if (c.outcome == Outcome::ThirtyTwoBit || c.outcome == Outcome::SizesMissing) {
            EXPECT_EQ(record.uncompressedSize, kDeferred32);
        } else {
            EXPECT_EQ(record.uncompressedSize, first.size);
        }
    }
}

// Directories whose end record disagrees with them: the walk reads by the count, a count of
// 0xffff ends where the directory does, a count of 0 ends only at a record that cannot be read;
// an end record cut short by the file's end reads as the readers in use have read it.
class CentralDirectoryWalk : public archivetest::ScratchTest {};

TEST_F(CentralDirectoryWalk, EndRecordsThatDisagreeWithTheDirectory) {
    const std::string fixtures = dir + "walks/";
    const auto made = archivetest::makeFixtures("make_directory_walks.py", fixtures);
    ASSERT_EQ(made.status, 0) << made.output;
    using Opening = CentralDirectory::Opening;
    using Step = CentralDirectory::Step;
    struct Case {
        const char* fixture;
        Opening opening;
        int entries;  // read before the walk ends
        Step last;
    };
    const Case cases[] = {
        {"sound.zip", Opening::Archive, 2, Step::End},
        {"count_1.zip", Opening::Archive, 1, Step::End},
        {"count_3.zip", Opening::Archive, 2, Step::Damaged},
        {"count_ffff.zip", Opening::Archive, 2, Step::End},
        {"count_0.zip", Opening::Archive, 2, Step::Damaged},
        // One byte less puts one byte of data in front: the first record is not where it
        // would then lie.
        {"size_minus_1.zip", Opening::Archive, 0, Step::Damaged},
        {"size_plus_1.zip", Opening::NotAnArchive, 0, Step::End},
        {"offset_plus_1.zip", Opening::NotAnArchive, 0, Step::End},
        {"counts_differ.zip", Opening::NotAnArchive, 0, Step::End},
        {"other_disk.zip", Opening::NotAnArchive, 0, Step::End},
        {"cut_comment_length.zip", Opening::Archive, 2, Step::End},
        // The offset's two missing bytes repeat its second, 0 in an archive this small.
        {"cut_offset.zip", Opening::Archive, 2, Step::End},
        {"name_past_end.zip", Opening::Archive, 1, Step::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        CentralDirectory directory;
        ASSERT_EQ(directory.open(fixtures + c.fixture), c.opening);
        if (c.opening != Opening::Archive) {
            continue;
        }
        CentralDirectory::Cursor at = directory.begin();
        EntryRecord record;
        Step step = Step::Entry;
        int entries = 0;
        while ((step = directory.next(at, record)) == Step::Entry) {
            ++entries;
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(step, c.last);
    }
}

// An entry's bytes through its chain: read whole (small.txt) and streamed (large.txt, zeros.bin),
// sound and damaged in the ways no header shows.
class EntryChainTest : public archivetest::ScratchTest {
  protected:
    // The only entry of `archive` read through its chain; checks that its raw window is the
    // stored bytes, whatever they decode to.
    std::string readOnlyEntry(const std::string& archive, EntryFault& fault) {
        CentralDirectory directory;
        EntryRecord record;
        DataWindow window;
        archivetest::locateOnlyEntry(archive, directory, record, window);
        EXPECT_EQ(window.length, record.compressedSize);
        const auto data = openEntry(window, record, buffers);
        std::string read;
        const unsigned char* piece = nullptr;
        std::size_t length = 0;
        while (data->next(piece, length)) {
            EXPECT_GT(length, 0u);
            read.append(reinterpret_cast<const char*>(piece), length);
        }
        fault = data->fault();
        EXPECT_LE(read.size(), record.uncompressedSize) << "never more than declared";
        const auto raw = openRaw(window, buffers);
        std::uint64_t rawLength = 0;
        while (raw->next(piece, length)) {
            rawLength += length;
        }
        EXPECT_EQ(raw->fault(), EntryFault::None);
        EXPECT_EQ(rawLength, record.compressedSize);
        return read;
    }

    EntryBuffers buffers;
};

TEST_F(EntryChainTest, FaultsOfTheDataOnBothPaths) {
    const std::string fixtures = dir + "damage/";
    const auto made = archivetest::makeFixtures("make_engine_damage.py", fixtures);
    ASSERT_EQ(made.status, 0) << made.output;
    const struct {
        const char* archive;
        EntryFault fault;
    } cases[] = {
        {"sound.zip", EntryFault::None},
        {"trailing.zip", EntryFault::None},  // bytes behind the stream pass, as they always did
        {"bad_crc.zip", EntryFault::Mismatch},
        {"short_data.zip", EntryFault::BadStream},  // the stream is cut
        {"size_plus_one.zip", EntryFault::Mismatch},
        {"size_minus_one.zip", EntryFault::Mismatch},
        {"bad_stream.zip", EntryFault::BadStream},
        {"deferred_sound.zip", EntryFault::None},
        {"deferred_trailing.zip", EntryFault::BadStream},  // refused with 64-bit sizes
    };
    for (const std::string prefix : {"", "large_"}) {
        const std::string content =
            readFile(fixtures + (prefix.empty() ? "small.txt" : "large.txt"));
        for (const auto& c : cases) {
            SCOPED_TRACE(prefix + c.archive);
            EntryFault fault = EntryFault::None;
            const std::string read = readOnlyEntry(fixtures + prefix + c.archive, fault);
            EXPECT_EQ(fault, c.fault);
            if (c.fault == EntryFault::None) {
                EXPECT_TRUE(read == content);
            }
        }
    }
    // The last piece of output filled just as the compressed bytes ran out, the stream's end
    // still to come (5,242,881 and 5,242,980 bytes), and pieces either side of it.
    for (const std::size_t size : {5242879, 5242880, 5242881, 5242980}) {
        SCOPED_TRACE(size);
        EntryFault fault = EntryFault::Mismatch;
        const std::string read =
            readOnlyEntry(fixtures + "zeros_" + std::to_string(size) + ".zip", fault);
        EXPECT_EQ(fault, EntryFault::None);
        EXPECT_TRUE(read == std::string(size, '\0'));
    }
}

}  // namespace
