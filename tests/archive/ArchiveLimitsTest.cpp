// Archives at the edges of the format through the host simulator: exactly 65,535 entries (the
// most the 32-bit end record can count), more than that, and the longest archive comment.
// Fixtures by Info-ZIP zip, Python's zipfile and bsdtar (tests/archive/make_limits.py); what we
// pack is checked by Info-ZIP's unzip, Python's zipfile and bsdtar.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"

namespace {

using archivetest::quote;
using archivetest::readFile;
using archivetest::run;

std::string fixture(const std::string& name) {
    return std::string(VELMORA_LIMITS_FIXTURES) + "/" + name;
}

// The files of make_limits.py: file N is "fNNNNN" and holds "N\n".
std::string fileName(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05u", number);
    return name;
}

std::size_t countEntries(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        count += item.is_regular_file() ? 1 : 0;
    }
    return count;
}

class ArchiveLimitsTest : public archivetest::ScratchTest {
  protected:
    bool makeZip(const std::string& archive, const std::vector<std::string>& files) {
        return host.component.makeZip(archivetest::packRequest(archive, files));
    }
    bool makeUnZip(const std::string& archive, const std::string& destination) {
        return host.component.makeUnZip(archivetest::unpackRequest(archive, destination));
    }
    std::string lastError() { return host.component.lastError(); }

    // `folder` holds exactly the files f00000 ... of `count`, the last one included.
    static void expectFiles(const std::string& folder, unsigned count) {
        EXPECT_EQ(countEntries(folder), count);
        for (unsigned number : {0u, count / 2, count - 1}) {
            EXPECT_EQ(readFile(folder + fileName(number)), std::to_string(number) + "\n")
                << fileName(number);
        }
    }

    hostsim::Host host;
};

// minizip's reader takes the count 0xffff for "unknown" and read on behind the last record.
TEST_F(ArchiveLimitsTest, ArchivesOfExactlyFullCountExtractWhole) {
    for (const char* archive : {"full_zip.zip", "full_python.zip", "full_bsdtar.zip"}) {
        SCOPED_TRACE(archive);
        const std::string out = dir + archive + ".out/";
        ASSERT_TRUE(makeUnZip(fixture(archive), out)) << lastError();
        EXPECT_EQ(lastError(), "");
        expectFiles(out, 65535);
    }
}

// From 65,535 entries on, the count lives in the ZIP64 end record; fewer entries keep the
// 32-bit end record alone.
TEST_F(ArchiveLimitsTest, PackedCountsAtAndBeyondTheLimitReadEverywhere) {
    struct Case {
        unsigned files;
        const char* endRecords;  // as tests/archive/read_end_records.py prints them
    };
    const Case cases[] = {
        {65534, "entries 65534 damaged none zip64 no end-count 65534\n"},
        {65535, "entries 65535 damaged none zip64 yes end-count 65535\n"},
        {70000, "entries 70000 damaged none zip64 yes end-count 65535\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        std::vector<std::string> paths;
        for (unsigned number = 0; number < c.files; ++number) {
            paths.push_back(fixture("files/") + fileName(number));
        }
        const std::string archive = dir + "packed.zip";
        ASSERT_TRUE(makeZip(archive, paths)) << lastError();

        const auto python = run(
            "python3 " + quote(archivetest::sourceDir() + "/tests/archive/read_end_records.py") +
            " " + quote(archive));
        EXPECT_EQ(python.status, 0) << python.output;
        EXPECT_EQ(python.output, c.endRecords);
        const auto tested = run("unzip -tqq " + quote(archive));
        EXPECT_EQ(tested.status, 0) << tested.output;
        const auto tested7z = run("7z t -bd " + quote(archive));
        EXPECT_EQ(tested7z.status, 0) << tested7z.output;
        const auto listed = run("bsdtar -tf " + quote(archive) + " | wc -l");
        EXPECT_EQ(listed.status, 0) << listed.output;
        EXPECT_EQ(listed.output, std::to_string(c.files) + "\n");

        const std::string out = dir + std::to_string(c.files) + "/";
        ASSERT_TRUE(makeUnZip(archive, out)) << lastError();
        expectFiles(out, c.files);
    }
}

// minizip looks for the end record only in the last 0xffff bytes: comments of 65,514 bytes
// or more put it out of reach.
TEST_F(ArchiveLimitsTest, ArchiveCommentsUpToTheLongestOpen) {
    for (const int length : {65535, 65514, 65513, 10, 0}) {
        SCOPED_TRACE(length);
        const std::string out = dir + std::to_string(length) + "/";
        ASSERT_TRUE(makeUnZip(fixture("comment_" + std::to_string(length) + ".zip"), out))
            << lastError();
        EXPECT_EQ(readFile(out + "a.txt"), "behind a long comment\n");
    }
}

}  // namespace
