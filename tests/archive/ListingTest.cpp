// "ListZip" as a script calls it, through the host simulator: listings of archives made by
// Info-ZIP's zip, bsdtar, Python's zipfile and 7-Zip compared field by field with what Python's
// zipfile.infolist() reads (tests/archive/zip_listing.py), the requests it refuses, the records
// of archives it cannot read (the same as MakeUnZip's), and the host text it hands over.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"
#include "HostTool.h"

namespace {

using archivetest::jsonText;
using archivetest::quote;
using archivetest::run;
using archivetest::writeFile;
using nlohmann::json;

const char* const kKeys[] = {"Name",  "Folder", "Size",      "CompressedSize", "Modified",
                             "Crc32", "Method", "Encrypted", "Encryption"};

std::string listRequest(const std::string& archive, const std::string& encoding = "") {
    return "{\"PathFileZip\":" + jsonText(archive) +
           (encoding.empty() ? "" : ",\"Encoding\":" + jsonText(encoding)) + "}";
}

// Local times in the listings are compared in a zone with summer time, away from UTC.
class ListingTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }

    // The listing's text, after checking that a true answer came with a JSON array and a false
    // one with an empty text.
    json list(const std::string& request, bool expectListed = true) {
        std::string text = "junk";
        const bool listed = host.component.listZip(request, text);
        EXPECT_EQ(listed, expectListed) << host.component.lastError();
        EXPECT_EQ(host.memory.outstandingBlocks(), 0u) << "the host released the listing";
        if (!listed) {
            EXPECT_EQ(text, "");
            return json();
        }
        EXPECT_EQ(host.component.lastError(), "");
        json parsed = json::parse(text, nullptr, false);
        EXPECT_TRUE(parsed.is_array()) << text.substr(0, 200);
        return parsed;
    }

    static json zipfileListing(const std::string& archive, const std::string& page = "") {
        const auto read = run("TZ=Europe/Berlin python3 " +
                              quote(archivetest::sourceDir() + "/tests/archive/zip_listing.py") +
                              " " + quote(archive) + (page.empty() ? "" : " " + page));
        EXPECT_EQ(read.status, 0) << read.output;
        return json::parse(read.output, nullptr, false);
    }

    // Field by field, up to the first entry that differs (70,000 entries would drown a fault).
    static void expectSameListing(const json& actual, const json& expected) {
        ASSERT_TRUE(expected.is_array());
        ASSERT_TRUE(actual.is_array());
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i) + " " + expected[i].dump());
            ASSERT_EQ(actual[i].size(), std::size(kKeys)) << actual[i].dump();
            for (const char* key : kKeys) {
                ASSERT_EQ(actual[i].value(key, json("missing")), expected[i][key]) << key;
            }
        }
    }

    hostsim::Host host;
};

// A tree with a folder, an empty file, a file that deflates, a Cyrillic name and modification
// times with odd seconds (DOS fields keep even ones; the extended timestamp keeps them all).
void makeTree(const std::string& dir) {
    ASSERT_EQ(run("mkdir -p " + quote(dir + "src/d/sub")).status, 0);
    writeFile(dir + "src/d/a.txt", archivetest::sampleBytes(30000));
    writeFile(dir + "src/d/sub/empty.txt", "");
    writeFile(dir + u8"src/d/Отчёт.txt", "report");
    ASSERT_EQ(run("cd " + quote(dir + "src") +
                  " && touch -d '2021-07-04 13:45:07' d/a.txt d/sub/empty.txt d/Отчёт.txt d/sub d")
                  .status,
              0);
}

