// "MakeZip", "MakeUnZip" and "GetLastError" as a script calls them: the add-in loaded by the host
// simulator, its archives checked by Info-ZIP's unzip and Python's zipfile, and archives of
// Info-ZIP's zip, Python's zipfile and bsdtar extracted by it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"
#include "HostileCases.h"

namespace {

using archivetest::exists;
using archivetest::isFolder;
using archivetest::listing;
using archivetest::packRequest;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::unpackRequest;
using archivetest::writeFile;

std::string tool(const char* script) {
    return "python3 " + quote(archivetest::sourceDir() + "/tests/archive/" + script);
}

class HostArchiveTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ::umask(022);
    }

    bool makeZip(const std::string& archive, const std::vector<std::string>& files) {
        return host.component.makeZip(packRequest(archive, files));
    }
    bool makeUnZip(const std::string& archive, const std::string& destination) {
        return host.component.makeUnZip(unpackRequest(archive, destination));
    }
    std::string lastError() { return host.component.lastError(); }

    // Checks the archive's header fields and names, and Info-ZIP's own test of it.
    void expectSoundArchive(const std::string& archive, const std::vector<std::string>& names) {
        std::string command = tool("read_zip_headers.py") + " " + quote(archive);
        for (const std::string& name : names) {
            command += " " + quote(name);
        }
        const auto inspected = run(command);
        EXPECT_EQ(inspected.status, 0) << inspected.output;
        const auto tested = run("unzip -t " + quote(archive));
        EXPECT_EQ(tested.status, 0) << tested.output;
    }

    hostsim::Host host;
};

