// Names and dates as other systems write them, through the host simulator and the command-line
// host: archives of Python's zipfile and Info-ZIP zip (tests/archive/make_world_names.py) with
// code page names, Unicode Path fields, backslashes, dates, no entries and a stub in front; and
// our own archives as Python, Java, 7-Zip, unzip and bsdtar read them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"
#include "HostTool.h"

namespace {

using archivetest::exists;
using archivetest::jsonText;
using archivetest::listing;
using archivetest::packRequest;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::unpackRequest;
using archivetest::writeFile;

std::string withEncoding(const std::string& archive, const std::string& destination,
                         const std::string& encodingJson) {
    return "{\"PathFileZip\":" + jsonText(archive) + ",\"Path\":" + jsonText(destination) +
           ",\"Encoding\":" + encodingJson + "}";
}

std::time_t modified(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// The moment of DOS fields read as local time, as the service reads them.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

// A scratch test's own empty folder `name`, with a trailing "/".
class FolderTest : public archivetest::ScratchTest {
  protected:
    std::string fresh(const std::string& name) {
        const std::string folder = dir + name + "/";
        const auto made = run("rm -rf " + quote(folder) + " && mkdir -p " + quote(folder));
        EXPECT_EQ(made.status, 0) << made.output;
        return folder;
    }
};

class WorldNamesTest : public FolderTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ::umask(022);
        fixtures = dir + "fixtures/";
        const auto made = run(
            "python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_world_names.py") +
            " " + quote(fixtures));
        ASSERT_EQ(made.status, 0) << made.output;
    }

    bool unzip(const std::string& fixture, const std::string& destination) {
        return host.component.makeUnZip(unpackRequest(fixtures + fixture, destination));
    }
    std::string lastError() { return host.component.lastError(); }

    std::string fixtures;
    hostsim::Host host;
};