TEST_F(ListingTest, ToolArchivesMatchZipfile) {
    makeTree(dir);
    const std::string script = R"(import sys, zipfile
zipfile.ZIP64_LIMIT = 0  # every size deferred to the 64-bit block, as past 4 GiB
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo("stored.txt", (2020, 2, 29, 23, 59, 58)), b"abc" * 100)
    z.writestr(zipfile.ZipInfo("deflated.txt", (2107, 12, 31, 0, 0, 0)), b"abc" * 100,
               zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo("bzip2.txt", (2000, 1, 1, 0, 0, 0)), b"b" * 100, zipfile.ZIP_BZIP2)
    z.writestr(zipfile.ZipInfo("lzma.txt", (2000, 1, 1, 0, 0, 0)), b"l" * 100, zipfile.ZIP_LZMA)
    z.writestr(zipfile.ZipInfo("month0.txt", (1980, 0, 0, 0, 0, 0)), b"x")
    z.writestr(zipfile.ZipInfo("hour25.txt", (2001, 5, 6, 25, 0, 0)), b"x")
    z.writestr(zipfile.ZipInfo("feb30.txt", (2001, 2, 30, 1, 2, 4)), b"x")
    z.writestr(zipfile.ZipInfo("smile 😀 \"quoted\" back\\slash\ttab.txt"), b"x")
    z.writestr(zipfile.ZipInfo("folder/"), b"")
)";
    writeFile(dir + "make.py", script);
    // Info-ZIP's old Unix field alone, as macOS writes it: the central form, the local form
    // (with uid and gid), and one of neither size, which leaves the DOS fields.
    const std::string unixScript = R"(import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, field in [("central.txt", struct.pack("<HHII", 0x5855, 8, 1, 1614834367)),
                        ("local.txt", struct.pack("<HHIIHH", 0x5855, 12, 1, 1614834369, 501, 20)),
                        ("odd.txt", struct.pack("<HHIH", 0x5855, 6, 1, 2))]:
        info = zipfile.ZipInfo(name, (2021, 3, 4, 0, 6, 6))  # New York's 05:06:06 UTC
        info.create_system = 3
        info.extra = field
        z.writestr(info, b"x")
)";
    writeFile(dir + "make_unix.py", unixScript);
    const std::string src = "cd " + quote(dir + "src") + " && ";
    const struct {
        const char* archive;
        std::string command;
    } made[] = {
        {"info.zip", src + "zip -qr ../info.zip d"},
        {"info_stored_encrypted.zip",
         src + "zip -q -0 -P secret ../info_stored_encrypted.zip d/a.txt"},
        {"bsdtar.zip", src + "bsdtar --format zip -cf ../bsdtar.zip d"},
        {"7zip.zip", src + "7z a -tzip -bd -bso0 -bsp0 ../7zip.zip d"},
        // DOS fields in another zone than the listing's: only the NTFS field is right.
        {"7zip_new_york.zip",
         src + "TZ=America/New_York 7z a -tzip -bd -bso0 -bsp0 ../7zip_new_york.zip d"},
        {"unix_field.zip", "cd " + quote(dir) + " && python3 make_unix.py unix_field.zip"},
        {"python.zip", "cd " + quote(dir) + " && python3 make.py python.zip"},
    };
    for (const auto& archive : made) {
        SCOPED_TRACE(archive.archive);
        const auto result = run(archive.command);
        ASSERT_EQ(result.status, 0) << result.output;
        expectSameListing(list(listRequest(dir + archive.archive)),
                          zipfileListing(dir + archive.archive));
    }
    // The sizes deferred to the 64-bit block are read from it.
    const json python = list(listRequest(dir + "python.zip"));
    ASSERT_EQ(python.size(), 9u);
    EXPECT_EQ(python[0]["Size"], 300);
    EXPECT_TRUE(python[4]["Modified"].is_null());
    // The files were touched at 13:45:07 Berlin time; 7-Zip's DOS fields say 06:45:08.
    const json seven = list(listRequest(dir + "7zip_new_york.zip"));
    ASSERT_EQ(seven.size(), 5u);
    for (const json& entry : seven) {
        SCOPED_TRACE(entry.dump());
        EXPECT_EQ(entry["Modified"], "2021-07-04T13:45:07");
    }
    // Berlin's local time of 2021-03-04 05:06:07 UTC.
    const json unix = list(listRequest(dir + "unix_field.zip"));
    ASSERT_EQ(unix.size(), 3u);
    EXPECT_EQ(unix[0]["Modified"], "2021-03-04T06:06:07");
    EXPECT_EQ(unix[2]["Modified"], "2021-03-04T00:06:06");
}

