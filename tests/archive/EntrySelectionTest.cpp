// "Entries" of a MakeUnZip request, through the host simulator: the entries and folders it
// chooses from archives of Info-ZIP's zip (with and without folder entries) and Python's zipfile
// (CP866 names, chosen as the listing shows them), and the requests it refuses before anything
// is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"

namespace {

using archivetest::jsonText;
using archivetest::listing;
using archivetest::quote;
using archivetest::run;
using archivetest::writeFile;

class EntrySelectionTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ASSERT_EQ(run("mkdir -p " + quote(dir + "src/d/sub") + " " + quote(dir + "src/dd")).status,
                  0);
        for (const char* file : {"d/a.txt", "d/sub/b.txt", "d/sub/c.txt", "dd/x.txt", "e.txt"}) {
            writeFile(dir + "src/" + file, file);
        }
        const std::string src = "cd " + quote(dir + "src") + " && ";
        ASSERT_EQ(run(src + "zip -qr ../with.zip d dd e.txt").status, 0);
        ASSERT_EQ(run(src + "zip -qrD ../nodirs.zip d dd e.txt").status, 0);
        const std::string script = R"(import sys, zipfile
class RawName(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for raw in ["Отчёты".encode("cp866") + b"\\a.txt", b"plain.txt"]:
        info = RawName(raw.decode("cp437"), (2021, 3, 4, 5, 6, 6))
        info.create_system = 0
        z.writestr(info, raw)
)";
        writeFile(dir + "make.py", script);
        ASSERT_EQ(run("cd " + quote(dir) + " && python3 make.py cp866.zip").status, 0);
    }

    bool unpack(const std::string& archive, const std::string& entries) {
        return host.component.makeUnZip("{\"PathFileZip\":" + jsonText(dir + archive) +
                                        ",\"Path\":" + jsonText(dir + "out/") +
                                        ",\"Entries\":" + entries + "}");
    }

    hostsim::Host host;
};

TEST_F(EntrySelectionTest, ChosenFilesAndFolders) {
    const struct {
        const char* archive;
        const char* entries;
        const char* extracted;  // find's listing of the destination
    } cases[] = {
        {"with.zip", R"(["e.txt"])", "./e.txt\n"},
        {"with.zip", R"(["d/sub/c.txt", "e.txt"])", "./d\n./d/sub\n./d/sub/c.txt\n./e.txt\n"},
        // A folder brings its entries and its own entry; "d/" is no prefix of "dd/".
        {"with.zip", R"(["d/sub/"])", "./d\n./d/sub\n./d/sub/b.txt\n./d/sub/c.txt\n"},
        {"with.zip", R"(["d/"])", "./d\n./d/a.txt\n./d/sub\n./d/sub/b.txt\n./d/sub/c.txt\n"},
        // Without folder entries a folder is still named by its entries' paths.
        {"nodirs.zip", R"(["d/sub/"])", "./d\n./d/sub\n./d/sub/b.txt\n./d/sub/c.txt\n"},
        {"nodirs.zip", R"(["dd/", "d/a.txt", "d/a.txt"])", "./d\n./d/a.txt\n./dd\n./dd/x.txt\n"},
        // An empty list chooses nothing, and writes nothing.
        {"with.zip", "[]", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.archive) + " " + row.entries);
        ASSERT_EQ(run("rm -rf " + quote(dir + "out")).status, 0);
        EXPECT_TRUE(unpack(row.archive, row.entries)) << host.component.lastError();
        EXPECT_EQ(listing(dir + "out"), row.extracted);
    }
    // Names as the listing shows them: decoded from CP866, "\" read as a separator. (Which
    // name the file gets on disk is the unpacker's naming, checked with it.)
    for (const char* entries : {R"(["Отчёты/a.txt"])", R"(["Отчёты/"])"}) {
        SCOPED_TRACE(entries);
        ASSERT_EQ(run("rm -rf " + quote(dir + "out")).status, 0);
        EXPECT_TRUE(unpack("cp866.zip", entries)) << host.component.lastError();
        const auto files = run("cd " + quote(dir + "out") + " && find . -type f");
        EXPECT_EQ(files.output.find("plain.txt"), std::string::npos) << files.output;
        EXPECT_EQ(std::count(files.output.begin(), files.output.end(), '\n'), 1) << files.output;
    }
    ASSERT_TRUE(unpack("nodirs.zip", R"(["d/sub/c.txt"])"));
    EXPECT_EQ(archivetest::readFile(dir + "out/d/sub/c.txt"), "d/sub/c.txt");
}

TEST_F(EntrySelectionTest, RefusedBeforeAnythingIsWritten) {
    const struct {
        const char* archive;
        const char* entries;
        const char* message;
    } cases[] = {
        {"with.zip", R"("e.txt")", "bad input data format"},
        {"with.zip", R"({"e.txt": true})", "bad input data format"},
        {"with.zip", "null", "bad input data format"},
        {"with.zip", R"(["e.txt", 1])", "bad input data format"},
        {"with.zip", R"(["e.txt", null])", "bad input data format"},
        {"with.zip", R"(["e.txt", "missing.txt"])", "Entry not found in zip file missing.txt"},
        // A folder is named with its "/"; a part of a name is no folder.
        {"with.zip", R"(["d"])", "Entry not found in zip file d"},
        {"nodirs.zip", R"(["d/su/"])", "Entry not found in zip file d/su/"},
        {"with.zip", R"(["E.TXT"])", "Entry not found in zip file E.TXT"},
        {"with.zip", R"([""])", "Entry not found in zip file "},
        // The first name missing, in the request's order.
        {"with.zip", R"(["zz", "e.txt", "aa"])", "Entry not found in zip file zz"},
        // The stored bytes are not the name the listing shows.
        {"cp866.zip", R"(["Отчёты\\a.txt"])", "Entry not found in zip file Отчёты\\a.txt"},
        {"missing.zip", R"(["e.txt"])", "Fail to open zip file"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.archive) + " " + row.entries);
        EXPECT_FALSE(unpack(row.archive, row.entries));
        EXPECT_EQ(host.component.lastError(), row.message);
        EXPECT_FALSE(archivetest::exists(dir + "out")) << listing(dir + "out");
    }
}

// The chosen entries come out in the archive's order, not the request's: "x" is a file that the
// later entry "x/inner.txt" needs as a folder, so the second fails whichever order is asked.
TEST_F(EntrySelectionTest, ArchiveOrder) {
    const std::string archive = std::string(VELMORA_RELIABILITY_FIXTURES) + "/file_then_folder.zip";
    ASSERT_EQ(run("cp " + quote(archive) + " " + quote(dir + "ftf.zip")).status, 0);
    EXPECT_FALSE(unpack("ftf.zip", R"(["x/inner.txt", "x"])"));
    EXPECT_EQ(host.component.lastError(), "fail to open out file");
    EXPECT_EQ(listing(dir + "out"), "./x\n");
    EXPECT_FALSE(archivetest::isFolder(dir + "out/x"));
}

}  // namespace
