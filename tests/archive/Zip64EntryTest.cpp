// The central record parser of the reader for entries beyond minizip's reach, on records that
// Python's zipfile wrote in the 64-bit form (tests/archive/make_zip64.py), and on those records
// damaged one field at a time.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "minizip11/Zip64Entry.h"

namespace {

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;

// One entry as Python's zipfile reads it back.
struct ManifestRow {
    std::string name;
    ZPOS64_T size = 0;
    ZPOS64_T compressedSize = 0;
    ZPOS64_T headerOffset = 0;
    uLong crc = 0;
    std::size_t centralOffset = 0;
};

class Zip64RecordTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const auto made =
            run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_zip64.py") +
                " " + quote(dir));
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
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.name);
        CentralRecord record;
        record.uncompressedSize = 12345;  // junk the parser must replace
        ASSERT_TRUE(parse(recordOf(row), record));
        EXPECT_EQ(record.uncompressedSize, row.size);
        EXPECT_EQ(record.compressedSize, row.compressedSize);
        EXPECT_EQ(record.localHeaderOffset, row.headerOffset);
        EXPECT_EQ(record.crc, row.crc);
        EXPECT_EQ(record.nameLength, row.name.size());
        EXPECT_EQ(record.method,
                  row.name == "d/stored.bin" || row.name == "z.bin" || row.name == "d/" ? 0 : 8);
        EXPECT_TRUE(record.deferred) << "every record of the fixture defers a value";
    }
}

// a.txt's record (the first) defers both sizes but not its offset, 0: its 64-bit block holds
// 16 bytes. Each row damages it in one way; the parser must refuse, not read past the record.
TEST_F(Zip64RecordTest, DamagedRecordsAreRefused) {
    const ManifestRow& first = rows.front();
    ASSERT_EQ(first.name, "a.txt");
    const std::size_t extraAt = 46 + first.name.size();
    struct Case {
        const char* label;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"cut inside the fixed part", [](std::string& r) { r.resize(45); }},
        {"cut inside the extra field", [&](std::string& r) { r.resize(extraAt + 19); }},
        {"not a central record signature", [](std::string& r) { r[3] = 6; }},
        {"no 64-bit block", [&](std::string& r) { r[extraAt] = 0x55; }},
        {"block shorter than the deferred sizes", [&](std::string& r) { r[extraAt + 2] = 8; }},
        {"offset deferred too, block holds only the sizes",
         [](std::string& r) { r.replace(42, 4, "\xff\xff\xff\xff"); }},
        {"disk deferred, no room for it", [](std::string& r) { r.replace(34, 2, "\xff\xff"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = recordOf(first);
        // Only the record itself: no later record may stand in for missing bytes.
        bytes.resize(extraAt + 20);
        c.damage(bytes);
        CentralRecord record;
        record.crc = 77;
        EXPECT_FALSE(parse(bytes, record));
        EXPECT_EQ(record.crc, 77u) << "a refused record leaves the output alone";
    }
}

}  // namespace