// FAT archives in a legacy code page, made by Python's zipfile with the stored bytes set by hand:
// "auto" chooses one page for the archive; a page named in the request reads every name in it.
TEST_F(ListingTest, CodePageNames) {
    const std::string script = R"(import sys, zipfile
class RawName(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for raw in ["Отчёты".encode("cp866") + b"\\a.txt", "Счёт".encode("cp866") + b".doc",
                b"plain.txt", b"dir/a\\b.txt"]:
        info = RawName(raw.decode("cp437"), (2021, 3, 4, 5, 6, 6))
        info.create_system = 0
        z.writestr(info, b"x")
)";
    writeFile(dir + "make.py", script);
    ASSERT_EQ(run("cd " + quote(dir) + " && python3 make.py cp866.zip").status, 0);
    const std::string archive = dir + "cp866.zip";
    const json automatic = list(listRequest(archive));
    expectSameListing(automatic, zipfileListing(archive, "cp866"));
    EXPECT_EQ(automatic[0]["Name"], u8"Отчёты/a.txt");
    EXPECT_EQ(automatic[3]["Name"], "dir/a\\b.txt");  // a name that holds "/" keeps its "\"
    expectSameListing(list(listRequest(archive, "auto")), zipfileListing(archive, "cp866"));
    expectSameListing(list(listRequest(archive, "cp1251")), zipfileListing(archive, "cp1251"));
    expectSameListing(list(listRequest(archive, "koi8-r")), zipfileListing(archive, "koi8-r"));
}

// Opt-in (VELMORA_BIG_TESTS=1): an entry past 4 GiB (a sparse file) from Info-ZIP's zip, whose
// sizes stand in the 64-bit block only.
TEST_F(ListingTest, EntryPastFourGiB) {
    if (archivetest::env("VELMORA_BIG_TESTS") != "1") {
        GTEST_SKIP() << "set VELMORA_BIG_TESTS=1 to pack a file over 4 GiB with Info-ZIP's zip";
    }
    const std::string big = dir + "big.sparse";
    ASSERT_EQ(
        run("truncate -s 4300000000 " + quote(big) + " && printf tail >> " + quote(big)).status, 0);
    writeFile(dir + "small.txt", "small");
    const auto made = run("cd " + quote(dir) + " && zip -q -1 wide.zip small.txt big.sparse");
    ASSERT_EQ(made.status, 0) << made.output;
    const json listed = list(listRequest(dir + "wide.zip"));
    expectSameListing(listed, zipfileListing(dir + "wide.zip"));
    EXPECT_EQ(listed.at(1)["Size"], 4300000004ULL);
}

// The reliability fixtures at the format's edges: 70,000 entries with the 64-bit end record,
// exactly 65,535, and 70,000 behind an end record whose count saturated.
TEST_F(ListingTest, ManyEntries) {
    const struct {
        const char* archive;
        std::size_t entries;
    } cases[] = {
        {"many_entries.zip", 70000},
        {"full_count.zip", 65535},
        {"saturated_count.zip", 70000},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.archive);
        const std::string archive = std::string(VELMORA_RELIABILITY_FIXTURES) + "/" + row.archive;
        const json listed = list(listRequest(archive));
        ASSERT_EQ(listed.size(), row.entries);
        expectSameListing(listed, zipfileListing(archive));
    }
}