TEST_F(WorldNamesTest, NamesAreDecodedAsTheirAuthorsWroteThem) {
    struct Case {
        const char* fixture;
        const char* encoding;  // JSON, or null for none
        const char* listed;    // find's listing of the destination
    };
    const Case cases[] = {
        // "auto": CP866 reads every name as letters; the folder keeps its own entry.
        {"windows_cp866.zip", nullptr, "./Отчёты\n./Отчёты/План.txt\n"},
        {"cp1251.zip", nullptr, "./Документ.txt\n"},
        // "RВsumВ" in CP866 mixes scripts inside a word, CP1251 reads 0x82 as a mark: CP437.
        {"cp437.zip", nullptr, "./Résumé.txt\n"},
        // The field's name wins over whatever page is asked for.
        {"cp866_unicode_path.zip", "\"cp1251\"", "./Отчёты.txt\n"},
        {"utf8_no_flag.zip", nullptr, "./Привет.txt\n"},
        {"backslash_fat.zip", nullptr, "./docs\n./docs/sub\n./docs/sub/a.txt\n"},
        {"backslash_unix.zip", nullptr, "./docs\\sub\\a.txt\n"},
        // Behind a "/" the backslash is a character of a FAT name, Shift-JIS's second byte too.
        // One kanji is too little evidence for CP932 to win: CP437 reads 95 5C as "ò\".
        {"backslash_in_folder_fat.zip", nullptr,
         "./dir\n./dir/a\\b.txt\n./dir/ò\\.txt\n./top\n./top/c.txt\n"},
        // A page asked for is used as it is, even where another would read better.
        {"windows_cp866.zip", "\"cp1251\"", "./Ћвзсвл\n./Ћвзсвл/Џ«\xC2\xA0\xC2\xAD.txt\n"},
        {"cp1251.zip", "\"koi8-r\"", "./дНЙСЛЕМР.txt\n"},
        {"cp437.zip", "\"cp850\"", "./Résumé.txt\n"},
        // Raw writes the stored bytes, as before names were decoded.
        {"cp1251.zip", "\"raw\"", "./\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2.txt\n"},
        {"cp1251.zip", "\"auto\"", "./Документ.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + (c.encoding ? c.encoding : "-"));
        const std::string out = fresh("out");
        const std::string request = c.encoding == nullptr
                                        ? unpackRequest(fixtures + c.fixture, out)
                                        : withEncoding(fixtures + c.fixture, out, c.encoding);
        ASSERT_TRUE(host.component.makeUnZip(request)) << lastError();
        EXPECT_EQ(listing(out), c.listed);
    }
}

// The pages beside the Cyrillic and Latin ones, each by its name (make_world_names.py's
// NAMED_PAGES).
TEST_F(WorldNamesTest, EachPageIsReadByItsName) {
    const std::pair<const char*, const char*> cases[] = {
        {"cp737", u8"Φωτογραφίες.txt"}, {"cp1253", u8"Φωτογραφίες.txt"},
        {"cp857", u8"Çalışmalar.txt"},  {"cp1254", u8"Çalışmalar.txt"},
        {"cp862", u8"תמונות.txt"},      {"cp1255", u8"תמונות.txt"},
        {"cp720", u8"صور.txt"},         {"cp1256", u8"صور.txt"},
        {"cp932", u8"写真.txt"},        {"cp936", u8"文件.txt"},
        {"cp949", u8"사진.txt"},        {"cp950", u8"照片.txt"},
    };
    for (const auto& [page, name] : cases) {
        SCOPED_TRACE(page);
        const std::string archive = fixtures + "named_" + page + ".zip";
        const std::string out = fresh("out");
        ASSERT_TRUE(
            host.component.makeUnZip(withEncoding(archive, out, std::string("\"") + page + "\"")))
            << lastError();
        EXPECT_EQ(listing(out), std::string("./") + name + "\n");
        EXPECT_EQ(readFile(out + name), page);
        std::string listed;
        ASSERT_TRUE(host.component.listZip(
            "{\"PathFileZip\":" + jsonText(archive) + ",\"Encoding\":\"" + page + "\"}", listed))
            << lastError();
        EXPECT_NE(listed.find(std::string("\"Name\":\"") + name + "\""), std::string::npos)
            << listed;
    }
    // Python's codecs read "gbk" as "cp936".
    const std::string out = fresh("out");
    ASSERT_TRUE(
        host.component.makeUnZip(withEncoding(fixtures + "named_cp936.zip", out, "\"gbk\"")))
        << lastError();
    EXPECT_EQ(listing(out), u8"./文件.txt\n");
}

// One reading per archive: a name whose code-page bytes happen to form UTF-8 is read in the
// archive's page like its neighbours, so a folder and the files in it keep one name; an archive
// whose names all are UTF-8 stays UTF-8, even under a named page.
TEST_F(WorldNamesTest, AnArchiveIsReadInOnePage) {
    struct Case {
        const char* fixture;
        const char* encoding;  // JSON
        const char* listed;    // find's listing of the destination
    };
    const Case cases[] = {
        {"folder_cp936.zip", "\"cp936\"", u8"./图片\n./图片/照片.jpg\n"},
        {"folder_cp932.zip", "\"cp932\"", u8"./遙子\n./遙子/写真.jpg\n"},
        {"folder_cp737.zip", "\"cp737\"", u8"./όλα\n./όλα/εικόνα.jpg\n"},
        {"cp866_sleep.zip", "\"auto\"", u8"./Отчёты.txt\n./сон.txt\n"},
        {"cp866_sleep.zip", "\"cp866\"", u8"./Отчёты.txt\n./сон.txt\n"},
        {"utf8_no_flag.zip", "\"cp866\"", u8"./Привет.txt\n"},
        {"utf8_no_flag.zip", "\"cp936\"", u8"./Привет.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.encoding);
        const std::string out = fresh("out");
        ASSERT_TRUE(host.component.makeUnZip(withEncoding(fixtures + c.fixture, out, c.encoding)))
            << lastError();
        EXPECT_EQ(listing(out), c.listed);
    }
    // Whichever page auto takes, it takes it for the folder as for its file.
    for (const char* fixture : {"folder_cp936.zip", "folder_cp932.zip", "folder_cp737.zip"}) {
        SCOPED_TRACE(fixture);
        const std::string out = fresh("out");
        ASSERT_TRUE(unzip(fixture, out)) << lastError();
        const auto found = run("cd " + quote(out) + " && find . -mindepth 1 -type d | wc -l && " +
                               "find . -mindepth 2 -type f | wc -l");
        EXPECT_EQ(found.output, "1\n1\n") << listing(out);
    }
    // The listing and "Entries" read the same names: the folder chosen brings its file.
    const std::string archive = fixtures + "folder_cp936.zip";
    std::string listed;
    ASSERT_TRUE(host.component.listZip(
        "{\"PathFileZip\":" + jsonText(archive) + ",\"Encoding\":\"cp936\"}", listed))
        << lastError();
    EXPECT_NE(listed.find(u8"\"Name\":\"图片/\""), std::string::npos) << listed;
    const std::string out = fresh("out");
    ASSERT_TRUE(host.component.makeUnZip("{\"PathFileZip\":" + jsonText(archive) +
                                         ",\"Path\":" + jsonText(out) +
                                         u8",\"Encoding\":\"cp936\",\"Entries\":[\"图片/\"]}"))
        << lastError();
    EXPECT_EQ(listing(out), u8"./图片\n./图片/照片.jpg\n");
}

TEST_F(WorldNamesTest, NamesThatLeaveOnlyOnceDecodedAreRefused) {
    for (const char* fixture : {"climb_fat.zip", "drive_fat.zip", "climb_field.zip"}) {
        SCOPED_TRACE(fixture);
        const std::string out = fresh("out") + "inner/";
        EXPECT_FALSE(unzip(fixture, out));
        EXPECT_EQ(lastError(), "fail to open out file");
        EXPECT_FALSE(exists(out + "../up.txt"));
        EXPECT_FALSE(exists(out + "up.txt"));
        EXPECT_FALSE(exists(out + "C:"));
    }
}

TEST_F(WorldNamesTest, UnknownEncodingsAreBadRequests) {
    for (const char* encoding : {"\"utf-8\"", "\"CP866\"", "\"\"", "866", "null", "[\"cp866\"]",
                                 "\"CP936\"", "\"shift_jis\"", "\"big5\"", "\"cp1250\""}) {
        SCOPED_TRACE(encoding);
        const std::string out = fresh("out");
        EXPECT_FALSE(host.component.makeUnZip(
            withEncoding(fixtures + "windows_cp866.zip", out + "new/", encoding)));
        EXPECT_EQ(lastError(), "bad input data format");
        EXPECT_FALSE(exists(out + "new"));
    }
}

// A marked name whose bytes are no UTF-8 is listed with U+FFFD for them, and "Entries" chooses
// it by that form; the file gets the stored bytes.
TEST_F(WorldNamesTest, MarkedNamesThatAreNoUtf8AreChosenAsListed) {
    const std::string listed = "caf\xef\xbf\xbd.txt";
    std::string listing;
    ASSERT_TRUE(host.component.listZip(
        "{\"PathFileZip\":" + jsonText(fixtures + "marked_latin1.zip") + "}", listing))
        << lastError();
    EXPECT_NE(listing.find("\"Name\":\"" + listed + "\""), std::string::npos) << listing;
    const std::string out = fresh("out");
    EXPECT_TRUE(host.component.makeUnZip(
        "{\"PathFileZip\":" + jsonText(fixtures + "marked_latin1.zip") +
        ",\"Path\":" + jsonText(out) + ",\"Entries\":[" + jsonText(listed) + "]}"))
        << lastError();
    EXPECT_EQ(archivetest::listing(out), "./caf\xe9.txt\n");
    EXPECT_EQ(readFile(out + "caf\xe9.txt"), "latin-1");
}

// An entry without a name has no file to go to: the call fails before anything is written,
// and the destination keeps its time (the entry's 1980 would otherwise fall on it). A
// destination that is a prefix gives no name either.
TEST_F(WorldNamesTest, AnEntryWithoutANameIsRefused) {
    for (const char* prefix : {"", "pre"}) {
        SCOPED_TRACE(prefix);
        const std::string out = fresh("out");
        ASSERT_EQ(run("touch -d @1600000000 " + quote(out)).status, 0);
        EXPECT_FALSE(unzip("empty_name.zip", out + prefix));
        EXPECT_EQ(lastError(), "fail to open out file");
        EXPECT_EQ(listing(out), "");
        EXPECT_EQ(modified(out), std::time_t{1600000000});
    }
}

TEST_F(WorldNamesTest, ExtractedFilesAndFoldersKeepTheEntriesTimes) {
    const std::string out = fresh("out");
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(unzip("dates.zip", out)) << lastError();
    // The extended timestamp holds the odd second the DOS fields cannot.
    EXPECT_EQ(modified(out + "stamped.txt"), std::time_t{1614834367});
    EXPECT_EQ(modified(out + "dos.txt"), localTime(2021, 3, 4, 5, 6, 6));
    EXPECT_EQ(modified(out + "dated/inner.txt"), localTime(2021, 3, 4, 5, 6, 6));
    // Dated after the file inside it was written.
    EXPECT_EQ(modified(out + "dated"), localTime(2010, 6, 7, 8, 9, 10));
    ASSERT_TRUE(unzip("impossible_date.zip", out)) << lastError();
    EXPECT_GE(modified(out + "nodate.txt"), before) << "no date, the time of extraction";
}

// The name a FAT archive's listing shows is the one "Entries" chooses and the file is written as.
TEST_F(WorldNamesTest, BackslashNamesAreListedChosenAndWrittenAlike) {
    const std::string archive = fixtures + "backslash_in_folder_fat.zip";
    std::string text;
    ASSERT_TRUE(host.component.listZip("{\"PathFileZip\":" + jsonText(archive) + "}", text))
        << lastError();
    EXPECT_NE(text.find("\"Name\":\"dir/a\\\\b.txt\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Name\":\"top/c.txt\""), std::string::npos) << text;
    const std::string out = fresh("out");
    ASSERT_TRUE(host.component.makeUnZip("{\"PathFileZip\":" + jsonText(archive) + ",\"Path\":" +
                                         jsonText(out) + ",\"Entries\":[\"dir/a\\\\b.txt\"]}"))
        << lastError();
    EXPECT_EQ(listing(out), "./dir\n./dir/a\\b.txt\n");
    EXPECT_EQ(readFile(out + "dir/a\\b.txt"), "ab");
}

// Archives dated only by other makers' fields, beside DOS fields in New York's local time:
// Info-ZIP's old Unix field as macOS writes it, and 7-Zip's NTFS field, for a folder too.
TEST_F(WorldNamesTest, ExtractedFilesKeepTheTimesOfOtherMakersFields) {
    const std::string out = fresh("out");
    ASSERT_TRUE(unzip("unix_field.zip", out)) << lastError();
    ASSERT_TRUE(unzip("seven_ntfs.zip", out)) << lastError();
    EXPECT_EQ(modified(out + "central.txt"), std::time_t{1614834367});
    EXPECT_EQ(modified(out + "local.txt"), std::time_t{1614834369});
    EXPECT_EQ(modified(out + "d/a.txt"), std::time_t{1625406307});
    EXPECT_EQ(modified(out + "d"), std::time_t{1625400001});

    // The same through the command-line host in a third zone, where no DOS field is near.
    const std::string cli = fresh("cli");
    const auto result = run("TZ=Asia/Tokyo " + testsupport::hostToolCommand() + " MakeUnZip " +
                            quote(unpackRequest(fixtures + "seven_ntfs.zip", cli)));
    EXPECT_NE(result.output.find("MakeUnZip: true"), std::string::npos) << result.output;
    EXPECT_EQ(modified(cli + "d/a.txt"), std::time_t{1625406307});
}

TEST_F(WorldNamesTest, ArchivesWithoutEntriesWriteNothing) {
    const std::string out = fresh("out");
    for (const char* fixture : {"empty_python.zip", "empty_comment.zip"}) {
        SCOPED_TRACE(fixture);
        EXPECT_TRUE(unzip(fixture, out + "missing/folders/")) << lastError();
        EXPECT_EQ(lastError(), "");
        EXPECT_FALSE(exists(out + "missing"));
    }
    ASSERT_TRUE(host.component.makeZip(packRequest(dir + "ours.zip", {})));
    EXPECT_TRUE(host.component.makeUnZip(unpackRequest(dir + "ours.zip", out + "missing/")))
        << lastError();
    EXPECT_FALSE(exists(out + "missing"));
    // Python agrees that ours holds nothing.
    const auto python =
        run("python3 -c \"import sys, zipfile; "
            "print(len(zipfile.ZipFile(sys.argv[1]).infolist()))\" " +
            quote(dir + "ours.zip"));
    EXPECT_EQ(python.output, "0\n");
}

TEST_F(WorldNamesTest, Zip64ArchiveBehindAStubExtractsLikeWithout) {
    const auto records =
        run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/read_end_records.py") +
            " " + quote(fixtures + "zip64.zip"));
    ASSERT_NE(records.output.find("zip64 yes"), std::string::npos) << records.output;
    for (const char* fixture : {"zip64.zip", "zip64_stub.zip"}) {
        SCOPED_TRACE(fixture);
        const std::string out = fresh("out");
        ASSERT_TRUE(unzip(fixture, out)) << lastError();
        EXPECT_EQ(listing(out), "./a.txt\n./d\n./d/b.txt\n");
        EXPECT_EQ(readFile(out + "a.txt"), "hello\n");
        EXPECT_EQ(readFile(out + "d/b.txt"), "inner\n");
    }

    // Python's ZIP64 archive whose entries defer sizes and offsets to their 64-bit fields, read
    // past minizip: behind the same stub they come out as without it.
    const auto wide =
        run("python3 " + quote(archivetest::sourceDir() + "/tests/archive/make_zip64.py") + " " +
            quote(dir + "wide"));
    ASSERT_EQ(wide.status, 0) << wide.output;
    const std::string stub = readFile(fixtures + "zip64_stub.zip").substr(0, 713);
    writeFile(dir + "wide_stub.zip", stub + readFile(dir + "wide/wide.zip"));
    const std::string plain = fresh("wide_plain");
    const std::string stubbed = fresh("wide_stubbed");
    ASSERT_TRUE(host.component.makeUnZip(unpackRequest(dir + "wide/wide.zip", plain)))
        << lastError();
    ASSERT_TRUE(host.component.makeUnZip(unpackRequest(dir + "wide_stub.zip", stubbed)))
        << lastError();
    EXPECT_NE(listing(plain), "");
    const auto compared = run("diff -r " + quote(plain) + " " + quote(stubbed));
    EXPECT_EQ(compared.status, 0) << compared.output;
}

// The same requests through the command-line host, as a script's process would make them.
TEST_F(WorldNamesTest, CommandLineHostGivesTheSameOutcomes) {
    struct Case {
        std::string request;
        const char* answer;
        const char* listed;
    };
    const std::string out = dir + "cli/";
    const Case cases[] = {
        {unpackRequest(fixtures + "windows_cp866.zip", out), "MakeUnZip: true",
         "./Отчёты\n./Отчёты/План.txt\n"},
        {unpackRequest(fixtures + "zip64_stub.zip", out), "MakeUnZip: true",
         "./a.txt\n./d\n./d/b.txt\n"},
        {unpackRequest(fixtures + "empty_python.zip", out + "none/"), "MakeUnZip: true", ""},
        {unpackRequest(fixtures + "climb_fat.zip", out), "MakeUnZip: false", ""},
        {withEncoding(fixtures + "cp1251.zip", out, "\"koi8\""), "MakeUnZip: false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        fresh("cli");
        const auto result = run(testsupport::hostToolCommand() + " MakeUnZip " + quote(c.request));
        EXPECT_NE(result.output.find(c.answer), std::string::npos) << result.output;
        EXPECT_EQ(listing(out), c.listed);
    }
    fresh("cli");
    const auto dated = run(testsupport::hostToolCommand() + " MakeUnZip " +
                           quote(unpackRequest(fixtures + "dates.zip", out)));
    EXPECT_NE(dated.output.find("MakeUnZip: true"), std::string::npos) << dated.output;
    EXPECT_EQ(modified(out + "stamped.txt"), std::time_t{1614834367});
}

// Our archives, read by the peers that refused or garbled them.
class OurArchivesTest : public FolderTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ::umask(022);
        files = {dir + "отчёт.txt", dir + "plain.txt", dir + "old.txt"};
        writeFile(files[0], "report\n");
        writeFile(files[1], archivetest::sampleBytes(100000));
        writeFile(files[2], "old\n");
        ::chmod(files[1].c_str(), 0750);
        setTime(files[0], 1614834367);  // an odd second
        setTime(files[1], 1700000000);
        setTime(files[2], 100000000);  // 1973: before DOS dates begin
        archive = dir + "ours.zip";
        ASSERT_TRUE(host.component.makeZip(packRequest(archive, files)))
            << host.component.lastError();
    }

    static void setTime(const std::string& path, std::time_t moment) {
        struct timespec times[2] = {{moment, 0}, {moment, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::vector<std::string> files;
    std::string archive;
    hostsim::Host host;
};

TEST_F(OurArchivesTest, PythonAndJavaAcceptEveryDate) {
    const auto python =
        run("python3 -c \"import datetime, sys, zipfile\n"
            "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
            "    print(i.filename, datetime.datetime(*i.date_time).isoformat(), i.create_system,"
            " oct(i.external_attr >> 16))\" " +
            quote(archive));
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_NE(python.output.find("отчёт.txt"), std::string::npos) << python.output;
    EXPECT_NE(python.output.find("plain.txt"), std::string::npos) << python.output;
    EXPECT_NE(python.output.find(" 3 0o100750"), std::string::npos) << python.output;
    EXPECT_NE(python.output.find("old.txt 1980-01-01T00:00:00 3 0o100644"), std::string::npos)
        << python.output;

    writeFile(
        dir + "Dates.java",
        "import java.util.zip.*;\n"
        "public class Dates {\n"
        "    public static void main(String[] args) throws Exception {\n"
        "        try (ZipFile zip = new ZipFile(args[0])) {\n"
        "            for (ZipEntry e : java.util.Collections.list(zip.entries())) {\n"
        "                System.out.println(e.getName() + \" \" + e.getTimeLocal() + \" \" +\n"
        "                    e.getLastModifiedTime().toMillis() / 1000);\n"
        "            }\n"
        "        }\n"
        "    }\n"
        "}\n");
    const auto java =
        run("cd " + quote(dir) +
            " && java -Dfile.encoding=UTF-8 -Dstdout.encoding=UTF-8 Dates.java " + quote(archive));
    ASSERT_EQ(java.status, 0) << java.output;
    // Java takes the extended timestamp for the last modified time.
    EXPECT_NE(java.output.find(" 1614834367\n"), std::string::npos) << java.output;
    EXPECT_NE(java.output.find("plain.txt "), std::string::npos) << java.output;
    EXPECT_NE(java.output.find(" 1700000000\n"), std::string::npos) << java.output;
}

TEST_F(OurArchivesTest, SevenZipAndUnzipReadThemWithoutComplaint) {
    const auto tested = run("7z t " + quote(archive));
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("Everything is Ok"), std::string::npos) << tested.output;
    EXPECT_EQ(tested.output.find("Warning"), std::string::npos) << tested.output;
    EXPECT_EQ(tested.output.find("Headers Error"), std::string::npos) << tested.output;
    const auto listed = run("LC_ALL=C.UTF-8 unzip -l " + quote(archive));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("отчёт.txt"), std::string::npos) << listed.output;
}

TEST_F(OurArchivesTest, TimesRoundTripThroughUsUnzipAndBsdtar) {
    const std::string ours = fresh("ours");
    ASSERT_TRUE(host.component.makeUnZip(unpackRequest(archive, ours)))
        << host.component.lastError();
    const std::string unzipped = fresh("unzipped");
    const auto unzip =
        run("cd " + quote(unzipped) + " && LC_ALL=C.UTF-8 unzip -q " + quote(archive));
    ASSERT_EQ(unzip.status, 0) << unzip.output;
    const std::string untarred = fresh("untarred");
    const auto bsdtar = run("cd " + quote(untarred) + " && bsdtar -xf " + quote(archive));
    ASSERT_EQ(bsdtar.status, 0) << bsdtar.output;
    for (const std::string& folder : {ours, unzipped, untarred}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(modified(folder + "отчёт.txt"), std::time_t{1614834367});
        EXPECT_EQ(modified(folder + "plain.txt"), std::time_t{1700000000});
        EXPECT_EQ(readFile(folder + "plain.txt"), readFile(files[1]));
    }
    // The timestamp keeps the date DOS cannot hold; modes are not restored by us.
    EXPECT_EQ(modified(ours + "old.txt"), std::time_t{100000000});
    struct stat status {};
    ASSERT_EQ(::stat((ours + "plain.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace
