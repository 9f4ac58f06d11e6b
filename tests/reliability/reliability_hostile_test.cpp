// Hostile archives through the host simulator (tests/reliability/make_reliability_archives.py
// says what is wrong with each): the answer, the text of "GetLastError", what is on disk
// afterwards, and the growth of the process's peak memory, which must stay bounded whatever
// sizes the entries declare. The damaged archives of tests/archive/make_hostile.py are checked
// by the archive tests; these are the ones that attack resources and the archive's structure.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "HostSimulator.h"
#include "ReliabilitySupport.h"

// Freed blocks wait in AddressSanitizer's quarantine (256 MiB by default) and count as resident;
// a small one keeps the peak of a sanitizer run close to the add-in's own. The shared runtime
// finds this through the executable's exported symbols.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

namespace {

using archivetest::listing;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using reliability::fixture;

// Whatever an entry declares, extraction streams through fixed buffers.
constexpr std::size_t kPeakGrowthLimitKiB = 64 * 1024;

class HostileArchiveTest : public archivetest::ScratchTest {
  protected:
    // Extracts into <dir>/deep/out/; <dir>/deep is where anything the call writes must stay.
    bool unpack(const std::string& archive) {
        return host.component.makeUnZip(archivetest::unpackRequest(archive, destination()));
    }
    std::string destination() const { return dir + "deep/out/"; }
    void freshDestination() {
        ASSERT_EQ(run("rm -rf " + quote(dir + "deep/out") + " && mkdir -p " + quote(destination()))
                      .status,
                  0);
    }

    hostsim::Host host;
};

std::string good() {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "good data ";
    }
    return text;
}

struct HostileCase {
    const char* fixture;
    const char* message;  // every case fails
    const char* left;     // what <dir>/deep holds afterwards (find's listing)
    const char* kept;     // the file extracted before the fault, or null
    std::string content;  // and its content, whole
};

// The overlap and the bomb would write gigabytes without their defences: the test caps what it
// lets the add-in write with a file size limit and, as root, a 128 MiB tmpfs under everything.
const HostileCase kHostile[] = {
    {"file_then_folder.zip", "fail to open out file", "./out\n./out/x\n", "x", good()},
    {"folder_then_file.zip", "fail to open out file", "./out\n./out/d\n", nullptr, ""},
    {"central_size_lies.zip", "Fail to open zip file", "./out\n./out/first.txt\n", "first.txt",
     good()},
    {"central_offset_lies.zip", "Fail to open zip file", "./out\n./out/first.txt\n", "first.txt",
     good()},
    {"central_offset_beyond.zip", "Fail to open zip file", "./out\n./out/first.txt\n", "first.txt",
     good()},
    {"declared_10gib.zip", "fail to read proper data", "./out\n", nullptr, ""},
    {"overlap_small.zip", "fail to read proper data", "./out\n./out/k0000.bin\n", "k0000.bin",
     std::string(64u << 10, '\0')},
    {"overlap.zip", "fail to read proper data", "./out\n./out/k0000.bin\n", "k0000.bin",
     std::string(16u << 20, '\0')},
    {"zip_bomb.zip", "fail to write out file", "./out\n", nullptr, ""},
};

TEST_F(HostileArchiveTest, RefusedWithTheirRecordWithinBoundedMemory) {
    ASSERT_EQ(run("mkdir -p " + quote(dir + "deep")).status, 0);
    reliability::SmallDisk disk(dir + "deep", 128);
    const reliability::FileSizeCap cap(64u << 20);
    const std::size_t descriptors = reliability::openDescriptors();
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.fixture);
        freshDestination();
        const reliability::PeakMemory peak;
        EXPECT_FALSE(unpack(fixture(c.fixture)));
        const std::size_t growth = peak.growthKiB();
        EXPECT_EQ(host.component.lastError(), c.message);
        EXPECT_EQ(listing(dir + "deep"), c.left) << "nothing outside, no partial or temporary file";
        if (c.kept != nullptr) {
            EXPECT_TRUE(readFile(destination() + c.kept) == c.content) << c.kept;
        }
        EXPECT_LT(growth, kPeakGrowthLimitKiB);
        EXPECT_EQ(reliability::openDescriptors(), descriptors);
        std::printf("%-26s %-26s peak growth %zu KiB%s\n", c.fixture, c.message, growth,
                    disk.mounted() ? " (128 MiB tmpfs)" : "");
    }
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);
}

// The destination is a prefix of text: its last part and an entry name's first part make one
// part of the path, and must not make ".." together.
TEST_F(HostileArchiveTest, DestinationAndNameDoNotJoinIntoAClimb) {
    struct Case {
        const char* destination;  // below <dir>/deep/
        bool answer;
        const char* left;
    };
    const Case cases[] = {
        {"out/.", false, "./out\n"},
        {"out/", true, "./out\n./out/evil.txt\n"},
        {"out/x.", true, "./out\n./out/x..\n./out/x../evil.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        freshDestination();
        EXPECT_EQ(host.component.makeUnZip(archivetest::unpackRequest(
                      fixture("dot_first.zip"), dir + "deep/" + c.destination)),
                  c.answer);
        EXPECT_EQ(host.component.lastError(), c.answer ? "" : "fail to open out file");
        EXPECT_EQ(listing(dir + "deep"), c.left);
        EXPECT_FALSE(archivetest::exists(dir + "deep/evil.txt"));
    }
}

// Opt-in (VELMORA_BIG_TESTS=1): without a cap the bomb's 5 GiB come out whole. Its entry has
// only 64-bit sizes, which minizip's reader cannot use: read past the entry's data, it once
// failed at the archive's end after writing everything.
TEST_F(HostileArchiveTest, ZipBombWithoutACapExtractsWholeInBoundedMemory) {
    if (archivetest::env("VELMORA_BIG_TESTS") != "1") {
        GTEST_SKIP() << "set VELMORA_BIG_TESTS=1 to write the bomb's 5 GiB";
    }
    freshDestination();
    const reliability::PeakMemory peak;
    EXPECT_TRUE(unpack(fixture("zip_bomb.zip"))) << host.component.lastError();
    EXPECT_LT(peak.growthKiB(), kPeakGrowthLimitKiB);
    struct stat status {};
    ASSERT_EQ(::stat((destination() + "bomb.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 5LL << 30);
    ASSERT_EQ(run("rm -rf " + quote(destination())).status, 0);
}

TEST_F(HostileArchiveTest, SeventyThousandEntriesExtractWithBoundedMemoryAndDescriptors) {
    freshDestination();
    const std::size_t descriptors = reliability::openDescriptors();
    const reliability::PeakMemory peak;
    EXPECT_TRUE(unpack(fixture("many_entries.zip"))) << host.component.lastError();
    const std::size_t growth = peak.growthKiB();
    EXPECT_EQ(host.component.lastError(), "");
    EXPECT_EQ(reliability::countEntries(destination()), 70000u);
    for (const char* name : {"e00000", "e34999", "e69999"}) {
        EXPECT_EQ(readFile(destination() + name), "x") << name;
    }
    EXPECT_LT(growth, kPeakGrowthLimitKiB);
    EXPECT_EQ(reliability::openDescriptors(), descriptors);
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);
    std::printf("many_entries.zip: 70000 files, peak growth %zu KiB\n", growth);
}

}  // namespace