// What MakeUnZip cannot read as an archive ListZip cannot list, with the same record; what it
// refuses entry by entry (names, methods, encryption, data) is listed.
TEST_F(ListingTest, UnreadableArchivesGiveMakeUnZipsRecords) {
    const std::string fixtures = std::string(VELMORA_RELIABILITY_FIXTURES) + "/";
    ASSERT_EQ(::mkfifo((dir + "fifo.zip").c_str(), 0600), 0);
    writeFile(dir + "text.zip", "no archive at all");
    ASSERT_TRUE(host.component.makeZip(archivetest::packRequest(dir + "empty.zip", {})));
    ASSERT_EQ(::mkdir((dir + "folder.zip").c_str(), 0700), 0);
    const struct {
        std::string archive;
        const char* message;
    } refused[] = {
        {dir + "missing.zip", "Fail to open zip file"},
        {dir + "fifo.zip", "Fail to open zip file"},
        {dir + "folder.zip", "Fail to open zip file"},
        {dir + "text.zip", "Fail to open zip file"},
        {fixtures + "truncated.zip", "Fail to open zip file"},
        {fixtures + "corrupt_central_first.zip", "Fail go to first zip file"},
        {fixtures + "corrupt_central_second.zip", "fail to read proper data"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.archive);
        list(listRequest(row.archive), false);
        EXPECT_EQ(host.component.lastError(), row.message);
        EXPECT_FALSE(
            host.component.makeUnZip(archivetest::unpackRequest(row.archive, dir + "out/")));
        EXPECT_EQ(host.component.lastError(), row.message);
    }
    // An archive without entries (what packing an empty list writes) is none of these: its
    // listing is empty and unpacking it writes nothing.
    EXPECT_TRUE(list(listRequest(dir + "empty.zip")).empty());
    EXPECT_TRUE(host.component.makeUnZip(
        archivetest::unpackRequest(dir + "empty.zip", dir + "empty-out/")));
    EXPECT_FALSE(archivetest::exists(dir + "empty-out"));
    const struct {
        const char* archive;
        std::size_t entries;
    } listed[] = {
        {"traversal.zip", 1},   {"absolute.zip", 1},       {"zero_byte.zip", 1},
        {"flipped_crc.zip", 1}, {"corrupt_data.zip", 1},   {"lzma.zip", 1},
        {"bzip2.zip", 1},       {"zipcrypto.zip", 1},      {"aes.zip", 1},
        {"overlap.zip", 400},   {"declared_10gib.zip", 1}, {"central_offset_beyond.zip", 2},
    };
    for (const auto& row : listed) {
        SCOPED_TRACE(row.archive);
        EXPECT_FALSE(host.component.makeUnZip(
            archivetest::unpackRequest(fixtures + row.archive, dir + "out/")));
        EXPECT_EQ(list(listRequest(fixtures + row.archive)).size(), row.entries);
    }
    const json declared = list(listRequest(fixtures + "declared_10gib.zip"));
    EXPECT_EQ(declared.at(0)["Size"], 10737418240ULL);
    // An AES entry lists the method of its data, not the 99 of its headers.
    const json encrypted = list(listRequest(fixtures + "aes.zip"));
    EXPECT_EQ(encrypted.at(0)["Encrypted"], true);
    EXPECT_EQ(encrypted.at(0)["Encryption"], "aes256");
    EXPECT_EQ(encrypted.at(0)["Method"], 8);
    const json traditional = list(listRequest(fixtures + "zipcrypto.zip"));
    EXPECT_EQ(traditional.at(0)["Encryption"], "zipcrypto");
    EXPECT_EQ(traditional.at(0)["Method"], 8);
    EXPECT_EQ(declared.at(0)["Encryption"], nullptr);
    const json zero = list(listRequest(fixtures + "zero_byte.zip"));
    EXPECT_EQ(zero.at(0)["Name"], std::string("a\0b.txt", 7));
}

TEST_F(ListingTest, RefusedRequests) {
    makeTree(dir);
    ASSERT_EQ(run("cd " + quote(dir + "src") + " && zip -qr ../a.zip d").status, 0);
    const std::string path = jsonText(dir + "a.zip");
    const struct {
        std::string request;
        std::string message;
    } cases[] = {
        {"{}", "bad input data format"},
        {"{\"PathFileZip\":5}", "bad input data format"},
        {"{\"pathfilezip\":" + path + "}", "bad input data format"},
        {"{\"PathFileZip\":\"a\\u0000b\"}", "bad input data format"},
        {"{\"PathFileZip\":" + path + ",\"Encoding\":\"utf-8\"}", "bad input data format"},
        {"{\"PathFileZip\":" + path + ",\"Encoding\":\"CP866\"}", "bad input data format"},
        {"{\"PathFileZip\":" + path + ",\"Encoding\":866}", "bad input data format"},
        {"{\"PathFileZip\":" + path + ",\"Encoding\":null}", "bad input data format"},
        {"[" + path + "]", ""},
        {"{\"PathFileZip\":" + path, "parse error at line 1, column " +
                                         std::to_string(16 + path.size()) +
                                         ": syntax error while parsing object - unexpected "
                                         "end of input; expected '}'"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.request);
        list(row.request, false);
        EXPECT_EQ(host.component.lastError(), row.message);
    }
    // Keys it does not read are ignored, as by the other methods.
    EXPECT_EQ(list("{\"PathFileZip\":" + path + ",\"Path\":7}").size(), 5u);
}