TEST_F(HostArchiveTest, RequestErrorsReachTheScript) {
    struct Case {
        bool packing;
        const char* request;
        const char* message;
    };
    const Case cases[] = {
        {true, "",
         "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {false, "[]", ""},
        {true, "{\"PathFileZip\":\"a.zip\",\"FilePaths\":{}}", "bad input data format"},
        {false, "{\"PathFileZip\":\"a.zip\",\"Path\":3}", "bad input data format"},
        {true, "{\"PathFileZip\":\"x.zip\",\"FilePaths\":[7]}", "Fail to open file "},
        // The parser's excerpt ends inside "д": that character goes, the closing quote stays.
        {true, "{\"x\"\xD0\xB4}",
         "parse error at line 1, column 5: syntax error while parsing object separator - invalid "
         "literal; last read: '\"x\"'; expected ':'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        ASSERT_TRUE(host.component.makeZip(packRequest(dir + "ok.zip", {})));
        EXPECT_EQ(lastError(), "");
        const bool answer =
            c.packing ? host.component.makeZip(c.request) : host.component.makeUnZip(c.request);
        EXPECT_FALSE(answer);
        EXPECT_EQ(lastError(), c.message);
    }
}

// Host text is 16-bit units, and a script can hand over a lone surrogate or an escaped zero
// character; either would silently name another path, so the request is refused.
TEST_F(HostArchiveTest, PathsWithALoneSurrogateOrAZeroAreRefused) {
    ASSERT_EQ(run("mkdir " + quote(dir + "src") + " && cd " + quote(dir + "src") +
                  " && echo packed > packed.txt && zip -q ../in.zip packed.txt")
                  .status,
              0);
    const std::string before = listing(dir);
    // "@" in a request built by the escaping builders stands for the unit that UTF-8 cannot carry.
    const auto hostText = [](const std::string& utf8, const std::u16string& unit) {
        std::u16string text = hostsim::toHost(utf8);
        text.replace(text.find(u'@'), 1, unit);
        return text;
    };
    struct Case {
        bool packing;
        std::u16string request;
    };
    const Case cases[] = {
        // ".<low>./" would become "../" and extract one folder up.
        {false, hostText(unpackRequest(dir + "in.zip", dir + "out/.@./"), u"\xDC00")},
        {true, hostText(packRequest(dir + "x.zip@.txt", {dir + "src/packed.txt"}), u"\\u0000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hostsim::fromHost(c.request));
        std::u16string request = c.request;
        const hostsim::CallResult outcome = host.component.call(
            c.packing ? u"MakeZip" : u"MakeUnZip", {hostsim::textValue(request)});
        ASSERT_TRUE(outcome.called);
        EXPECT_EQ(outcome.result.typeCode, VariantBool);
        EXPECT_EQ(outcome.result.value.bytes[0], 0) << "the call answers false";
        EXPECT_EQ(lastError(), "bad input data format");
        EXPECT_EQ(listing(dir), before);
    }
}

// A record's text reaches the script in UTF-16 as the listing does: a character beyond U+FFFF
// is a surrogate pair, not its low 16 bits.
TEST_F(HostArchiveTest, LastErrorCarriesCharactersBeyondU0000FFFFAsSurrogatePairs) {
    const std::string missing = dir + "missing \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF.txt";
    ASSERT_FALSE(makeZip(dir + "a.zip", {missing}));
    hostsim::CallResult outcome = host.component.call(u"GetLastError");
    ASSERT_TRUE(outcome.called);
    ASSERT_EQ(outcome.params[0].typeCode, VariantText);
    const std::uint32_t length = outcome.params[0].textLength;
    const std::u16string text = host.component.takeText(outcome.params[0]);
    // U+1F600 is D83D DE00 and U+10FFFF is DBFF DFFF (the Unicode Standard, table 3-5).
    EXPECT_EQ(text, u"Fail to open file " + hostsim::toHost(dir) +
                        u"missing \xD83D\xDE00 \xDBFF\xDFFF.txt");
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);
}

// A zero character behind the request's object is trailing text like any other: the parser
// must not take it for the end of the text.
TEST_F(HostArchiveTest, ZeroCharacterBehindTheRequestIsTrailingText) {
    ASSERT_EQ(
        run("cd " + quote(dir) + " && echo packed > packed.txt && zip -q in.zip packed.txt").status,
        0);
    struct Case {
        const char16_t* method;
        std::string request;
    };
    const Case cases[] = {
        {u"MakeZip", packRequest(dir + "new.zip", {})},
        {u"MakeUnZip", unpackRequest(dir + "in.zip", dir + "out/")},
        {u"ListZip", "{\"PathFileZip\":" + archivetest::jsonText(dir + "in.zip") + "}"},
    };
    // The parser's text for the same request with "x" where the zero stands (it fails before any
    // method reads it), the zero shown as the parser shows a control character.
    const auto likeOtherTrailingText = [&](std::u16string request) {
        const std::size_t zero = request.find(u'\0');
        request[zero] = u'x';
        EXPECT_FALSE(
            host.component.call(u"MakeZip", {hostsim::textValue(request)}).result.value.bytes[0]);
        std::string message = lastError();
        const std::size_t shown = message.rfind("x'");
        EXPECT_NE(shown, std::string::npos) << message;
        return shown == std::string::npos ? message : message.replace(shown, 1, "<U+0000>");
    };
    for (const Case& c : cases) {
        for (const std::u16string& tail :
             {std::u16string(u"\0junk", 5), std::u16string(u" \0", 2), std::u16string(1, u'\0')}) {
            SCOPED_TRACE(hostsim::fromHost(c.method) + " + " + std::to_string(tail.size()));
            std::u16string request = hostsim::toHost(c.request) + tail;
            const std::string expected = likeOtherTrailingText(request);
            EXPECT_EQ(expected.rfind("parse error at line 1, column " +
                                         std::to_string(request.find(u'\0') + 1) +
                                         ": syntax error while parsing value - invalid literal;",
                                     0),
                      0u)
                << expected;
            const std::string before = listing(dir);
            hostsim::CallResult outcome =
                host.component.call(c.method, {hostsim::textValue(request)});
            ASSERT_TRUE(outcome.called);
            EXPECT_EQ(outcome.result.value.bytes[0], 0) << "the call answers false";
            if (outcome.params.size() > 1) {
                EXPECT_EQ(host.component.takeText(outcome.params[1]), u"");
            }
            EXPECT_EQ(lastError(), expected);
            EXPECT_EQ(listing(dir), before) << "nothing is written";
        }
    }
}

TEST_F(HostArchiveTest, PackedArchivesPassRealToolsAndUnpackAgain) {
    ASSERT_EQ(run("mkdir -p " + quote(dir + "in/one") + " " + quote(dir + "in/two")).status, 0);
    const std::string cyrillic = "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt";  // "отчёт.txt"
    const std::string emoji = "\xf0\x9f\x93\xa6.bin";                             // U+1F4E6
    writeFile(dir + "in/plain.txt", "plain text\n");
    writeFile(dir + "in/" + cyrillic, "report");
    writeFile(dir + "in/" + emoji, archivetest::sampleBytes(600000, 5));
    writeFile(dir + "in/empty", "");
    writeFile(dir + "in/one/same.txt", "first");
    writeFile(dir + "in/two/same.txt", "second");
    const std::vector<std::string> files = {dir + "in/plain.txt",    dir + "in/" + cyrillic,
                                            dir + "in/" + emoji,     dir + "in/empty",
                                            dir + "in/one/same.txt", dir + "in/two/same.txt"};
    ASSERT_TRUE(makeZip(dir + "out.zip", files)) << lastError();
    EXPECT_EQ(lastError(), "");
    expectSoundArchive(dir + "out.zip",
                       {"plain.txt", cyrillic, emoji, "empty", "same.txt", "same.txt"});

    ASSERT_TRUE(makeUnZip(dir + "out.zip", dir + "back/")) << lastError();
    EXPECT_EQ(readFile(dir + "back/plain.txt"), "plain text\n");
    EXPECT_EQ(readFile(dir + "back/" + cyrillic), "report");
    EXPECT_EQ(readFile(dir + "back/" + emoji), readFile(dir + "in/" + emoji));
    EXPECT_TRUE(exists(dir + "back/empty"));
    EXPECT_EQ(readFile(dir + "back/empty"), "");
    EXPECT_EQ(readFile(dir + "back/same.txt"), "second") << "the later entry wins";

    // A destination without "/" is a prefix of the file names.
    ASSERT_TRUE(makeUnZip(dir + "out.zip", dir + "back/pre_")) << lastError();
    EXPECT_EQ(readFile(dir + "back/pre_plain.txt"), "plain text\n");
}

// Readers that take the exact time from the local header's extended timestamp only when the field
// is longer than 9 bytes (The Unarchiver's engine, lsar and unar) read ours to the second: an odd
// second would become even, and a reader in another zone would be off by hours, had they fallen
// back to the DOS fields.
TEST_F(HostArchiveTest, ExactTimesReachReadersOfTheLocalHeader) {
    if (run("command -v unar").status != 0) {
        GTEST_SKIP() << "unar is not installed (scripts/setup-deps.sh installs it)";
    }
    writeFile(dir + "dated.txt", "dated");
    // 2021-03-04 05:06:07 UTC: an odd second, which DOS fields cannot hold.
    ASSERT_EQ(run("touch -m -d @1614834367 " + quote(dir + "dated.txt")).status, 0);
    ASSERT_TRUE(makeZip(dir + "dated.zip", {dir + "dated.txt"})) << lastError();
    for (const char* zone : {"UTC", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        const std::string out = dir + "by-unar-" + zone[0] + "/";
        const auto unpacked = run(std::string("TZ=") + zone + " unar -q -o " + quote(out) + " " +
                                  quote(dir + "dated.zip"));
        ASSERT_EQ(unpacked.status, 0) << unpacked.output;
        const auto dated = run("stat -c %Y " + quote(out + "dated.txt"));
        EXPECT_EQ(dated.output, "1614834367\n");
    }
}

TEST_F(HostArchiveTest, RelativePathsAndArchivesReplacedWhole) {
    writeFile(dir + "a.txt", "a");
    writeFile(dir + "b.txt", "b");
    ASSERT_TRUE(makeZip(dir + "arc.zip", {dir + "a.txt", dir + "b.txt"}));
    ASSERT_EQ(::chmod((dir + "arc.zip").c_str(), 0640), 0);
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const bool packed = makeZip("arc.zip", {"b.txt"});
    ASSERT_EQ(::chdir(previous), 0);
    ::free(previous);
    ASSERT_TRUE(packed) << lastError();
    expectSoundArchive(dir + "arc.zip", {"b.txt"});
    struct stat status {};
    ASSERT_EQ(::stat((dir + "arc.zip").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "a replaced archive keeps its permissions";
}

TEST_F(HostArchiveTest, FailedPackingLeavesTheOldArchiveAlone) {
    for (const char* name : {"1.txt", "2.txt", "4.txt"}) {
        writeFile(dir + name, std::string(name));
    }
    writeFile(dir + "old.zip", "old content");
    const std::vector<std::string> files = {dir + "1.txt", dir + "2.txt", dir + "3.txt",
                                            dir + "4.txt"};
    EXPECT_FALSE(makeZip(dir + "old.zip", files));
    EXPECT_EQ(lastError(), "Fail to open file " + dir + "3.txt");
    EXPECT_EQ(readFile(dir + "old.zip"), "old content");
    EXPECT_FALSE(makeZip(dir + "new.zip", files));
    EXPECT_FALSE(exists(dir + "new.zip")) << "where there was none, none appears";
    EXPECT_FALSE(makeZip(dir + "nowhere/new.zip", {dir + "1.txt"}));
    EXPECT_EQ(lastError(), "Fail to create zip file");
    EXPECT_FALSE(makeZip(dir, {dir + "1.txt"})) << "a folder cannot become the archive";
    EXPECT_EQ(lastError(), "Fail to create zip file");
    EXPECT_EQ(listing(dir), "./1.txt\n./2.txt\n./4.txt\n./old.zip\n") << "no temporary file left";
}

TEST_F(HostArchiveTest, ArchiveThatMayNotBeWrittenKeepsItsContent) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    writeFile(dir + "a.txt", "a");
    writeFile(dir + "locked.zip", "locked");
    ASSERT_EQ(::chmod((dir + "locked.zip").c_str(), 0444), 0);
    EXPECT_FALSE(makeZip(dir + "locked.zip", {dir + "a.txt"}));
    EXPECT_EQ(lastError(), "Fail to create zip file");
    EXPECT_EQ(readFile(dir + "locked.zip"), "locked");
}

TEST_F(HostArchiveTest, UnpackingCreatesFoldersAndReplacesFilesWhole) {
    // Info-ZIP's zip -r stores folder entries ("tree/", "tree/sub/") before their files.
    ASSERT_EQ(
        run("mkdir -p " + quote(dir + "src/tree/sub") + " " + quote(dir + "src/tree/void")).status,
        0);
    writeFile(dir + "src/tree/top.txt", "top");
    writeFile(dir + "src/tree/sub/deep.txt", "deep");
    const auto zipped = run("cd " + quote(dir + "src") + " && zip -qr ../tree.zip tree");
    ASSERT_EQ(zipped.status, 0) << zipped.output;

    ASSERT_EQ(run("mkdir -p " + quote(dir + "dest/tree")).status, 0);
    writeFile(dir + "dest/tree/top.txt", "an older and longer file");
    ASSERT_EQ(::chmod((dir + "dest/tree/top.txt").c_str(), 0600), 0);
    ASSERT_TRUE(makeUnZip(dir + "tree.zip", dir + "dest/new/")) << lastError();
    ASSERT_TRUE(makeUnZip(dir + "tree.zip", dir + "dest/")) << lastError();
    for (const char* root : {"dest/", "dest/new/"}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(listing(dir + root + "tree"), "./sub\n./sub/deep.txt\n./top.txt\n./void\n");
        EXPECT_EQ(readFile(dir + root + "tree/top.txt"), "top");
        struct stat status {};
        ASSERT_EQ(::stat((dir + root + "tree/top.txt").c_str(), &status), 0);
        // A new file gets the umask's mode, a replaced one keeps its own.
        EXPECT_EQ(status.st_mode & 0777, std::string(root) == "dest/" ? 0600u : 0644u);
    }
    EXPECT_TRUE(isFolder(dir + "dest/tree/void"));

    // A file where a folder must go.
    writeFile(dir + "blocked", "file");
    EXPECT_FALSE(makeUnZip(dir + "tree.zip", dir + "blocked/"));
    EXPECT_EQ(lastError(), "fail to open out file");
}

// Archives of other tools, made here, extract to the tree they were made from.
TEST_F(HostArchiveTest, ArchivesOfOtherToolsExtract) {
    ASSERT_EQ(run("mkdir -p " + quote(dir + "src/d/e")).status, 0);
    writeFile(dir + "src/d/text.txt", std::string(20000, 'x'));
    writeFile(dir + "src/d/e/noise.bin", archivetest::sampleBytes(300000, 9));
    writeFile(dir + "src/d/empty.txt", "");
    const std::string python = R"(
import io, os, sys, zipfile
src, kind, out = sys.argv[1], sys.argv[2], sys.argv[3]
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
files = []
for root, dirs, names in os.walk(src):
    for n in names: files.append(os.path.relpath(os.path.join(root, n), src))
files.sort()
with open(out, "wb") as raw:
    target = Unseekable(raw) if kind == "stream" else raw
    method = zipfile.ZIP_STORED if kind == "stored" else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(target, "w", method) as z:
        for rel in files:
            with open(os.path.join(src, rel), "rb") as f: data = f.read()
            if kind == "zip64":
                with z.open(rel, "w", force_zip64=True) as e: e.write(data)
            elif kind == "stream":
                with z.open(rel, "w") as e: e.write(data)
            else:
                z.writestr(rel, data)
)";
    writeFile(dir + "make.py", python);
    struct Fixture {
        const char* name;
        std::string command;
    };
    const std::vector<Fixture> fixtures = {
        {"info-zip.zip", "cd " + quote(dir + "src") + " && zip -qr ../info-zip.zip d"},
        {"bsdtar.zip", "cd " + quote(dir + "src") + " && bsdtar --format zip -cf ../bsdtar.zip d"},
        {"py-stored.zip", "python3 make.py src stored py-stored.zip"},
        {"py-deflated.zip", "python3 make.py src deflated py-deflated.zip"},
        {"py-stream.zip", "python3 make.py src stream py-stream.zip"},
        {"py-zip64.zip", "python3 make.py src zip64 py-zip64.zip"},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const auto made = run("cd " + quote(dir) + " && " + f.command);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string out = dir + "x-" + f.name + "/";
        ASSERT_TRUE(makeUnZip(dir + f.name, out)) << lastError();
        const auto compared = run("diff -r " + quote(dir + "src/d") + " " + quote(out + "d"));
        EXPECT_EQ(compared.status, 0) << compared.output;
    }
    // The stream fixture really carries data descriptors (flag bit 3), the zip64 one the 64-bit
    // extra field in its local headers: otherwise these rows would test nothing new.
    writeFile(dir + "flags.py", R"(
import struct, zipfile
stream = zipfile.ZipFile("py-stream.zip").infolist()
data = open("py-zip64.zip", "rb").read()
def local_extra(i):
    name_len, extra_len = struct.unpack_from("<HH", data, i.header_offset + 26)
    return data[i.header_offset + 30 + name_len:][:2]
print(all(i.flag_bits & 8 for i in stream),
      all(local_extra(i) == b"\x01\x00" for i in zipfile.ZipFile("py-zip64.zip").infolist()))
)");
    const auto flags = run("cd " + quote(dir) + " && python3 flags.py");
    EXPECT_EQ(flags.output, "True True\n");
}

TEST_F(HostArchiveTest, HostileArchivesAreRefused) {
    const auto made = run(tool("make_hostile.py") + " " + quote(dir + "fixtures"));
    ASSERT_EQ(made.status, 0) << made.output;
    for (const archivetest::HostileCase& c : archivetest::kHostileArchives) {
        SCOPED_TRACE(c.fixture);
        const std::string out = dir + "deep/out/";
        ASSERT_EQ(run("rm -rf " + quote(dir + "deep") + " && mkdir -p " + quote(out)).status, 0);
        // An existing file of the same name keeps its content when its entry fails.
        writeFile(out + "crc.txt", "kept");
        EXPECT_FALSE(makeUnZip(dir + "fixtures/" + c.fixture, out));
        EXPECT_EQ(lastError(), c.message);
        EXPECT_EQ(readFile(out + "crc.txt"), "kept");
        EXPECT_EQ(listing(dir + "deep"),
                  std::string("./out\n") + (std::string(c.fixture) == "corrupt_central_second.zip"
                                                ? "./out/crc.txt\n"
                                                  "./out/one.txt\n"
                                                : "./out/crc.txt\n"))
            << "nothing outside the destination, no partial file";
    }
    EXPECT_FALSE(exists("/velmora-absolute.txt"));
}

// Opt-in: VELMORA_BIG_TESTS=1. A sparse file over 4 GiB goes into an entry with the 64-bit
// extension and comes out whole, while the small entry beside it stays without it.
TEST_F(HostArchiveTest, FileOverFourGiBPacksAndUnpacks) {
    if (archivetest::env("VELMORA_BIG_TESTS") != "1") {
        GTEST_SKIP() << "set VELMORA_BIG_TESTS=1 to pack and unpack a file over 4 GiB";
    }
    const std::string big = dir + "big.sparse";
    ASSERT_EQ(
        run("truncate -s 4300000000 " + quote(big) + " && printf tail >> " + quote(big)).status, 0);
    writeFile(dir + "small.txt", "small");
    ASSERT_TRUE(makeZip(dir + "big.zip", {dir + "small.txt", big})) << lastError();
    const auto checked =
        run("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
            "print(z.testzip(), [(i.filename, i.file_size, i.create_system, i.create_version) "
            "for i in z.infolist()])\" " +
            quote(dir + "big.zip"));
    // Both made by Unix, the wide one with the version the extension needs.
    EXPECT_EQ(checked.output,
              "None [('small.txt', 5, 3, 20), ('big.sparse', 4300000004, 3, 45)]\n");
    for (const char* check : {"unzip -tqq ", "7z t -bd ", "bsdtar -xOf "}) {
        const auto tested = run(std::string(check) + quote(dir + "big.zip") + " > /dev/null");
        EXPECT_EQ(tested.status, 0) << check << tested.output;
    }
    ASSERT_TRUE(makeUnZip(dir + "big.zip", dir + "out/")) << lastError();
    const auto compared = run("cmp " + quote(big) + " " + quote(dir + "out/big.sparse"));
    EXPECT_EQ(compared.status, 0) << compared.output;
}

// Opt-in, as above. Noise over 4 GiB is stored, more than 4 GiB of it, and the small entry
// behind it starts beyond 4 GiB: its compressed size and that local header offset can only be
// read from the 64-bit extra field. Needs about 13 GB of scratch space, removed at the end.
TEST_F(HostArchiveTest, IncompressibleFileOverFourGiBAndTheEntryBehindIt) {
    if (archivetest::env("VELMORA_BIG_TESTS") != "1") {
        GTEST_SKIP() << "set VELMORA_BIG_TESTS=1 to pack and unpack 4 GiB of noise";
    }
    struct Cleanup {
        std::string folder;
        ~Cleanup() { run("rm -rf " + quote(folder)); }
    } cleanup{dir};
    constexpr std::uint64_t kSize = (std::uint64_t{4} << 30) + (std::uint64_t{64} << 20) + 3;
    const std::string big = dir + "noise.bin";
    {
        // xorshift64*: incompressible for deflate, and fast enough for gigabytes.
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(big.c_str(), "wb"), std::fclose);
        ASSERT_NE(out, nullptr);
        std::vector<std::uint64_t> chunk(std::size_t{1} << 17);  // 1 MiB
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (std::uint64_t left = kSize; left > 0;) {
            for (std::uint64_t& word : chunk) {
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                word = state * 0x2545f4914f6cdd1dULL;
            }
            const auto take = static_cast<std::size_t>(
                std::min<std::uint64_t>(left, chunk.size() * sizeof(std::uint64_t)));
            ASSERT_EQ(std::fwrite(chunk.data(), 1, take, out.get()), take);
            left -= take;
        }
        ASSERT_EQ(std::fflush(out.get()), 0);
    }
    const std::string tail = "the entry behind the big one";
    writeFile(dir + "small.txt", tail);
    ASSERT_TRUE(makeZip(dir + "big.zip", {big, dir + "small.txt"})) << lastError();
    // Python's zipfile: the sizes and offsets, and the small entry read and CRC-checked (a full
    // test of the big one would take minutes; our extraction below checks its CRC-32).
    const auto checked =
        run("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
            "big, small = z.infolist(); print(big.file_size, big.compress_size > 2**32, "
            "small.header_offset > 2**32, z.read('small.txt').decode())\" " +
            quote(dir + "big.zip"));
    EXPECT_EQ(checked.output, std::to_string(kSize) + " True True " + tail + "\n");
    ASSERT_TRUE(makeUnZip(dir + "big.zip", dir + "out/")) << lastError();
    EXPECT_EQ(readFile(dir + "out/small.txt"), tail);
    const auto compared = run("cmp " + quote(big) + " " + quote(dir + "out/noise.bin"));
    EXPECT_EQ(compared.status, 0) << compared.output;
}

}  // namespace
