// The archive service called directly, where the whole error record (code, module, line) is
// visible: the host only ever sees the message.

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveErrors.h"
#include "ArchiveTestSupport.h"
#include "EntryReader.h"
#include "HostileCases.h"
#include "NotingPerformer.h"
#include "PByteArray.h"
#include "Performer.h"
#include "RecordChecks.h"
#include "Utf8.h"
#include "format/ZipFormat.h"
#include "names/DosTime.h"
#include "names/ZipExtraFields.h"

namespace {

using archivetest::exists;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::writeFile;

using archivetest::expectRecord;

// The parser's text for an empty request, compared in full. Both empty rows below share it,
// because MakeZip and MakeUnZip must fail alike when there is nothing to parse.
const char* const kUnexpectedEnd =
    "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
    "input; expected '[', '{', or a literal";

// One refused request with the record it must leave. `packing` picks the call: true sends the
// request to MakeZip, false to MakeUnZip.
struct RequestCase {
    const char* label;
    bool packing;
    const char* request;
    int code;
    const char* message;  // exact, or the start of the parser's text when `prefix`
    // Set where `message` holds only the beginning of the parser's text; the loop then tests the
    // start of the message and the code instead of the whole record.
    bool prefix;
    const char* kind;
};

// Two stages refuse a request. Text that does not parse, or parses to something other than an
// object, gives RequestNotObject; an object with a missing or wrongly typed key gives
// RequestFormat. Arrays, strings, numbers, booleans and null are valid JSON, so the parser has no
// complaint to pass on and their message is empty. Columns count from 1: in "trailing text" the
// object closes at column 30, a space follows, and the stray x stands at column 32.
const RequestCase kBadRequests[] = {
    {"empty zip", true, "", 200, kUnexpectedEnd, false, "RequestNotObject"},
    {"empty unzip", false, "", 200, kUnexpectedEnd, false, "RequestNotObject"},
    {"array", true, "[1,2]", 200, "", false, "RequestNotObject"},
    {"string", false, "\"x\"", 200, "", false, "RequestNotObject"},
    {"number", true, "12", 200, "", false, "RequestNotObject"},
    {"boolean", false, "true", 200, "", false, "RequestNotObject"},
    {"null", true, "null", 200, "", false, "RequestNotObject"},
    {"comment", true, "/* c */ {\"PathFileZip\":\"a\",\"FilePaths\":[]}", 200,
     "parse error at line 1, column 1: syntax error while parsing value - invalid literal", true,
     "RequestNotObject"},
    {"trailing text", false, "{\"PathFileZip\":\"a\",\"Path\":\"b\"} x", 200,
     "parse error at line 1, column 32: syntax error while parsing value - invalid literal", true,
     "RequestNotObject"},
    {"empty object zip", true, "{}", 200, "bad input data format", false, "RequestFormat"},
    {"path as number", true, "{\"PathFileZip\":1,\"FilePaths\":[]}", 200, "bad input data format",
     false, "RequestFormat"},
    {"key in other case", true, "{\"pathfilezip\":\"a.zip\",\"FilePaths\":[]}", 200,
     "bad input data format", false, "RequestFormat"},
    {"FilePaths object", true, "{\"PathFileZip\":\"a.zip\",\"FilePaths\":{}}", 200,
     "bad input data format", false, "RequestFormat"},
    {"FilePaths string", true, "{\"PathFileZip\":\"a.zip\",\"FilePaths\":\"f\"}", 200,
     "bad input data format", false, "RequestFormat"},
    {"no Path", false, "{\"PathFileZip\":\"a.zip\"}", 200, "bad input data format", false,
     "RequestFormat"},
    {"Path as number", false, "{\"PathFileZip\":\"a.zip\",\"Path\":3}", 200,
     "bad input data format", false, "RequestFormat"},
    {"unzip path null", false, "{\"PathFileZip\":null,\"Path\":\"d/\"}", 200,
     "bad input data format", false, "RequestFormat"},
};

TEST(PerformerRequestTest, BadRequestsRecordTheirFault) {
    for (const RequestCase& c : kBadRequests) {
        SCOPED_TRACE(c.label);
        NotingPerformer service;
        service.record().setError(77, "junk from before");  // shared payload: proves a new record
        const std::wstring request = str2wstr(c.request);
        const bool answer = c.packing ? service.MakeZip(request) : service.MakeUnZip(request);
        EXPECT_FALSE(answer);
        const PError& error = service.record();
        if (c.prefix) {
            // A search by rfind from position 0 can match only at index 0, so this tests a prefix:
            // any other text yields npos.
            EXPECT_EQ(error.message().rfind(c.message, 0), 0u) << error.message();
            EXPECT_EQ(error.code(), c.code);
        } else {
            expectRecord(error, c.code, c.message, c.kind);
        }
        // GetLastError must give the same text as the record, widened. It is the part of the
        // record that reaches the host.
        EXPECT_EQ(service.GetLastError(), str2wstr(error.message()));
    }
}

// Each request lacks a different key, the first PathFileZip and the second FilePaths. The message
// is the same for both, so the recorded line is what tells a maintainer which check failed;
// raising both from one shared statement would break this test.
TEST(PerformerRequestTest, EachCheckRaisesFromALineOfItsOwn) {
    const char* const requests[] = {
        "{\"FilePaths\":[]}",
        "{\"PathFileZip\":\"a.zip\"}",
    };
    NotingPerformer first;
    NotingPerformer second;
    first.MakeZip(str2wstr(requests[0]));
    second.MakeZip(str2wstr(requests[1]));
    EXPECT_EQ(first.record().message(), second.record().message());
    EXPECT_NE(first.record().line(), second.record().line());
}

// The steps build on one service: a new one has no message, a failed call leaves one, reading it
// twice does not use it up, and the next successful call clears message and code.
TEST(PerformerRequestTest, NewServiceAndSuccessLeaveNoMessage) {
    NotingPerformer service;
    EXPECT_EQ(service.GetLastError(), L"");
    EXPECT_FALSE(service.MakeZip(L"{}"));
    EXPECT_EQ(service.GetLastError(), L"bad input data format");
    EXPECT_EQ(service.GetLastError(), L"bad input data format") << "reading changes nothing";
    // This test has no scratch folder of its own as the fixture tests below do, so it makes one
    // first; -p accepts a folder left by an earlier run.
    const std::string tmp = archivetest::env("VELMORA_TEST_TMP", "/tmp/velmora-archive-tests");
    ASSERT_EQ(run("mkdir -p " + quote(tmp)).status, 0);
    // Keys the operation does not read are ignored.
    EXPECT_TRUE(service.MakeZip(str2wstr("{\"PathFileZip\":\"" + tmp +
                                         "/empty-request.zip\",\"FilePaths\":[],\"Path\":5,"
                                         "\"extra\":{\"a\":[1]}}")));
    // The failed call above left a message in this same service, so an empty text here proves that
    // success wipes it.
    EXPECT_EQ(service.GetLastError(), L"");
    EXPECT_EQ(service.record().code(), 0);
}

// The parser's excerpt of what it read ends inside "д" (0xD0 0xB4): the cut character goes, the
// rest of the message, its closing quote included, reaches the script.
TEST(PerformerRequestTest, ExcerptCutInsideACharacterKeepsTheRestOfTheMessage) {
    // The brace, the quote, x and the closing quote fill columns 1 to 4, so the parser stops at
    // column 5, on the first of the two bytes of the character. Its excerpt ends with that byte
    // alone.
    NotingPerformer service;
    EXPECT_FALSE(service.MakeZip(str2wstr("{\"x\"\xD0\xB4}")));
    const std::string head =
        "parse error at line 1, column 5: syntax error while parsing object separator - invalid "
        "literal; last read: '\"x\"";
    // The record keeps the parser's bytes as they are, the lone 0xD0 included; only the wide text
    // checked next goes without it.
    expectRecord(service.record(), 200, head + "\xD0'; expected ':'", "RequestNotObject");
    EXPECT_EQ(service.GetLastError(), str2wstr(head) + L"'; expected ':'");
}

// Gives each test the scratch folder `dir`. Names are appended to it without a separator, so the
// tests rely on it ending in a slash.
class PerformerArchiveTest : public archivetest::ScratchTest {};

// One packing call that must fail, with the record expected of it. The entries of `files` go to
// the service as written, so each row gives them as whole paths.
struct PackCase {
    const char* label;
    std::string archive;  // relative to the scratch folder unless it starts with "/"
    std::vector<std::string> files;
    int code;
    std::string message;
    const char* kind;
};

TEST_F(PerformerArchiveTest, PackingFailuresRecordTheirCause) {
    // A sound file for the rows that need one: in "missing file" it comes first, so the failure
    // strikes after a file that could be packed.
    writeFile(dir + "good.txt", "good");
    ASSERT_EQ(run("mkdir -p " + quote(dir + "folder") + " && mkfifo " + quote(dir + "fifo")).status,
              0);
    // The pipe and /dev/zero have to be refused by their kind, not by a failing read: opening a
    // pipe for reading waits for a writer, and /dev/zero has no end, so a service that took them
    // as files would hang or fill the disk.
    const std::vector<PackCase> cases = {
        {"named pipe",
         "a.zip",
         {dir + "fifo"},
         452,
         "Fail to open file " + dir + "fifo",
         "ZipOpenFile"},
        {"missing file",
         "a.zip",
         {dir + "good.txt", dir + "missing.txt"},
         452,
         "Fail to open file " + dir + "missing.txt",
         "ZipOpenFile"},
        {"empty path", "a.zip", {""}, 452, "Fail to open file ", "ZipOpenFile"},
        {"character device",
         "a.zip",
         {"/dev/zero"},
         452,
         "Fail to open file /dev/zero",
         "ZipOpenFile"},
        {"archive in a missing folder",
         "nowhere/a.zip",
         {dir + "good.txt"},
         452,
         "Fail to create zip file",
         "ZipCreate"},
        {"archive path is a folder",
         "folder",
         {dir + "good.txt"},
         452,
         "Fail to create zip file",
         "ZipCreate"},
        {"archive path empty", "", {dir + "good.txt"}, 452, "Fail to create zip file", "ZipCreate"},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.label);
        NotingPerformer service;
        // An empty archive path is passed on empty, which is the case under test; every other one
        // is put under the scratch folder.
        const std::string archive = c.archive.empty() ? std::string() : dir + c.archive;
        EXPECT_FALSE(service.zipPackage(archive, c.files));
        expectRecord(service.record(), c.code, c.message, c.kind);
        EXPECT_FALSE(exists(dir + "a.zip")) << "a failed call leaves no archive";
    }
    // Compares the whole folder after all cases, so a leftover under any name shows, and so does a
    // folder "nowhere" made on the way. The check inside the loop looks for a.zip alone.
    EXPECT_EQ(archivetest::listing(dir), "./fifo\n./folder\n./good.txt\n")
        << "no temporary file is left";
}

using archivetest::HostileCase;
using archivetest::kHostileArchives;

TEST_F(PerformerArchiveTest, DamagedArchivesRecordTheirCause) {
    const auto made =
        run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_hostile.py") + " " +
            quote(dir + "fixtures"));
    ASSERT_EQ(made.status, 0) << made.output;
    for (const HostileCase& c : kHostileArchives) {
        SCOPED_TRACE(c.fixture);
        // Each fixture unpacks into a folder of its own, so that whatever is left there can come
        // from that archive only.
        const std::string out = dir + "out-" + c.fixture + "/";
        ASSERT_EQ(run("mkdir -p " + quote(out)).status, 0);
        NotingPerformer service;
        EXPECT_FALSE(service.unzPackage(dir + "fixtures/" + c.fixture, out));
        expectRecord(service.record(), c.code, c.message, c.kind);
        const std::string left = archivetest::listing(out);
        // The one fixture whose damage lies behind a good entry. Extraction goes entry by entry,
        // and what was finished before the failure stays.
        if (std::string(c.fixture) == "corrupt_central_second.zip") {
            EXPECT_EQ(left, "./one.txt\n") << "the sound entry before the damage is extracted";
        } else {
            EXPECT_EQ(left, "") << "a failing entry leaves no output file";
        }
    }
    // This is one level above the out folders, where a leading "../" in an entry's name would
    // lead; the next line looks in the root, where an absolute name would.
    EXPECT_FALSE(exists(dir + "escape.txt"));
    EXPECT_FALSE(exists("/velmora-absolute.txt"));

    NotingPerformer service;
    EXPECT_FALSE(service.unzPackage(dir + "none.zip", dir));
    expectRecord(service.record(), 452, "Fail to open zip file", "UnzOpenArchive");
    ASSERT_TRUE(service.zipPackage(dir + "empty.zip", {}));
    EXPECT_EQ(readFile(dir + "empty.zip").size(), 22u) << "only the end record";
    // Our own empty archive reads back as one without entries: nothing to write, not even the
    // destination's folder.
    EXPECT_TRUE(service.unzPackage(dir + "empty.zip", dir + "fresh/"))
        << service.record().message();
    EXPECT_FALSE(exists(dir + "fresh"));
}

// Markers in a UTF-8 request for what UTF-8 cannot carry or a builder would escape: "@Z@" becomes
// the JSON escape of a zero character, "@H@" and "@L@" a lone high and low surrogate unit, and
// "@P@" the surrogate pair of U+1F600, each as the host's 16-bit units arrive widened.
std::wstring wideRequest(const std::string& utf8) {
    // The conversion comes first and the markers are replaced in the wide text, because lone
    // surrogates could not pass through UTF-8 on the way in.
    std::wstring request = str2wstr(utf8);
    // The zero goes in as the six characters of a JSON escape, so it becomes a zero character only
    // when the parser reads the string. The surrogates go in as raw units, already present in the
    // request before any parsing.
    const std::pair<const wchar_t*, std::wstring> markers[] = {
        {L"@Z@", L"\\u0000"},
        {L"@H@", std::wstring(1, static_cast<wchar_t>(0xD83D))},
        {L"@L@", std::wstring(1, static_cast<wchar_t>(0xDC00))},
        {L"@P@", L"\xD83D\xDE00"},
    };
    for (const auto& marker : markers) {
        for (std::wstring::size_type at = request.find(marker.first); at != std::wstring::npos;
             at = request.find(marker.first, at)) {
            // Each marker is three characters long, hence the 3. The search then goes on behind
            // the inserted text. In "out@L@@H@/" the high marker is replaced first, at index 6,
            // then the low one at index 3, which leaves the low unit directly before the high one.
            request.replace(at, 3, marker.second);
            at += marker.second.size();
        }
    }
    return request;
}