// Parameter 1 is written through the host's memory manager: one block of exactly the text,
// in UTF-16 with surrogate pairs, released by the host; the text is empty on false.
TEST_F(ListingTest, HostTextOfTheListing) {
    const std::string script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("😀.txt", b"x")
)";
    writeFile(dir + "make.py", script);
    ASSERT_EQ(run("cd " + quote(dir) + " && python3 make.py a.zip").status, 0);
    std::u16string request = hostsim::toHost(listRequest(dir + "a.zip"));

    const std::size_t before = host.memory.allocationCount();
    hostsim::CallResult outcome = host.component.call(u"СписокZIP", {hostsim::textValue(request)});
    ASSERT_TRUE(outcome.called);
    ASSERT_EQ(outcome.params.size(), 2u);
    EXPECT_EQ(outcome.result.typeCode, VariantBool);
    EXPECT_EQ(outcome.result.value.bytes[0], 1);
    EXPECT_EQ(host.memory.allocationCount(), before + 1);
    ASSERT_EQ(outcome.params[1].typeCode, VariantText);
    ASSERT_TRUE(host.memory.owns(outcome.params[1].value.textValue));
    const std::u16string text = host.component.takeText(outcome.params[1]);
    EXPECT_EQ(text.size(), outcome.params[1].textLength);
    EXPECT_NE(text.find(u"\"Name\":\"\U0001F600.txt\""), std::u16string::npos)
        << hostsim::fromHost(text);
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);

    std::u16string missing = hostsim::toHost(listRequest(dir + "missing.zip"));
    outcome = host.component.call(u"ListZip", {hostsim::textValue(missing)});
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.result.value.bytes[0], 0);
    ASSERT_EQ(outcome.params[1].typeCode, VariantText);
    EXPECT_EQ(outcome.params[1].textLength, 0u);
    ASSERT_TRUE(host.memory.owns(outcome.params[1].value.textValue));
    EXPECT_EQ(host.component.takeText(outcome.params[1]), u"");
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);

    // A host that refuses memory gets no text, and nothing is left behind.
    host.memory.setRefusing(true);
    outcome = host.component.call(u"ListZip", {hostsim::textValue(request)});
    host.memory.setRefusing(false);
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.params[1].value.textValue, nullptr);
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);
}

// The command-line host prints the listing alone, as JSON.
TEST_F(ListingTest, CommandLineHostPrintsTheListing) {
    makeTree(dir);
    ASSERT_EQ(run("cd " + quote(dir + "src") + " && zip -qr ../a.zip d").status, 0);
    const auto printed = run("(" + testsupport::hostToolCommand() + " ListZip " +
                             quote(listRequest(dir + "a.zip")) + " 2>/dev/null)");
    ASSERT_EQ(printed.status, 0) << printed.output;
    expectSameListing(json::parse(printed.output, nullptr, false), zipfileListing(dir + "a.zip"));
    const auto refused = run("(" + testsupport::hostToolCommand() + " ListZip " +
                             quote(listRequest(dir + "missing.zip")) + " 2>/dev/null)");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "ListZip: false\nGetLastError: \"Fail to open zip file\"\n");

    // With --table, the shape of Info-ZIP's `unzip -l`: the same lines but its first, which
    // names the archive.
    const auto table = run(testsupport::hostToolCommand() + " --table ListZip " +
                           quote(listRequest(dir + "a.zip")));
    ASSERT_EQ(table.status, 0) << table.output;
    const auto unzipped = run("unzip -l " + quote(dir + "a.zip") + " | tail -n +2");
    EXPECT_EQ(table.output, unzipped.output);
}

// With no method, or with --help, the host names every method with an example of its call.
TEST_F(ListingTest, CommandLineHostTellsHowToCallEachMethod) {
    const auto help = run(testsupport::hostToolCommand() + " --help");
    EXPECT_EQ(help.status, 0);
    const auto bare = run(testsupport::hostToolCommand());
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.output, help.output);
    for (const char* method : {"MakeZip", "СоздатьZIP", "MakeUnZip", "РаспаковатьZIP", "ListZip",
                               "СписокZIP", "GetLastError", "ПолучитьОшибку", "GetVersion",
                               "ПолучитьНомерВерсии", "GetDescription", "ПолучитьОписание"}) {
        EXPECT_NE(help.output.find(method), std::string::npos) << method;
    }
    for (const char* example : {"velmora-host MakeZip '", "velmora-host MakeUnZip '",
                                "velmora-host --table ListZip '", "velmora-host GetVersion"}) {
        EXPECT_NE(help.output.find(example), std::string::npos) << example;
    }
    const auto misused = run(testsupport::hostToolCommand() + " --table GetVersion");
    EXPECT_EQ(misused.status, 2) << misused.output;
}

}  // namespace
