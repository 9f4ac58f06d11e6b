// Folders, chosen entry names and the compression level in "MakeZip", as a script sends them
// through the host simulator. Entry names and order are checked against Info-ZIP's zip -r over
// the same tree, the archives extracted by Info-ZIP's unzip, bsdtar and Python's zipfile, the
// methods and levels read by Info-ZIP's zipinfo.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"
#include "HostTool.h"
#include "Unprivileged.h"

namespace {

using archivetest::exists;
using archivetest::jsonText;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::writeFile;

std::string tool(const char* script) {
    return "python3 " + quote(archivetest::sourceDir() + "/tests/archive/" + script);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> entryNames(const std::string& archive) {
    return lines(run(tool("tree_digest.py") + " names " + quote(archive)).output);
}

std::string treeDigest(const std::string& folder, bool asPacked = false) {
    return run(tool("tree_digest.py") + " tree " + quote(folder) + (asPacked ? " --as-packed" : ""))
        .output;
}

std::vector<std::string> parts(const std::string& name) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    const std::string trimmed = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    for (;;) {
        const std::string::size_type slash = trimmed.find('/', start);
        out.push_back(trimmed.substr(start, slash - start));
        if (slash == std::string::npos) {
            return out;
        }
        start = slash + 1;
    }
}

// "MakeZip" with the items as JSON text and anything else the request holds.
std::string request(const std::string& archive, const std::string& items,
                    const std::string& more = "") {
    return "{\"PathFileZip\":" + jsonText(archive) + ",\"FilePaths\":[" + items + "]" + more + "}";
}

std::string named(const std::string& path, const std::string& name) {
    return "{\"Path\":" + jsonText(path) + ",\"Name\":" + jsonText(name) + "}";
}

class PackingFoldersTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ::umask(022);
    }

    // Nested and empty folders, Cyrillic and emoji names, "a" beside "a.b" (whose bytes sort
    // before "a/..." as whole names, after "a" as a folder's children), links to a file, to a
    // folder and to nothing, and a FIFO.
    void makeTree() {
        ASSERT_EQ(run("cd " + quote(dir) +
                      " && mkdir -p tree/a/b tree/empty 'tree/Документы/пусто'"
                      " && printf deep > tree/a/b/deep.txt && printf top > tree/a.b"
                      " && printf upper > tree/B.txt && printf 'отчёт' > 'tree/Документы/отчёт.txt'"
                      " && printf smile > 'tree/😀.txt' && ln -s a.b tree/link-to-file"
                      " && ln -s a tree/link-to-folder && ln -s nowhere tree/dangling"
                      " && mkfifo tree/fifo")
                      .status,
                  0);
        writeFile(dir + "tree/a/data.bin", archivetest::sampleBytes(300000));
    }

    bool makeZip(const std::string& text) { return host.component.makeZip(text); }
    std::string lastError() { return host.component.lastError(); }

    hostsim::Host host;
};

TEST_F(PackingFoldersTest, EntriesAreThoseOfZipRecursiveInAStableOrder) {
    makeTree();
    ASSERT_TRUE(makeZip(request(dir + "ours.zip", jsonText(dir + "tree")))) << lastError();
    // zip -r skips the FIFO and the dangling link too, but descends into the link to a folder,
    // which is left out here; its order is the file system's, ours each folder's children
    // sorted by bytes, which is the names' parts compared one by one.
    const auto zipped = run("cd " + quote(dir) + " && zip -qr zip.zip tree");
    ASSERT_TRUE(exists(dir + "zip.zip")) << zipped.output;
    std::vector<std::string> expected;
    for (const std::string& name : entryNames(dir + "zip.zip")) {
        if (name.rfind("tree/link-to-folder/", 0) != 0) {
            expected.push_back(name);
        }
    }
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return parts(a) < parts(b); });
    EXPECT_EQ(entryNames(dir + "ours.zip"), expected);
    EXPECT_EQ(expected.front(), "tree/");
    EXPECT_NE(std::find(expected.begin(), expected.end(), "tree/empty/"), expected.end());

    // Folder entries are stored and empty; Info-ZIP's own test passes.
    const auto folders = run("python3 -c " + quote(R"(import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if i.filename.endswith("/"):
        print(i.filename, i.compress_type, i.file_size, i.compress_size))") +
                             " " + quote(dir + "ours.zip"));
    EXPECT_EQ(folders.output,
              "tree/ 0 0 0\ntree/a/ 0 0 0\ntree/a/b/ 0 0 0\ntree/empty/ 0 0 0\n"
              "tree/Документы/ 0 0 0\ntree/Документы/пусто/ 0 0 0\n");
    const auto tested = run("unzip -t " + quote(dir + "ours.zip"));
    EXPECT_EQ(tested.status, 0) << tested.output;
}

TEST_F(PackingFoldersTest, ToolsExtractTheTreeAsItStands) {
    makeTree();
    ASSERT_TRUE(makeZip(request(dir + "ours.zip", jsonText(dir + "tree")))) << lastError();
    const std::string archive = quote(dir + "ours.zip");
    const std::string expected = treeDigest(dir + "tree", true);
    ASSERT_NE(expected.find("link-to-file "), std::string::npos) << expected;
    struct Extractor {
        const char* name;
        std::string command;  // extracts into "$OUT"
        bool asciiOnly;
    };
    // Debian's unzip passes the names of entries made on FAT (as ours say) through a DOS code
    // page even when they carry the UTF-8 mark, so only its ASCII names can be compared until
    // the entries tell another system of origin.
    const Extractor extractors[] = {
        {"unzip", "LC_ALL=C.UTF-8 unzip -q " + archive + " -d \"$OUT\"", true},
        {"bsdtar", "LC_ALL=C.UTF-8 bsdtar -xf " + archive + " -C \"$OUT\"", false},
        {"python",
         "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
             archive + " \"$OUT\"",
         false},
    };
    const auto ascii = [](const std::string& digest) {
        std::string kept;
        for (const std::string& line : lines(digest)) {
            if (std::all_of(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    for (const Extractor& e : extractors) {
        SCOPED_TRACE(e.name);
        const std::string out = dir + "out-" + e.name;
        const auto extracted =
            run("mkdir " + quote(out) + " && OUT=" + quote(out) + " && " + e.command);
        ASSERT_EQ(extracted.status, 0) << extracted.output;
        const std::string got = treeDigest(out + "/tree");
        EXPECT_EQ(e.asciiOnly ? ascii(got) : got, e.asciiOnly ? ascii(expected) : expected);
    }
}

TEST_F(PackingFoldersTest, NamedItemsNameTheirEntries) {
    makeTree();
    const std::string tree = dir + "tree/";
    struct Case {
        const char* label;
        std::string items;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a file renamed into a folder",
         named(tree + "a.b", "docs/первый.txt"),
         {"docs/первый.txt"}},
        {"a folder under a name of its own",
         named(tree + "a", "renamed"),
         {"renamed/", "renamed/b/", "renamed/b/deep.txt", "renamed/data.bin"}},
        {"a folder under a name of two parts",
         named(tree + "a/b", "x/y"),
         {"x/y/", "x/y/deep.txt"}},
        {"items of both forms keep their order",
         named(tree + "B.txt", "first") + "," + jsonText(tree + "a.b") + "," +
             named(tree + "link-to-file", "third"),
         {"first", "a.b", "third"}},
        {"a folder's path ending with /", jsonText(tree + "a/b/"), {"b/", "b/deep.txt"}},
        // No entry may start with "../", and "." has no name to give.
        {"a folder's path ending with .", jsonText(tree + "a/."), {"b/", "b/deep.txt", "data.bin"}},
        {"a folder's path ending with ..",
         jsonText(tree + "a/b/.."),
         {"b/", "b/deep.txt", "data.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string archive = dir + "named.zip";
        ASSERT_TRUE(makeZip(request(archive, c.items))) << lastError();
        EXPECT_EQ(entryNames(archive), c.names);
        const auto tested = run("unzip -t " + quote(archive));
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
    const auto content = run("unzip -p " + quote(dir + "named.zip") + " b/deep.txt");
    EXPECT_EQ(content.output, "deep");
}

// A Linux name is bytes, and a file's may be no UTF-8 (Latin-1 "café", or what "Encoding":"raw"
// extracted). It is stored as it is without the UTF-8 mark, as Info-ZIP's zip stores it: marked,
// Python's zipfile and Java's ZipFile refuse the whole archive and bsdtar skips the entry. It is
// listed as every unmarked name is, in CP437 with "auto" and with U+FFFD for what is no UTF-8
// with "raw", and "Entries" chooses it by that form.
TEST_F(PackingFoldersTest, NamesThatAreNoUtf8AreStoredUnmarked) {
    const std::string latin1 = "caf\xe9.txt";
    const std::string utf8 = "caf\xc3\xa9.txt";
    ASSERT_EQ(run("mkdir " + quote(dir + "w")).status, 0);
    writeFile(dir + "w/" + latin1, "latin-1");
    writeFile(dir + "w/" + utf8, "utf-8");
    writeFile(dir + "w/plain.txt", "ascii");
    const std::string archive = dir + "w.zip";
    // "w/." gives no folder entry: three files, named by their paths below the folder.
    ASSERT_TRUE(makeZip(request(archive, jsonText(dir + "w/.")))) << lastError();

    // Bit 11 on the UTF-8 name alone, each name's bytes as on disk; Python's zipfile tests all.
    const auto headers = run(tool("read_zip_headers.py") + " " + quote(archive) + " " +
                             quote(utf8) + " " + quote(latin1) + " plain.txt");
    EXPECT_EQ(headers.status, 0) << headers.output;
    const auto tested = run("unzip -t " + quote(archive));
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("testing: " + latin1), std::string::npos) << tested.output;
    const auto tar = run("LC_ALL=C.UTF-8 bsdtar -tf " + quote(archive));
    EXPECT_EQ(tar.status, 0) << tar.output;
    EXPECT_EQ(tar.output, utf8 + "\ncaf\\351.txt\nplain.txt\n");
    // Java reads an unmarked name in the charset it is given, a marked one as UTF-8 always.
    writeFile(dir + "Names.java",
              "import java.nio.charset.Charset;\n"
              "import java.util.zip.*;\n"
              "public class Names {\n"
              "    public static void main(String[] args) throws Exception {\n"
              "        try (ZipFile zip = new ZipFile(args[0], Charset.forName(\"IBM437\"))) {\n"
              "            for (ZipEntry e : java.util.Collections.list(zip.entries())) {\n"
              "                System.out.println(e.getName());\n"
              "            }\n"
              "        }\n"
              "    }\n"
              "}\n");
    const auto java =
        run("cd " + quote(dir) +
            " && java -Dfile.encoding=UTF-8 -Dstdout.encoding=UTF-8 Names.java " + quote(archive));
    EXPECT_EQ(java.status, 0) << java.output;
    EXPECT_EQ(java.output, utf8 + "\ncaf\xce\x98.txt\nplain.txt\n");  // CP437's E9 is Θ

    // Listed and chosen: CP437 for "auto" (Python's codec gives "cafΘ.txt"), U+FFFD for "raw".
    struct Case {
        const char* encoding;
        std::string listed;
        std::string extracted;  // the file's name on disk
    };
    const Case cases[] = {
        {"\"auto\"", "caf\xce\x98.txt", "caf\xce\x98.txt"},
        {"\"raw\"", "caf\xef\xbf\xbd.txt", latin1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        std::string listed;
        ASSERT_TRUE(host.component.listZip(
            "{\"PathFileZip\":" + jsonText(archive) + ",\"Encoding\":" + c.encoding + "}", listed))
            << lastError();
        EXPECT_NE(listed.find("\"Name\":\"" + c.listed + "\""), std::string::npos) << listed;
        EXPECT_NE(listed.find("\"Name\":\"" + utf8 + "\""), std::string::npos) << listed;
        ASSERT_EQ(run("rm -rf " + quote(dir + "out")).status, 0);
        EXPECT_TRUE(host.component.makeUnZip(
            "{\"PathFileZip\":" + jsonText(archive) + ",\"Path\":" + jsonText(dir + "out/") +
            ",\"Encoding\":" + c.encoding + ",\"Entries\":[" + jsonText(c.listed) + "]}"))
            << lastError();
        EXPECT_EQ(archivetest::listing(dir + "out"), "./" + c.extracted + "\n");
        EXPECT_EQ(readFile(dir + "out/" + c.extracted), "latin-1");
    }
}

// Whatever name packing takes, unpacking takes too: names with dots, a drive letter's look
// without its "/", "." parts in front of a file's own name.
// A header holds a name of up to 65,535 bytes: the longest is written whole, one byte more fails
// the call before anything is left.
TEST_F(PackingFoldersTest, NamesUpToTheLongestAHeaderHolds) {
    writeFile(dir + "a.txt", "a");
    const std::string longest(65535, 'n');
    ASSERT_TRUE(makeZip(request(dir + "long.zip", named(dir + "a.txt", longest)))) << lastError();
    EXPECT_EQ(entryNames(dir + "long.zip"), std::vector<std::string>{longest});
    const auto tested =
        run("python3 -c 'import sys, zipfile; "
            "print(zipfile.ZipFile(sys.argv[1]).testzip())' " +
            quote(dir + "long.zip"));
    EXPECT_EQ(tested.output, "None\n");

    EXPECT_FALSE(makeZip(request(dir + "longer.zip", named(dir + "a.txt", longest + "n"))));
    EXPECT_EQ(lastError(), "Fail to open file in zip file ");
    EXPECT_FALSE(exists(dir + "longer.zip"));
}

TEST_F(PackingFoldersTest, ChosenNamesUnpackWhereTheySay) {
    makeTree();
    struct Case {
        std::string item;
        const char* extracted;  // find's listing of the destination
    };
    const Case cases[] = {
        {named(dir + "tree/a.b", "x.txt"), "./x.txt\n"},
        {named(dir + "tree/a.b", "a/b"), "./a\n./a/b\n"},
        {named(dir + "tree/a.b", "a..b"), "./a..b\n"},
        {named(dir + "tree/a.b", "..."), "./...\n"},
        {named(dir + "tree/a.b", ".hidden"), "./.hidden\n"},
        {named(dir + "tree/a.b", "C:x"), "./C:x\n"},
        {named(dir + "tree/a.b", "./x"), "./x\n"},
        {named(dir + "tree/a.b", "a/./b"), "./a\n./a/b\n"},
        {named(dir + "tree/a/b", "d."), "./d.\n./d./deep.txt\n"},
        {named(dir + "tree/a/b", "C:x"), "./C:x\n./C:x/deep.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string archive = dir + "named.zip";
        ASSERT_TRUE(makeZip(request(archive, c.item))) << lastError();
        ASSERT_EQ(run("rm -rf " + quote(dir + "out")).status, 0);
        EXPECT_TRUE(host.component.makeUnZip(archivetest::unpackRequest(archive, dir + "out/")))
            << lastError();
        EXPECT_EQ(archivetest::listing(dir + "out"), c.extracted);
    }
}

// Refused before anything is written: the old archive stays as it was.
TEST_F(PackingFoldersTest, BadNamesAndLevelsAreRefused) {
    makeTree();
    const std::string file = jsonText(dir + "tree/a.b");
    const std::string archive = dir + "old.zip";
    ASSERT_EQ(run("cd " + quote(dir) + " && zip -q old.zip tree/B.txt").status, 0);
    const std::string before = readFile(archive);
    struct Case {
        std::string items;
        std::string more;
        const char* message;
    };
    const Case cases[] = {
        {"{\"Path\":" + file + ",\"Name\":\"\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"/etc/x\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"..\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"../x\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"a/../../x\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"a/\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"a\\u0000b\"}", "", "bad input data format"},
        // Names that unpacking refuses: a drive letter, and a last part "." that names the
        // folder the file would stand in.
        {"{\"Path\":" + file + ",\"Name\":\"C:/x\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"C:\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"z:/deep/x\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\".\"}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":\"a/.\"}", "", "bad input data format"},
        {named(dir + "tree/a", "D:"), "", "bad input data format"},
        {named(dir + "tree/a", "."), "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":5}", "", "bad input data format"},
        {"{\"Path\":" + file + ",\"Name\":null}", "", "bad input data format"},
        {"{\"Path\":" + file + "}", "", "bad input data format"},
        {"{\"Name\":\"x\"}", "", "bad input data format"},
        {"{\"Path\":7,\"Name\":\"x\"}", "", "bad input data format"},
        {"{\"Path\":\"a\\u0000b\",\"Name\":\"x\"}", "", "bad input data format"},
        // A bad item behind a good one is refused before the good one is packed.
        {file + ",{\"Path\":" + file + ",\"Name\":\"../x\"}", "", "bad input data format"},
        {file, ",\"Level\":\"5\"", "bad input data format"},
        {file, ",\"Level\":-1", "bad input data format"},
        {file, ",\"Level\":10", "bad input data format"},
        {file, ",\"Level\":3.5", "bad input data format"},
        {file, ",\"Level\":3.0", "bad input data format"},
        {file, ",\"Level\":1e0", "bad input data format"},
        {file, ",\"Level\":true", "bad input data format"},
        {file, ",\"Level\":null", "bad input data format"},
        {file, ",\"Level\":[1]", "bad input data format"},
        {file, ",\"Level\":18446744073709551615", "bad input data format"},
        // Items of other types keep their old outcome: the empty path, which no file has.
        {"true", "", "Fail to open file "},
        {"null", "", "Fail to open file "},
        {"[" + file + "]", "", "Fail to open file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items + c.more);
        EXPECT_FALSE(makeZip(request(archive, c.items, c.more)));
        EXPECT_EQ(lastError(), c.message);
        EXPECT_EQ(readFile(archive), before);
        EXPECT_FALSE(makeZip(request(dir + "new.zip", c.items, c.more)));
        EXPECT_FALSE(exists(dir + "new.zip")) << "where there was none, none appears";
    }
    EXPECT_EQ(archivetest::listing(dir).find("old.zip."), std::string::npos)
        << "no temporary file is left";
}

TEST_F(PackingFoldersTest, LevelChoosesTheMethodAndTheCompression) {
    makeTree();
    struct Case {
        const char* level;   // the member, or "" for none
        const char* method;  // as zipinfo names it from the method and the flag bits
    };
    const Case cases[] = {
        {"", "defN"},
        {",\"Level\":0", "stor"},
        {",\"Level\":1", "defS"},
        {",\"Level\":2", "defF"},
        {",\"Level\":6", "defN"},
        {",\"Level\":9", "defX"},
    };
    std::vector<long> sizes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string archive = dir + "level.zip";
        ASSERT_TRUE(makeZip(request(archive, jsonText(dir + "tree/a"), c.level))) << lastError();
        const auto listed = run("zipinfo " + quote(archive) + " a/data.bin");
        std::istringstream fields(listed.output);
        std::string mode, version, system, size, kind, method;
        fields >> mode >> version >> system >> size >> kind >> method;
        EXPECT_EQ(method, c.method) << listed.output;
        const auto tested = run("unzip -t " + quote(archive));
        EXPECT_EQ(tested.status, 0) << tested.output;
        const auto read = run("python3 -c " + quote(R"(import sys, zipfile
i = zipfile.ZipFile(sys.argv[1]).getinfo("a/data.bin")
print(i.file_size, i.compress_size))") +
                              " " + quote(archive));
        long fileSize = 0;
        long compressedSize = 0;
        std::istringstream(read.output) >> fileSize >> compressedSize;
        EXPECT_EQ(fileSize, 300000);
        sizes.push_back(compressedSize);
        EXPECT_EQ(run("unzip -p " + quote(archive) + " a/data.bin").output,
                  readFile(dir + "tree/a/data.bin"));
    }
    EXPECT_EQ(sizes[1], 300000) << "stored: as large as the file";
    EXPECT_LT(sizes[5], sizes[2]) << "level 9 packs tighter than level 1";
    EXPECT_EQ(sizes[0], sizes[4]) << "the default is level 6";
}

// Two entries of one name are written, and the platform log says so; here the command-line
// host, whose log goes to its output when it is asked to be verbose.
TEST_F(PackingFoldersTest, DuplicateNamesAreToldToTheLog) {
    makeTree();
    const std::string command = testsupport::hostToolCommand() + " --verbose";
    const std::string archive = dir + "dup.zip";
    const std::string tree = dir + "tree/";
    const std::string told = "has the name of an earlier entry";

    const auto distinct = run(command + " MakeZip " + quote(request(archive, jsonText(tree))));
    ASSERT_EQ(distinct.status, 0) << distinct.output;
    EXPECT_EQ(distinct.output.find(told), std::string::npos) << distinct.output;

    const auto twice =
        run(command + " MakeZip " +
            quote(request(archive, jsonText(tree + "a.b") + "," + named(tree + "B.txt", "a.b"))));
    ASSERT_EQ(twice.status, 0) << twice.output;
    EXPECT_NE(twice.output.find("entry \"a.b\" from " + tree + "B.txt " + told), std::string::npos)
        << twice.output;
    EXPECT_EQ(entryNames(archive), (std::vector<std::string>{"a.b", "a.b"}));
    // Without being asked, the host prints the answer alone; VELMORA_LOG=1 asks as --verbose does.
    const std::string same =
        " MakeZip " +
        quote(request(archive, jsonText(tree + "a.b") + "," + named(tree + "B.txt", "a.b")));
    const auto quiet = run(testsupport::hostToolCommand() + same);
    EXPECT_EQ(quiet.output, "MakeZip: true\n");
    const auto asked = run("VELMORA_LOG=1 " + testsupport::hostToolCommand() + same);
    EXPECT_NE(asked.output.find(told), std::string::npos) << asked.output;

    // A folder listed twice repeats every entry: the first 16 are told, the rest counted.
    ASSERT_EQ(run("mkdir " + quote(dir + "many")).status, 0);
    for (int i = 0; i < 20; ++i) {
        writeFile(dir + "many/" + std::to_string(i), "x");
    }
    const std::string many = jsonText(dir + "many");
    const auto folder = run(command + " MakeZip " + quote(request(archive, many + "," + many)));
    ASSERT_EQ(folder.status, 0) << folder.output;
    std::size_t lines = 0;
    for (std::string::size_type at = 0; (at = folder.output.find(told, at)) != std::string::npos;
         at += told.size()) {
        ++lines;
    }
    EXPECT_EQ(lines, 16u) << folder.output;
    EXPECT_NE(folder.output.find("5 more entries have the name of an earlier entry"),
              std::string::npos)
        << folder.output;
    EXPECT_EQ(entryNames(archive).size(), 42u);
}

// What cannot be opened below a folder fails the call as a listed file does, naming its path;
// the old archive stays.
TEST_F(PackingFoldersTest, WhatCannotBeOpenedBelowAFolderFailsTheCall) {
    struct Case {
        const char* label;
        const char* locked;  // below the packed folder
        mode_t mode;
        const char* failing;  // the path in the message, below the packed folder
    };
    const Case cases[] = {
        {"an unreadable file", "sub/secret.txt", 0200, "sub/secret.txt"},
        {"an unreadable folder", "sub", 0300, "sub"},
        {"a folder that may be listed but not entered", "sub", 0600, "sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::UnprivilegedFolder scratch;
        ASSERT_FALSE(scratch.path().empty());
        const std::string packed = scratch.path() + "packed/";
        const std::string archive = scratch.path() + "old.zip";
        const std::string outcome = testsupport::asUnprivileged([&] {
            run("mkdir -p " + quote(packed + "sub"));
            writeFile(packed + "sub/secret.txt", "secret");
            writeFile(packed + "z.txt", "after");
            writeFile(archive, "old archive");
            ::chmod((packed + c.locked).c_str(), c.mode);
            const bool answer = makeZip(request(archive, jsonText(packed)));
            ::chmod((packed + c.locked).c_str(), 0700);
            return std::string(answer ? "true: " : "false: ") + lastError() + "|" +
                   readFile(archive) + "|" + archivetest::listing(scratch.path());
        });
        const std::string listing =
            "./old.zip\n./packed\n./packed/sub\n./packed/sub/secret.txt\n./packed/z.txt\n";
        EXPECT_EQ(outcome,
                  "false: Fail to open file " + packed + c.failing + "|old archive|" + listing);
    }
}

// Packing a folder into an archive inside it reads neither the archive being written nor the
// one it replaces.
TEST_F(PackingFoldersTest, TheArchiveInsideThePackedFolderIsLeftOut) {
    ASSERT_EQ(run("mkdir " + quote(dir + "src")).status, 0);
    writeFile(dir + "src/a.txt", "a");
    const std::string text = request(dir + "src/self.zip", jsonText(dir + "src"));
    ASSERT_TRUE(makeZip(text)) << lastError();
    EXPECT_EQ(entryNames(dir + "src/self.zip"), (std::vector<std::string>{"src/", "src/a.txt"}));
    ASSERT_TRUE(makeZip(text)) << lastError();
    EXPECT_EQ(entryNames(dir + "src/self.zip"), (std::vector<std::string>{"src/", "src/a.txt"}));
}

TEST_F(PackingFoldersTest, ADeepTreeIsPackedWhole) {
    std::string path = dir + "deep";
    std::vector<std::string> expected;
    std::string name = "deep/";
    expected.push_back(name);
    for (int i = 0; i < 200; ++i) {
        path += "/d" + std::to_string(i);
        name += "d" + std::to_string(i) + "/";
        expected.push_back(name);
    }
    ASSERT_EQ(run("mkdir -p " + quote(path)).status, 0);
    writeFile(path + "/bottom.txt", "bottom");
    expected.push_back(name + "bottom.txt");
    ASSERT_TRUE(makeZip(request(dir + "deep.zip", jsonText(dir + "deep")))) << lastError();
    EXPECT_EQ(entryNames(dir + "deep.zip"), expected);
    const auto out = run("mkdir " + quote(dir + "out") + " && cd " + quote(dir + "out") +
                         " && unzip -q ../deep.zip && cat " + quote(name + "bottom.txt"));
    EXPECT_EQ(out.output, "bottom");
}

}  // namespace