// Dropping the character would name another file: a zero character cuts the path at the file
// system, a lone surrogate vanishes in the conversion to UTF-8 (".<low>./" becomes "../").
TEST_F(PerformerArchiveTest, PathsWithAZeroOrALoneSurrogateAreRefusedUntouched) {
    writeFile(dir + "a.txt", "alpha");
    writeFile(dir + "b.txt", "beta");
    // Makes a sound in.zip holding packed.txt, so that the unpacking rows can fail for their path
    // alone.
    ASSERT_EQ(run("mkdir " + quote(dir + "src") + " && cd " + quote(dir + "src") +
                  " && echo packed > packed.txt && zip -q ../in.zip packed.txt")
                  .status,
              0);
    // Taken once for all cases: as each of them must leave the folder untouched, no clean-up is
    // needed between them.
    const std::string before = archivetest::listing(dir);
    using archivetest::packRequest;
    using archivetest::unpackRequest;
    struct Case {
        const char* label;
        bool packing;
        std::string request;
    };
    // Several rows would succeed on the wrong file if the odd character were lost: "in.zip", zero,
    // ".x" would open in.zip, and "a.txt", zero, "/../b.txt" would pack a.txt. The last two rows
    // put the surrogate where no path is read, behind the object and in an unread key. They still
    // expect RequestFormat, so the rule covers the whole request, and it takes precedence over the
    // parser's complaint about trailing text.
    const Case cases[] = {
        {"zero in PathFileZip", true, packRequest(dir + "x.zip@Z@.txt", {dir + "a.txt"})},
        {"zero in a FilePaths item", true, packRequest(dir + "x.zip", {dir + "a.txt@Z@/../b.txt"})},
        {"zero in a later FilePaths item", true,
         packRequest(dir + "x.zip", {dir + "a.txt", dir + "b.txt@Z@"})},
        {"zero in the archive to unpack", false, unpackRequest(dir + "in.zip@Z@.x", dir + "out/")},
        {"zero in Path", false, unpackRequest(dir + "in.zip", dir + "out/@Z@/../")},
        {"lone low surrogate in Path", false, unpackRequest(dir + "in.zip", dir + "out/.@L@./")},
        {"lone high surrogate in a FilePaths item", true,
         packRequest(dir + "x.zip", {dir + "a@H@.txt"})},
        {"lone low surrogate in PathFileZip", true, packRequest(dir + "x@L@.zip", {dir + "a.txt"})},
        {"low before high in Path", false, unpackRequest(dir + "in.zip", dir + "out@L@@H@/")},
        {"lone high surrogate behind the object", false,
         unpackRequest(dir + "in.zip", dir + "out/") + "@H@"},
        {"lone low surrogate in a key nobody reads", true,
         "{\"x@L@\":1," + packRequest(dir + "x.zip", {dir + "a.txt"}).substr(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NotingPerformer service;
        const std::wstring request = wideRequest(c.request);
        EXPECT_FALSE(c.packing ? service.MakeZip(request) : service.MakeUnZip(request));
        expectRecord(service.record(), 200, "bad input data format", "RequestFormat");
        EXPECT_EQ(archivetest::listing(dir), before) << "nothing is created or replaced";
    }

    // A pair is a character, not a lone surrogate: it reaches the entry's name as UTF-8.
    writeFile(dir + "\xF0\x9F\x98\x80.txt", "smile");
    // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is the four
    // bytes F0 9F 98 80 of the file name written above. Packing succeeds only if the path
    // converted from the request names that same file.
    NotingPerformer service;
    ASSERT_TRUE(service.MakeZip(wideRequest(packRequest(dir + "pair.zip", {dir + "@P@.txt"}))));
    // Python's ascii() prints the name as an escape, so the comparison does not depend on the
    // locale in which the command runs.
    const auto names =
        run("python3 -c 'import sys, zipfile; "
            "print(ascii(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
            quote(dir + "pair.zip"));
    EXPECT_EQ(names.output, "['\\U0001f600.txt']\n");
}

// Selects the service call for a table row, so that one table can mix requests for all three.
enum class Method { Pack, Unpack, List };

struct NumberCase {
    const char* label;
    Method method;
    std::string request;
};

// Calls `method` on a fresh service; `listing` receives ListZip's text.
bool callMethod(NotingPerformer& service, Method method, const std::string& request,
                std::string& listing) {
    // Only the List branch touches `listing`; after the other two it is still as the caller passed
    // it.
    switch (method) {
        case Method::Pack:
            return service.MakeZip(str2wstr(request));
        case Method::Unpack:
            return service.MakeUnZip(str2wstr(request));
        case Method::List:
            return service.ListZip(str2wstr(request), listing);
    }
    // Each enumerator returns above; this line gives the function a result on the path behind the
    // switch as well.
    return false;
}

// The parser refuses a number beyond a double's range as soon as it reads it. A key that the
// method never reads must not fail the call that way; where the method reads the value, the
// parser's refusal stands.
TEST_F(PerformerArchiveTest, NumbersOutOfRangeFailOnlyWhereTheMethodReadsThem) {
    writeFile(dir + "a.txt", "alpha");
    ASSERT_EQ(run("mkdir " + quote(dir + "src") + " && cd " + quote(dir + "src") +
                  " && echo packed > packed.txt && zip -q ../in.zip packed.txt")
                  .status,
              0);
    // Paths go into the requests through jsonText because the requests are built as plain text,
    // where a quote or backslash in a path would end or alter the string.
    const std::string archive = archivetest::jsonText(dir + "in.zip");
    const std::string file = archivetest::jsonText(dir + "a.txt");
    // This is 10 to the power 400, while a double ends near 1.8 times 10 to the power 308. A long
    // row of digits must be treated like the exponent form 1e999.
    const std::string huge = "1" + std::string(400, '0');  // an integer past every range too
    // `keys` go in front of the method's own keys, `after` behind them.
    const auto pack = [&](const std::string& keys, const std::string& after = std::string()) {
        return "{" + keys + "\"PathFileZip\":" + archivetest::jsonText(dir + "new.zip") +
               ",\"FilePaths\":[" + file + "]" + after + "}";
    };
    const auto unpack = [&](const std::string& keys, const std::string& after = std::string()) {
        return "{" + keys + "\"PathFileZip\":" + archive +
               ",\"Path\":" + archivetest::jsonText(dir + "out/") + after + "}";
    };
    const auto list = [&](const std::string& keys, const std::string& after = std::string()) {
        return "{" + keys + "\"PathFileZip\":" + archive + after + "}";
    };

    const NumberCase unread[] = {
        {"MakeZip, in front", Method::Pack, pack("\"x\":1e999,")},
        {"MakeZip, behind", Method::Pack, pack("", ",\"x\":-1e999")},
        {"MakeZip, a long integer", Method::Pack, pack("\"x\":" + huge + ",")},
        {"MakeZip, deep inside", Method::Pack, pack("\"x\":{\"Level\":[1,{\"y\":1e999}]},")},
        {"MakeZip, MakeUnZip's key", Method::Pack, pack("\"Path\":1e999,")},
        {"MakeZip, many", Method::Pack, pack("\"x\":1e999,\"y\":2e999,\"x\":3e999,")},
        {"MakeZip, behind a text of brackets and quotes", Method::Pack,
         pack("\"a\\\"b\":\"{\\\"Level\\\":[\",\"x\":1e999,")},
        {"MakeZip, beside an item's Path and Name", Method::Pack,
         "{\"PathFileZip\":" + archivetest::jsonText(dir + "new.zip") +
             ",\"FilePaths\":[{\"Path\":" + file + ",\"Size\":1e999,\"Name\":\"a.txt\"}]}"},
        {"MakeUnZip, in front", Method::Unpack, unpack("\"x\":1e999,")},
        {"MakeUnZip, behind Entries", Method::Unpack,
         unpack("", ",\"Entries\":[\"packed.txt\"],\"x\":[1e999]")},
        {"MakeUnZip, MakeZip's key", Method::Unpack, unpack("\"Level\":1e999,")},
        {"ListZip, in front", Method::List, list("\"x\":1e999,")},
        {"ListZip, an escaped key", Method::List, list("\"\\u0078\":1e999,")},
        {"ListZip, MakeUnZip's key", Method::List, list("", ",\"Path\":1E+999")},
    };
    for (const NumberCase& c : unread) {
        SCOPED_TRACE(c.label);
        // Removes what the case before produced. Without this a call that wrote nothing could pass
        // on the earlier output.
        run("rm -rf " + quote(dir + "new.zip") + " " + quote(dir + "out"));
        NotingPerformer service;
        std::string listing;
        EXPECT_TRUE(callMethod(service, c.method, c.request, listing))
            << service.record().message();
        EXPECT_EQ(service.record().code(), 0);
        switch (c.method) {
            case Method::Pack:
                EXPECT_EQ(run("unzip -Z1 " + quote(dir + "new.zip")).output, "a.txt\n");
                break;
            case Method::Unpack:
                EXPECT_EQ(readFile(dir + "out/packed.txt"), "packed\n");
                break;
            case Method::List: {
                // The reference is the listing of the same archive for a request without the extra
                // key, so the test shows that the unread number changes nothing, without fixing
                // the format of the text here.
                NotingPerformer plain;
                std::string expected;
                ASSERT_TRUE(plain.ListZip(str2wstr(list("")), expected));
                EXPECT_EQ(listing, expected);
                break;
            }
        }
    }

    // The successful calls above left output behind; it has to go before the snapshot that the
    // refused calls are compared with.
    run("rm -rf " + quote(dir + "new.zip") + " " + quote(dir + "out"));
    const std::string before = archivetest::listing(dir);
    // Here the number cannot be passed over. Tolerating an unread key must not hide a bad value in
    // a read one behind it, and a good second Level does not rescue a bad first one. Where the
    // request is no object, or the number sits in an array, there is no unread key to excuse it.
    // Each row contains 1e999, so one message fits them all.
    const NumberCase read[] = {
        {"Level", Method::Pack, pack("\"Level\":1e999,")},
        {"Level, escaped", Method::Pack, pack("", ",\"\\u004cevel\":1e999")},
        {"Level behind an unread key", Method::Pack, pack("\"x\":1e999,", ",\"Level\":1e999")},
        {"Level given twice", Method::Pack, pack("\"Level\":1e999,", ",\"Level\":1")},
        {"MakeZip's PathFileZip", Method::Pack, "{\"PathFileZip\":1e999,\"FilePaths\":[]}"},
        {"a FilePaths item", Method::Pack,
         "{\"PathFileZip\":\"n.zip\",\"FilePaths\":[" + file + ",1e999]}"},
        {"an item's Path", Method::Pack,
         "{\"PathFileZip\":\"n.zip\",\"FilePaths\":[{\"Path\":1e999,\"Name\":\"n\"}]}"},
        {"Path", Method::Unpack, "{\"PathFileZip\":" + archive + ",\"Path\":1e999}"},
        {"an Entries item", Method::Unpack, unpack("", ",\"Entries\":[\"packed.txt\",1e999]")},
        {"MakeUnZip's Encoding", Method::Unpack, unpack("", ",\"Encoding\":1e999")},
        {"ListZip's PathFileZip", Method::List, "{\"PathFileZip\":1e999}"},
        {"ListZip's Encoding", Method::List, list("\"Encoding\":1e999,")},
        {"the request itself", Method::List, "1e999"},
        {"an array's item", Method::List, "[1e999]"},
        {"an array's item in PathFileZip", Method::List, "{\"PathFileZip\":[1e999]}"},
        // Not a number at all, though the parser stops at its first part.
        {"an unread key's 1e999e5", Method::List, list("\"x\":1e999e5,")},
    };
    for (const NumberCase& c : read) {
        SCOPED_TRACE(c.label);
        NotingPerformer service;
        std::string listing;
        EXPECT_FALSE(callMethod(service, c.method, c.request, listing));
        // The kind is RequestNotObject, not RequestFormat, because the refusal comes from the
        // parser, before the types of the keys are looked at.
        expectRecord(service.record(), 200, "number overflow parsing '1e999'", "RequestNotObject");
        EXPECT_EQ(archivetest::listing(dir), before) << "nothing is written";
    }
}

// The platform log names a system cause only when the call that failed set one: minizip finds
// no archive in a plain file without any failing system call, and errno still holds whatever an
// earlier call left (EEXIST from making a folder that exists, for one).
TEST_F(PerformerArchiveTest, LoggedCauseIsTheFailingCallsOwn) {
    writeFile(dir + "plain.txt", "no archive");
    struct Case {
        const char* label;
        Method method;
        std::string archive;
        // The errno value the record must hold, or 0 when no system call failed.
        int cause;
        const char* logged;  // what follows the record's place in its log line
    };
    // Message, code and kind are the same in all four rows; only the system cause tells a missing
    // file from a file that is no archive.
    const Case cases[] = {
        {"MakeUnZip, no archive", Method::Unpack, dir + "plain.txt", 0, ")"},
        {"ListZip, no archive", Method::List, dir + "plain.txt", 0, ")"},
        {"MakeUnZip, missing", Method::Unpack, dir + "missing.zip", ENOENT,
         "): No such file or directory"},
        {"ListZip, missing", Method::List, dir + "missing.zip", ENOENT,
         "): No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NotingPerformer service;
        std::string listing;
        const std::string request =
            c.method == Method::List ? "{\"PathFileZip\":" + archivetest::jsonText(c.archive) + "}"
                                     : archivetest::unpackRequest(c.archive, dir + "out/");
        // Plants a stale error just before the call. A service that copied errno without asking
        // whether its own call had set it would log "File exists" in every row.
        errno = EEXIST;
        EXPECT_FALSE(callMethod(service, c.method, request, listing));
        expectRecord(service.record(), 452, "Fail to open zip file", "UnzOpenArchive");
        EXPECT_EQ(service.record().systemError(), c.cause);
        // One failure makes one log line; a second would mean that the same fault is noted at two
        // levels.
        ASSERT_EQ(service.notes.size(), 1u);
        const std::string& line = service.notes.back();
        // The beginning and the end of the line are pinned, while the source file and line number
        // between them stay open, so that moving code does not break the test.
        EXPECT_EQ(line.rfind("Fail to open zip file (452, NativeAPI/archive/", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - std::strlen(c.logged)), c.logged) << line;
    }
}

// The whole entry through unzipFile, and its damaged forms.
TEST_F(PerformerArchiveTest, UnzipFileReadsTheCurrentEntryAndReportsDamage) {
    // Not const, because PByteArray is built below from a pointer to mutable bytes.
    std::string content = archivetest::sampleBytes(700000);
    writeFile(dir + "big.bin", content);
    NotingPerformer service;
    ASSERT_TRUE(service.zipPackage(dir + "one.zip", {dir + "big.bin"}));
    ASSERT_EQ(run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_hostile.py") +
                  " " + quote(dir + "fixtures"))
                  .status,
              0);

    struct Case {
        std::string archive;
        int code;
        const char* message;
        const char* kind;
        // The length of the array returned, checked for failures too: a damaged entry still gives
        // back an array of 500 or 501 bytes, so callers must go by the record and not by an empty
        // result.
        std::size_t size;
    };
    // The rows part two kinds of damage. Data that inflates but does not match its checksum or
    // size gives 453, while data that cannot be inflated gives the negative code of the read
    // itself; -3 is the value of zlib's Z_DATA_ERROR.
    const std::vector<Case> cases = {
        {dir + "one.zip", 0, "", "", content.size()},
        {dir + "fixtures/flipped_crc.zip", 453, "fail to read proper data", "EntryData", 500},
        {dir + "fixtures/size_too_large.zip", 453, "fail to read proper data", "EntryData", 501},
        {dir + "fixtures/corrupt_data.zip", -3, "Read zip file data error", "EntryRead", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        unzFile archive = unzOpen(c.archive.c_str());
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(unzGoToFirstFile(archive), UNZ_OK);
        // Starts with a value that unzipFile does not produce here, so that an untouched record
        // can be told from one that was written.
        PError error(99, "junk");
        void* const handle = archive;
        PByteArray bytes = unzipFile(handle, &error);
        EXPECT_EQ(bytes.size(), c.size);
        if (c.code == 0) {
            EXPECT_EQ(error.code(), 99) << "success leaves the caller's record alone";
            EXPECT_TRUE(bytes ==
                        PByteArray(reinterpret_cast<unsigned char*>(&content[0]), content.size()));
        } else {
            expectRecord(error, c.code, c.message, c.kind);
        }
        // Goes back to the first entry, so that the second call reads the same data whatever state
        // the first one left the reader in.
        unzGoToFirstFile(archive);
        EXPECT_EQ(unzipFile(handle, nullptr).size(), c.size) << "a null record is allowed";
        unzClose(archive);
    }
}

// Entries that defer their sizes and offsets to the 64-bit extra field, as those of 4 GiB and
// more do: minizip's reader cannot open or size them itself. Python's zipfile writes them
// (tests/archive/make_zip64.py), and extracts the sound archive for comparison.
class WideEntryTest : public PerformerArchiveTest {
  protected:
    // The base runs first because the commands below write into `dir`. They are joined with &&, so
    // the one status covers both scripts, and a fatal failure in SetUp keeps the test body from
    // running on missing fixtures.
    void SetUp() override {
        PerformerArchiveTest::SetUp();
        const auto made =
            run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_zip64.py") +
                " " + quote(dir + "fx") + " && python3 -c \"import sys, zipfile; " +
                "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\" " +
                quote(dir + "fx/wide.zip") + " " + quote(dir + "expected"));
        ASSERT_EQ(made.status, 0) << made.output;
    }
};

TEST_F(WideEntryTest, UnpackingReadsThemAndReportsTheirDamage) {
    NotingPerformer service;
    ASSERT_TRUE(service.unzPackage(dir + "fx/wide.zip", dir + "out/"))
        << service.record().message();
    // A recursive diff compares bytes and also reports files present on one side only, so neither
    // a lost nor an extra entry gets by.
    const auto compared = run("diff -r " + quote(dir + "expected") + " " + quote(dir + "out"));
    EXPECT_EQ(compared.status, 0) << compared.output;

    struct Case {
        const char* fixture;
        int code;
        const char* message;
        const char* kind;
        const char* failing;  // the entry that fails: no file of it may remain
    };
    // The code shows how far an entry got: 451 when its sizes cannot be worked out, 452 when its
    // data cannot be found, 453 when the data was read but proved wrong.
    const Case cases[] = {
        {"wide_flipped_crc.zip", 453, "fail to read proper data", "UnzEntryData", "d/noise.bin"},
        {"wide_size_small.zip", 453, "fail to read proper data", "UnzEntryData", "d/text.txt"},
        {"wide_truncated.zip", 453, "fail to read proper data", "UnzEntryData", "z.bin"},
        {"wide_short_block.zip", 451, "fail to read proper data", "UnzEntryInfo", "d/text.txt"},
        {"wide_shared_data.zip", 451, "fail to read proper data", "UnzEntryInfo", "z.bin"},
        {"wide_bad_offset.zip", 452, "Fail to open zip file", "UnzOpenEntry", "d/stored.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The folder is not made beforehand; unpacking has to create it.
        const std::string out = dir + "x-" + c.fixture + "/";
        EXPECT_FALSE(service.unzPackage(dir + "fx/" + c.fixture, out));
        expectRecord(service.record(), c.code, c.message, c.kind);
        EXPECT_FALSE(exists(out + c.failing));
        EXPECT_EQ(readFile(out + "a.txt"), readFile(dir + "expected/a.txt"))
            << "the entries before it were extracted";
    }
}

// Forwards to minizip's stdio functions under other addresses: a reader whose stream the
// service cannot know.
zlib_filefunc64_def stdioFunctions() {
    // Starts from zeros and lets minizip fill in its own functions. Its stdio set does not use the
    // opaque pointer, which is why the forwarders below can pass nullptr for it.
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    return functions;
}
// The stream returned here is minizip's own and comes back unchanged to the other forwarders. What
// differs from a plain reader is the addresses in the function table.
voidpf ZCALLBACK foreignOpen(voidpf, const void* name, int mode) {
    return stdioFunctions().zopen64_file(nullptr, name, mode);
}
uLong ZCALLBACK foreignRead(voidpf, voidpf stream, void* buffer, uLong size) {
    return stdioFunctions().zread_file(nullptr, stream, buffer, size);
}
ZPOS64_T ZCALLBACK foreignTell(voidpf, voidpf stream) {
    return stdioFunctions().ztell64_file(nullptr, stream);
}
long ZCALLBACK foreignSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    return stdioFunctions().zseek64_file(nullptr, stream, offset, origin);
}
int ZCALLBACK foreignClose(voidpf, voidpf stream) {
    return stdioFunctions().zclose_file(nullptr, stream);
}
int ZCALLBACK foreignError(voidpf, voidpf stream) {
    return stdioFunctions().zerror_file(nullptr, stream);
}

// To read a deferred entry unzipFile needs the file beneath the reader, which it can know only for
// minizip's own file functions. Over foreign ones it must report 451 instead of treating an
// unknown stream as a file.
TEST_F(WideEntryTest, UnzipFileReadsThemThroughKnownReaders) {
    enum class Opener { Stdio, Foreign };
    struct Case {
        const char* label;
        Opener opener;
        const char* fixture;
        const char* entry;  // nullptr: every entry, each read whole
        int code;
        const char* message;
        const char* kind;
    };
    const Case cases[] = {
        {"unzOpen", Opener::Stdio, "wide.zip", nullptr, 0, "", ""},
        {"other file functions", Opener::Foreign, "wide.zip", "d/noise.bin", 451,
         "Fail to get zip file info", "EntryInfo"},
        // The file beneath a reader over other functions is unknown, whatever the entry.
        {"other file functions, offset deferred", Opener::Foreign, "wide.zip", "d/", 451,
         "Fail to get zip file info", "EntryInfo"},

        {"flipped CRC-32", Opener::Stdio, "wide_flipped_crc.zip", "d/noise.bin", 453,
         "fail to read proper data", "EntryData"},
        {"short 64-bit block", Opener::Stdio, "wide_short_block.zip", "d/text.txt", 451,
         "Fail to get zip file info", "EntryInfo"},
        {"offset to no local header", Opener::Stdio, "wide_bad_offset.zip", "d/stored.bin", 452,
         "Fail to open zip file", "EntryOpen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir + "fx/" + c.fixture;
        // Closes the reader at the end of each case, also when an ASSERT leaves the function
        // early. A unique_ptr does not call its deleter on null, so a failed open is not closed.
        std::unique_ptr<void, int (*)(unzFile)> other(nullptr, unzClose);
        if (c.opener == Opener::Stdio) {
            other.reset(unzOpen(path.c_str()));
        } else {
            // The order is that of minizip's struct: open, read, write, tell, seek, close, error,
            // opaque. Write stays null because the archive is only read.
            zlib_filefunc64_def functions{foreignOpen, foreignRead,  nullptr,      foreignTell,
                                          foreignSeek, foreignClose, foreignError, nullptr};
            // The table is a local of this block, gone before the reader is used; minizip keeps a
            // copy of it.
            other.reset(unzOpen2_64(path.c_str(), &functions));
        }
        unzFile archive = other.get();
        ASSERT_NE(archive, nullptr);
        int entries = 0;
        // The loop ends on the end of the list and on an error alike. The count checked behind it
        // catches a walk that stopped too soon.
        for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive)) {
            char name[256] = {};
            ASSERT_EQ(unzGetCurrentFileInfo64(archive, nullptr, name, sizeof name, nullptr, 0,
                                              nullptr, 0),
                      UNZ_OK);
            if (c.entry != nullptr && std::string(name) != c.entry) {
                continue;
            }
            SCOPED_TRACE(name);
            // Counted before the outcome is known, so entries that are expected to fail count as
            // well.
            ++entries;
            PError error(99, "junk");
            void* const handle = archive;
            PByteArray bytes = unzipFile(handle, &error);
            if (c.code != 0) {
                expectRecord(error, c.code, c.message, c.kind);
                continue;
            }
            EXPECT_EQ(error.code(), 99) << error.message();
            // A name ending in a slash is a folder, which has no data and no file to read. The
            // expected text is then empty, and &expected[0] is still valid, as it refers to the
            // string's terminating zero.
            std::string expected = std::string(name).back() == '/'
                                       ? std::string()
                                       : readFile(dir + "expected/" + name);
            EXPECT_TRUE(bytes == PByteArray(reinterpret_cast<unsigned char*>(&expected[0]),
                                            expected.size()));
        }
        // The sound archive holds seven entries. A row that names one entry must meet it exactly
        // once, so a misspelt name fails with 0 instead of passing unchecked.
        EXPECT_EQ(entries, c.entry != nullptr ? 1 : 7) << "the entries asked for were read";
    }
}

// Writes `files` with minizip's ordinary compressing path, as a reference for the raw path.
void writeWithMinizip(const std::string& archive, const std::vector<std::string>& files) {
    // The ASSERT macros return from the function they stand in, which is why this one returns
    // void.
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const std::string& path : files) {
        const std::string content = readFile(path);
        // The header fields a Unix tool writes: the file's time both ways, its mode, made by Unix.
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        zip_fileinfo info{};
        const DosDateTime dos = timeToDos(status.st_mtime);
        // The date takes the upper 16 bits and the time the lower: 5 March 2024, 12:00 has date
        // 0x5865 and time 0x6000, together 0x58656000. A value other than zero makes minizip use
        // it in place of the broken-down date in `info`.
        info.dosDate = (static_cast<uLong>(dos.date) << 16) | dos.time;
        // Unix tools keep the mode in the upper half of the external attributes: a regular file
        // with rights 0644 has mode 0x81A4, which becomes 0x81A40000.
        info.external_fa = static_cast<uLong>(status.st_mode) << 16;
        const std::string local =
            zipextra::localExtendedTimestampField(status.st_mtime, status.st_mtime);
        const std::string timestamp = zipextra::extendedTimestampField(status.st_mtime);
        // Both fields begin with a two-byte id, a two-byte size and one flag byte. The local one
        // adds two times of four bytes, 5 + 8 = 13, the central one a single time, 5 + 4 = 9. The
        // call below passes these lengths as plain numbers, so they are checked first.
        ASSERT_EQ(local.size(), 13u);
        ASSERT_EQ(timestamp.size(), 9u);
        // Keeps what follows the last slash. Without a slash rfind gives npos, and npos + 1 wraps
        // to 0, so the whole path is the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        // The 0 behind the level turns raw mode off, so minizip compresses the data itself, and
        // the negative window bits ask for DEFLATE without a zlib header. In 0x0314 the upper byte
        // 3 stands for Unix and the lower, 20, for version 2.0 of the format.
        ASSERT_EQ(zipOpenNewFileInZip4(zip, name.c_str(), &info, local.data(), 13, timestamp.data(),
                                       9, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                       DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0x0314, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// The raw DEFLATE stream at `at`, of `size` bytes, inflated by zlib; "<bad>" when it is not
// one complete stream.
std::string inflatedByZlib(const std::string& bytes, std::size_t at, std::size_t size) {
    z_stream stream{};
    // Negative window bits tell zlib to expect a bare DEFLATE stream, which is how ZIP stores it,
    // with no header or checksum around it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return "<bad>";
    }
    std::string out;
    std::vector<unsigned char> piece(64 * 1024);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // Goes on while inflate reports plain progress. A stream cut short does not loop for ever:
    // once input is used up and no progress is possible, inflate returns Z_BUF_ERROR.
    while (result == Z_OK) {
        stream.next_out = piece.data();
        stream.avail_out = static_cast<uInt>(piece.size());
        result = inflate(&stream, Z_NO_FLUSH);
        // Only the filled part counts: 5005 bytes of output leave avail_out at 65536 - 5005 =
        // 60531, so 5005 are appended.
        out.append(reinterpret_cast<char*>(piece.data()), piece.size() - stream.avail_out);
    }
    // Leftover input means that the stream ended before the size given in the header, so that size
    // would be wrong even though the data inflated.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? out : "<bad>";
}

// Reads an integer of `width` bytes, stored with the low byte first as ZIP does: 14 00 in hex with
// width 2 is 20. The offset is not checked, so callers test the record's signature before they
// read its fields.
std::uint64_t field(const std::string& bytes, std::size_t at, int width) {
    return little(reinterpret_cast<const unsigned char*>(bytes.data() + at), width);
}

// Our writer's headers against those of minizip's writer with its own deflate. The compressed
// bytes come from another engine, so only what does not depend on them is compared: every
// header field but the compressed size and the offsets (the local header's speed/ratio bits
// from the level included), the central directory but the text mark, which minizip sets from
// its deflate and ours leaves 0, and the end record's count. Our data must inflate through zlib
// to each file's bytes.
TEST_F(PerformerArchiveTest, HeadersAreMinizipsAroundTheEnginesData) {
    // One file that compresses very well, 5005 bytes of nearly one letter, and one of 3 MiB and 17
    // bytes.
    writeFile(dir + "text.txt", std::string(5000, 'a') + "line\n");
    writeFile(dir + "binary.bin", archivetest::sampleBytes(3 * 1024 * 1024 + 17, 7));
    std::vector<std::string> files = {dir + "text.txt", dir + "binary.bin"};
    // Small incompressible entries in a row: their local headers, completed after the data,
    // fall before, across and after the edges of the archive file's write buffer.
    for (int i = 0; i < 150; ++i) {
        // Sizes grow by 97 bytes from 1500 to 15953, so the headers land at shifting distances
        // from the buffer's edges. The index is also the seed of the sample bytes.
        files.push_back(dir + "small" + std::to_string(i) + ".bin");
        writeFile(files.back(), archivetest::sampleBytes(1500 + 97 * static_cast<std::size_t>(i),
                                                         static_cast<unsigned>(i)));
    }
    NotingPerformer service;
    ASSERT_TRUE(service.zipPackage(dir + "ours.zip", files));
    writeWithMinizip(dir + "reference.zip", files);
    const std::string ours = readFile(dir + "ours.zip");
    const std::string reference = readFile(dir + "reference.zip");

    // Two positions are needed: the compressed sizes differ between the archives, so the same
    // record lies at different offsets in each.
    std::size_t at = 0;
    std::size_t theirs = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        // Fatal, since each position is worked out from the record before it. Once the place is
        // lost, later comparisons would mean nothing.
        ASSERT_EQ(ours.compare(at, 4, "PK\x03\x04"), 0);
        ASSERT_EQ(reference.compare(theirs, 4, "PK\x03\x04"), 0);
        // A local header is 30 fixed bytes plus the name and the extra field, whose lengths stand
        // at 26 and 28. For text.txt that is 30 + 8 + 13 = 51.
        const std::size_t header = 30 + field(ours, at + 26, 2) + field(ours, at + 28, 2);
        ASSERT_EQ(header, 30 + field(reference, theirs + 26, 2) + field(reference, theirs + 28, 2));
        // Bytes 4 to 17: version needed, flags, method, time, date and CRC-32.
        EXPECT_EQ(ours.substr(at + 4, 14), reference.substr(theirs + 4, 14));  // up to the CRC
        // Skips the compressed size in bytes 18 to 21 and goes on with the full size, the two
        // lengths, the name and the extra field.
        EXPECT_EQ(ours.substr(at + 22, header - 22), reference.substr(theirs + 22, header - 22));
        // Taken from the local header itself, so the writer must have completed the header after
        // the data; a size left at zero would make the inflation below fail.
        const auto size = static_cast<std::size_t>(field(ours, at + 18, 4));
        EXPECT_TRUE(inflatedByZlib(ours, at + header, size) == readFile(path));
        at += header + size;
        theirs += header + static_cast<std::size_t>(field(reference, theirs + 18, 4));
    }
    std::size_t records = 0;
    // The central directory follows the last entry directly and ends at the first record with
    // another signature. Its length is counted, not assumed, and compared with the number of files
    // below.
    for (; ours.compare(at, 4, "PK\x01\x02") == 0; ++records) {
        ASSERT_EQ(reference.compare(theirs, 4, "PK\x01\x02"), 0);
        const std::size_t length =
            46 + field(ours, at + 28, 2) + field(ours, at + 30, 2) + field(ours, at + 32, 2);
        // Checked by itself because the comparison below blanks this field.
        EXPECT_EQ(field(ours, at + 36, 2), 0U) << "no text mark";
        std::string mine = ours.substr(at, length);
        std::string other = reference.substr(theirs, length);
        for (std::string* record : {&mine, &other}) {
            // Each field is overwritten with as many zeros as it has bytes, so the later offsets
            // still hold. These three are the fields that may differ between the writers.
            record->replace(20, 4, 4, '\0');  // the compressed size
            record->replace(36, 2, 2, '\0');  // the internal attributes
            record->replace(42, 4, 4, '\0');  // the local header's offset
        }
        EXPECT_TRUE(mine == other) << "central record " << records;
        at += length;
        theirs += length;
    }
    EXPECT_EQ(records, files.size());
    ASSERT_EQ(ours.compare(at, 4, "PK\x05\x06"), 0);
    // Eight bytes from offset 4: two disk numbers and two entry counts, two bytes each. The
    // directory's offset, further on, depends on the compressed sizes and is left out.
    EXPECT_EQ(ours.substr(at + 4, 8), reference.substr(theirs + 4, 8));  // disks and counts
    // What remains from the end record on must be equally long, so neither archive has a comment
    // or extra bytes that the other lacks.
    EXPECT_EQ(ours.size() - at, reference.size() - theirs);
}

// A full disk, played by the file size limit: writes beyond it fail with EFBIG.
class FileSizeLimit {
  public:
    // Applies to the whole process and to commands it starts, so an object should live only around
    // the calls under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. It is ignored before the limit is set,
        // so that a write beyond the limit returns an error to the service instead.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        // A copy of the saved limits, so that the hard limit stays as it was; lowering that one
        // could not be undone without privileges.
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes back before the signal regains its effect, so no
    // write in between can end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(PerformerArchiveTest, FailedWritesAreReportedAndLeaveNothingBehind) {
    // Sample bytes of 2 MiB, expected to stay far above the 64 KiB limit when compressed too, so
    // that packing and unpacking both run into it.
    const std::string content = archivetest::sampleBytes(2 * 1024 * 1024, 3);
    writeFile(dir + "big.bin", content);
    NotingPerformer service;
    // Packed before the limit applies, as the unpacking calls need a sound archive.
    ASSERT_TRUE(service.zipPackage(dir + "big.zip", {dir + "big.bin"}));
    writeFile(dir + "old.zip", "old archive");
    ASSERT_EQ(run("mkdir -p " + quote(dir + "out")).status, 0);
    writeFile(dir + "out/big.bin", "old output");
    {
        // The block ends the limit before the results are read. Three writes are tried under it:
        // over an existing archive, over an existing output file, and into a folder that does not
        // exist yet.
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(service.zipPackage(dir + "old.zip", {dir + "big.bin"}));
        expectRecord(service.record(), 453, "Fail to write data to zip ", "ZipWrite");
        EXPECT_FALSE(service.unzPackage(dir + "big.zip", dir + "out/"));
        expectRecord(service.record(), 401, "fail to write out file", "UnzWriteOut");
        EXPECT_FALSE(service.unzPackage(dir + "big.zip", dir + "fresh/"));
        expectRecord(service.record(), 401, "fail to write out file", "UnzWriteOut");
    }
    // A failed call must not have touched the file it was to replace, so the old content has to
    // survive until the new one is complete.
    EXPECT_EQ(readFile(dir + "old.zip"), "old archive");
    EXPECT_EQ(readFile(dir + "out/big.bin"), "old output");
    EXPECT_EQ(archivetest::listing(dir + "out"), "./big.bin\n");
    EXPECT_EQ(archivetest::listing(dir + "fresh"), "") << "the partial new file is removed";
    // The empty folder "fresh" stays although its file is removed, and no temporary file lies
    // beside the archives.
    EXPECT_EQ(archivetest::listing(dir),
              "./big.bin\n./big.zip\n./fresh\n./old.zip\n./out\n"
              "./out/big.bin\n");
}

// The working folder of the process while the object lives, so that paths are given as a
// script gives them, relative.
class WorkingFolder {
  public:
    // With a null buffer getcwd allocates the text itself, hence free as the deleter. The member
    // is set before the body changes the folder, so it holds the one to return to. EXPECT is used
    // because ASSERT cannot stand in a constructor.
    explicit WorkingFolder(const std::string& folder) : previous_(::getcwd(nullptr, 0), &::free) {
        EXPECT_EQ(::chdir(folder.c_str()), 0) << folder;
    }
    // Not copyable, since each copy would change the folder again when it dies.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() { EXPECT_EQ(::chdir(previous_.get()), 0); }

  private:
    std::unique_ptr<char, decltype(&::free)> previous_;
};

// One attempt to pack an archive into itself. The paths are relative and are used while the case's
// folder is the working folder.
struct OwnArchiveCase {
    const char* label;
    const char* make;  // run in the case's folder, which holds a.txt and big.bin
    const char* archive;
    std::vector<std::string> files;
    const char* refused;  // the path in the message, as given
};

// An archive never packs itself: the archive being written, or the one it replaces, listed by
// any path that leads to it, is refused before anything is written. Without the refusal a new
// archive was packed as an empty entry or grew on its own bytes until 4 GiB.
TEST_F(PerformerArchiveTest, TheArchiveBeingWrittenIsRefusedAsAnItem) {
    const char* const made = "zip -q old.zip a.txt";  // Info-ZIP's zip
    // Comparing path texts would not do: "./old.zip", a symbolic link and a hard link all lead to
    // old.zip under other names. In the cases with new.zip there is no archive yet when the call
    // starts, so there the file has no identity to compare beforehand, even when the archive path
    // is a link to it.
    const std::vector<OwnArchiveCase> cases = {
        {"the new archive alone", "true", "new.zip", {"new.zip"}, "new.zip"},
        {"the new archive behind a file", "true", "new.zip", {"big.bin", "new.zip"}, "new.zip"},
        {"the archive it replaces", made, "old.zip", {"a.txt", "old.zip"}, "old.zip"},
        {"another path to it", made, "old.zip", {"./old.zip"}, "./old.zip"},
        {"a link to it",
         "zip -q old.zip a.txt && ln -s old.zip link.zip",
         "old.zip",
         {"link.zip"},
         "link.zip"},
        {"a hard link to it",
         "zip -q old.zip a.txt && ln old.zip hard.zip",
         "old.zip",
         {"a.txt", "hard.zip"},
         "hard.zip"},
        {"its target when the archive path is a link",
         "zip -q old.zip a.txt && ln -s old.zip link.zip",
         "link.zip",
         {"old.zip"},
         "old.zip"},
        {"a dangling link that the new archive is written through",
         "ln -s new.zip link.zip",
         "link.zip",
         {"link.zip"},
         "link.zip"},
    };
    // A runaway archive stops here instead of at 4 GiB.
    FileSizeLimit limit(64 * 1024 * 1024);
    int number = 0;
    for (const OwnArchiveCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder for each case, so that links and archives made by one do not disturb the
        // next.
        const std::string folder = dir + "case" + std::to_string(++number) + "/";
        ASSERT_EQ(run("mkdir " + quote(folder)).status, 0);
        writeFile(folder + "a.txt", "a");
        writeFile(folder + "big.bin", archivetest::sampleBytes(1024 * 1024, 5));
        ASSERT_EQ(run("cd " + quote(folder) + " && " + c.make).status, 0);
        // The first part prints each path with its type and link target, the second a checksum of
        // each file. Together they show a leftover file, changed bytes, and a link that was
        // replaced by a regular file.
        const std::string snapshot = "cd " + quote(folder) +
                                     " && find . -mindepth 1 -printf '%p %y %l\\n' | LC_ALL=C sort"
                                     " && find . -type f -exec sha256sum {} + | LC_ALL=C sort";
        const std::string before = run(snapshot).output;
        NotingPerformer service;
        {
            // The block limits the changed working folder to the one call, and the destructor
            // returns to the former folder before the checks run.
            WorkingFolder working(folder);
            EXPECT_FALSE(service.zipPackage(c.archive, c.files));
        }
        expectRecord(service.record(), 452, std::string("Fail to open file ") + c.refused,
                     "ZipOpenFile");
        // In the rows that put a good file before the archive this also shows that the refusal
        // comes before that file is packed: even a partly written archive would change the output.
        EXPECT_EQ(run(snapshot).output, before) << "nothing is written, nothing left beside";
    }
}

// The table for script developers in docs/errors.md is generated from kArchiveErrors.
std::string renderedErrorTable() {
    // Must give the page's text byte for byte, with a line break after the last row too, since the
    // test compares it as a string.
    std::string table = "| message | code | returned by | cause |\n|---|---|---|---|\n";
    for (const ArchiveErrorInfo& info : kArchiveErrors) {
        std::string message = std::string("\"") + info.message + "\"";
        // An entry without a fixed message gets an empty cell instead of a pair of quotes.
        if (*info.message == '\0') {
            message = "";
        }
        // A message m with detail d becomes "m" + d, with m in quotes. Without a message the
        // detail stands alone, with no plus sign in front.
        if (*info.detail != '\0') {
            message += (message.empty() ? "" : " + ") + std::string(info.detail);
        }
        // The code of EntryRead varies with the failure, such as the -3 expected further up, so
        // the table gives its sign instead of one number.
        const std::string code =
            info.id == ArchiveError::EntryRead ? "negative" : std::to_string(info.code);
        table +=
            "| " + message + " | " + code + " | " + info.raisedBy + " | " + info.cause + " |\n";
    }
    return table;
}

TEST(ArchiveErrorTableTest, ErrorsPageTableMatchesTheCode) {
    const std::string page = readFile(archivetest::sourceDir() + "/docs/errors.md");
    // The line break belongs to the marker, so the compared text starts with the table's first
    // row.
    const std::string begin = "<!-- archive-errors:begin -->\n";
    const std::string end = "<!-- archive-errors:end -->";
    const std::string::size_type from = page.find(begin);
    const std::string::size_type to = page.find(end);
    // The page carries the table; losing its markers must not turn the check off.
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to)
        << "docs/errors.md has lost its archive error table; it should read:\n"
        << renderedErrorTable();
    // Takes what lies between the markers. With the begin marker at 100 and 30 characters long,
    // and the end marker at 500, that is 370 characters from 130. The end marker must follow the
    // last row directly; a blank line before it would fail the test.
    EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), renderedErrorTable());
}

}  // namespace
