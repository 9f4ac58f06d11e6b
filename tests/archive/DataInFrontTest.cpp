// Archives with data in front of them (tests/archive/make_data_in_front.py): a JDK's .jmod, 4 and
// 700 KiB in front of offsets that do not count them, a stub in front of offsets that do. Each
// way an entry is read (deflated and read whole, deflated past that bound and streamed, stored,
// deferring to its 64-bit fields) reads as the archive alone does, by MakeUnZip, ListZip and
// unzipFile, as Python's zipfile reads it; data that two entries share stays refused.

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "EntryReader.h"
#include "HostSimulator.h"
#include "Performer.h"

namespace {

using archivetest::exists;
using archivetest::jsonText;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::unpackRequest;

// Made once for the suite: the 5 MB entries and the JDK's tools take a few seconds.
std::string& fixtures() {
    static std::string folder;
    return folder;
}

std::string& fixturesMade() {
    static std::string output;
    return output;
}

class DataInFrontTest : public archivetest::ScratchTest {
  protected:
    static void SetUpTestSuite() {
        fixtures() = testsupport::freshFolder("DataInFrontTest.fixtures");
        const auto made = run(
            "python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_data_in_front.py") +
            " " + quote(fixtures()) + " && echo made");
        fixturesMade() = made.output;
    }

    void SetUp() override {
        ScratchTest::SetUp();
        ASSERT_NE(fixturesMade().find("made\n"), std::string::npos) << fixturesMade();
    }

    // Python's zipfile extracts `member` of `archive` (all of them when empty) below `folder`.
    static void pythonExtracts(const std::string& archive, const std::string& folder,
                               const std::string& member = "") {
        const char* script =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "z.extract(sys.argv[3], sys.argv[2]) if len(sys.argv) > 3 else "
            "z.extractall(sys.argv[2])\n";
        const auto done = run("python3 -c " + quote(script) + " " + quote(archive) + " " +
                              quote(folder) + (member.empty() ? "" : " " + quote(member)));
        ASSERT_EQ(done.status, 0) << done.output;
    }

    hostsim::Host host;
};

struct ReadCase {
    const char* fixture;
    // Behind data in front, minizip's own reader misses the ZIP64 end record and measures the
    // data in front from the 32-bit one, the ZIP64 records between it and the directory counted
    // in: it opens the archive but cannot read its directory.
    bool minizipReads;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.fixture;
}

class DataInFrontReadTest : public DataInFrontTest,
                            public ::testing::WithParamInterface<ReadCase> {};

// unzipFile on every file entry of the reader's archive, against the files of `expected`.
void expectEntriesRead(unzFile archive, const std::string& expected) {
    ASSERT_EQ(unzGoToFirstFile(archive), UNZ_OK);
    int files = 0;
    do {
        unz_file_info64 info{};
        char name[256] = {};
        ASSERT_EQ(
            unzGetCurrentFileInfo64(archive, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0),
            UNZ_OK);
        const std::string entry = name;
        if (entry.empty() || entry.back() == '/') {
            continue;
        }
        SCOPED_TRACE(entry);
        PError error(99, "untouched");
        void* const handle = archive;
        const PByteArray bytes = unzipFile(handle, &error);
        EXPECT_EQ(error.code(), 99) << error.message();
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
                    readFile(expected + entry));
        ++files;
    } while (unzGoToNextFile(archive) == UNZ_OK);
    EXPECT_GT(files, 1);
}

TEST_P(DataInFrontReadTest, ReadsAsTheArchiveAlone) {
    const ReadCase c = GetParam();
    const std::string archive = fixtures() + c.fixture;
    if (std::string(c.fixture) == "module.jmod" && !exists(archive)) {
        GTEST_SKIP() << "javac or jmod is missing: no .jmod of the JDK's own to read";
    }
    const std::string expected = dir + "expected/";
    pythonExtracts(archive, expected);

    const std::string out = dir + "out/";
    EXPECT_TRUE(host.component.makeUnZip(unpackRequest(archive, out)));
    EXPECT_EQ(host.component.lastError(), "");
    const auto compared = run("diff -r " + quote(expected) + " " + quote(out));
    EXPECT_EQ(compared.status, 0) << compared.output;

    std::string text = "junk";
    EXPECT_TRUE(host.component.listZip("{\"PathFileZip\":" + jsonText(archive) + "}", text))
        << host.component.lastError();
    const auto listed =
        run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/zip_listing.py") + " " +
            quote(archive));
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(nlohmann::json::parse(text, nullptr, false),
              nlohmann::json::parse(listed.output, nullptr, false));

    SCOPED_TRACE("unzipFile, minizip's own reader");
    unzFile own = unzOpen64(archive.c_str());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(unzGoToFirstFile(own) == UNZ_OK, c.minizipReads);
    if (c.minizipReads) {
        expectEntriesRead(own, expected);
    }
    unzClose(own);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, DataInFrontReadTest,
    ::testing::Values(ReadCase{"deflated.zip", true}, ReadCase{"deflated_jm.zip", true},
                      ReadCase{"deflated_far.zip", true}, ReadCase{"deflated_sfx.zip", true},
                      ReadCase{"module.jmod", true}, ReadCase{"wide.zip", true},
                      ReadCase{"wide_jm.zip", false}, ReadCase{"wide_far.zip", false},
                      ReadCase{"mixed.zip", true}, ReadCase{"mixed_jm.zip", false},
                      ReadCase{"mixed_far.zip", false}),
    [](const ::testing::TestParamInfo<ReadCase>& param) {
        std::string name = param.param.fixture;
        for (char& ch : name) {
            if (ch == '.') {
                ch = '_';
            }
        }
        return name;
    });

// Entries whose data an earlier entry's data overlaps are refused, whatever lies in front: the
// entries before come out whole, the refused one and those behind it not at all.
TEST_F(DataInFrontTest, SharedDataIsRefusedBehindDataInFront) {
    struct Case {
        const char* body;  // its _jm and _far forms too
        std::vector<const char*> kept;
        const char* refused;
    };
    const Case cases[] = {
        {"overlap", {"k0000.bin"}, "k0001.bin"},
        {"mixed_shared", {"a.txt"}, "b.txt"},
        {"wide_shared_data", {"a.txt", "d/stored.bin", "d/noise.bin", "d/text.txt"}, "z.bin"},
    };
    for (const Case& c : cases) {
        const std::string body = fixtures() + c.body + ".zip";
        const std::string expected = dir + c.body + "-expected/";
        for (const char* kept : c.kept) {
            pythonExtracts(body, expected, kept);
        }
        for (const char* form : {"", "_jm", "_far"}) {
            const std::string archive = fixtures() + c.body + form + ".zip";
            SCOPED_TRACE(archive);
            const std::string out = dir + c.body + form + "/";
            EXPECT_FALSE(host.component.makeUnZip(unpackRequest(archive, out)));
            EXPECT_EQ(host.component.lastError(), "fail to read proper data");
            for (const char* kept : c.kept) {
                EXPECT_TRUE(readFile(out + kept) == readFile(expected + kept)) << kept;
            }
            EXPECT_FALSE(exists(out + c.refused));
        }
    }
}

}  // namespace
