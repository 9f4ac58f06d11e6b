// Entry names and dates as other systems write them: code pages, the Unicode Path and extended
// timestamp fields, the choice of a page for an archive, separators of FAT archives, the name
// policy after decoding, and DOS dates. Expected texts and field bytes come from Python (codecs,
// zlib.crc32, struct, calendar.timegm), written here as literals, and from archives that Info-ZIP
// zip and Python's zipfile make at test time.

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScratchFiles.h"
#include "names/ArchiveNames.h"
#include "names/DosTime.h"
#include "names/EntryNameEncoding.h"
#include "names/ZipExtraFields.h"

namespace {

using testsupport::quote;
using testsupport::run;

// "8e e2 e7" -> the bytes; Python's bytes.hex(' ') writes this form.
std::string hex(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    std::string pair;
    while (in >> pair) {
        out += static_cast<char>(std::stoi(pair, nullptr, 16));
    }
    return out;
}

std::string le(std::uint32_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// One extra-field record: id, size, data.
std::string field(std::uint16_t id, const std::string& data) {
    return le(id, 2) + le(static_cast<std::uint32_t>(data.size()), 2) + data;
}

std::string unicodePathField(std::uint32_t crc, const std::string& utf8, char version = 1) {
    return field(0x7075, std::string(1, version) + le(crc, 4) + utf8);
}

const char* pageName(NameEncoding page) {
    switch (page) {
        case NameEncoding::Auto:
            return "auto";
        case NameEncoding::Raw:
            return "raw";
        case NameEncoding::Cp866:
            return "cp866";
        case NameEncoding::Cp1251:
            return "cp1251";
        case NameEncoding::Koi8R:
            return "koi8-r";
        case NameEncoding::Cp437:
            return "cp437";
        case NameEncoding::Cp850:
            return "cp850";
        case NameEncoding::Cp1252:
            return "cp1252";
        case NameEncoding::Cp737:
            return "cp737";
        case NameEncoding::Cp1253:
            return "cp1253";
        case NameEncoding::Cp857:
            return "cp857";
        case NameEncoding::Cp1254:
            return "cp1254";
        case NameEncoding::Cp862:
            return "cp862";
        case NameEncoding::Cp1255:
            return "cp1255";
        case NameEncoding::Cp720:
            return "cp720";
        case NameEncoding::Cp1256:
            return "cp1256";
        case NameEncoding::Cp932:
            return "cp932";
        case NameEncoding::Cp936:
            return "cp936";
        case NameEncoding::Cp949:
            return "cp949";
        case NameEncoding::Cp950:
            return "cp950";
    }
    return "?";
}

// Bytes of names, from Python's str.encode.
const std::string kCp866Reports = hex("8e e2 e7 f1 e2 eb");                     // Отчёты
const std::string kCp1251Reports = hex("ce f2 f7 b8 f2 fb");                    // Отчёты
const std::string kCp437Resume = "R" + hex("82") + "sum" + hex("82") + ".doc";  // Résumé.doc
const std::string kCp866Sleep = hex("e1 ae ad") + ".txt";  // сон.txt, also valid UTF-8 (U+1BAD)
constexpr std::uint32_t kCp866ReportsCrc = 0x63528a4c;     // zlib.crc32(kCp866Reports)

TEST(EntryNameEncodingTest, EncodingNamesParse) {
    const std::pair<const char*, NameEncoding> valid[] = {
        {"auto", NameEncoding::Auto},    {"raw", NameEncoding::Raw},
        {"cp866", NameEncoding::Cp866},  {"cp1251", NameEncoding::Cp1251},
        {"koi8-r", NameEncoding::Koi8R}, {"cp437", NameEncoding::Cp437},
        {"cp850", NameEncoding::Cp850},  {"cp1252", NameEncoding::Cp1252},
        {"cp737", NameEncoding::Cp737},  {"cp1253", NameEncoding::Cp1253},
        {"cp857", NameEncoding::Cp857},  {"cp1254", NameEncoding::Cp1254},
        {"cp862", NameEncoding::Cp862},  {"cp1255", NameEncoding::Cp1255},
        {"cp720", NameEncoding::Cp720},  {"cp1256", NameEncoding::Cp1256},
        {"cp932", NameEncoding::Cp932},  {"cp936", NameEncoding::Cp936},
        {"gbk", NameEncoding::Cp936},    {"cp949", NameEncoding::Cp949},
        {"cp950", NameEncoding::Cp950},
    };
    for (const auto& [text, expected] : valid) {
        SCOPED_TRACE(text);
        NameEncoding out = expected == NameEncoding::Raw ? NameEncoding::Cp850 : NameEncoding::Raw;
        EXPECT_TRUE(parseNameEncoding(text, out));
        EXPECT_EQ(out, expected);
    }
    // Python's shift_jis, big5 and euc_kr are narrower tables than cp932, cp950 and cp949.
    for (const char* text : {"", "AUTO", "Cp866", "koi8r", "koi8_r", "utf-8", "cp866 ", "cp",
                             "CP936", "GBK", "cp9360", "cp93", "shift_jis", "big5", "euc-kr"}) {
        SCOPED_TRACE(text);
        NameEncoding out = NameEncoding::Koi8R;
        EXPECT_FALSE(parseNameEncoding(text, out));
        EXPECT_EQ(out, NameEncoding::Koi8R);
    }
}

TEST(EntryNameEncodingTest, CodePagesDecodeAsPythonsCodecs) {
    struct Case {
        NameEncoding page;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {NameEncoding::Cp866, kCp866Reports, u8"Отчёты"},
        {NameEncoding::Cp1251, kCp1251Reports, u8"Отчёты"},
        {NameEncoding::Cp1251, kCp866Reports, u8"Ћвзсвл"},
        {NameEncoding::Cp437, kCp866Reports, u8"ÄΓτ±Γδ"},
        {NameEncoding::Cp437, kCp437Resume, u8"Résumé.doc"},
        {NameEncoding::Cp866, kCp437Resume, u8"RВsumВ.doc"},
        {NameEncoding::Koi8R, hex("f0 d2 c9 d7 c5 d4"), u8"Привет"},
        {NameEncoding::Cp850, hex("a5") + "and" + hex("a3"), u8"Ñandú"},
        {NameEncoding::Cp1252, "Cr" + hex("e8") + "me br" + hex("fb") + "l" + hex("e9") + "e",
         u8"Crème brûlée"},
        {NameEncoding::Cp866, hex("b0 c5 ff"), u8"░┼\u00a0"},
        // Bytes the page leaves undefined.
        {NameEncoding::Cp1252, "a" + hex("81") + "b", u8"a\ufffdb"},
        {NameEncoding::Cp1251, hex("98"), u8"\ufffd"},
        {NameEncoding::Cp866, std::string("a\0\\/", 4), std::string("a\0\\/", 4)},
        // Names of each new page, from Python's str.encode.
        {NameEncoding::Cp737, hex("94 e0 ab a6 9a a8 98 ad e5 9c aa"), u8"Φωτογραφίες"},
        {NameEncoding::Cp1253, hex("d6 f9 f4 ef e3 f1 e1 f6 df e5 f2"), u8"Φωτογραφίες"},
        {NameEncoding::Cp857, hex("8d a7 81 9f 94 87"), u8"ığüşöç"},
        {NameEncoding::Cp1254, hex("fd f0 fc fe f6 e7"), u8"ığüşöç"},
        {NameEncoding::Cp862, hex("9a 8e 85 90 85 9a"), u8"תמונות"},
        {NameEncoding::Cp1255, hex("fa ee e5 f0 e5 fa"), u8"תמונות"},
        {NameEncoding::Cp720, hex("ad ed a9"), u8"صور"},
        {NameEncoding::Cp1256, hex("d5 e6 d1"), u8"صور"},
        {NameEncoding::Cp932, hex("8e ca 90 5e 2f c3 bd c4 2e 74 78 74"), u8"写真/ﾃｽﾄ.txt"},
        {NameEncoding::Cp936, hex("cd bc c6 ac 2f d5 d5 c6 ac 2e 6a 70 67"), u8"图片/照片.jpg"},
        {NameEncoding::Cp949, hex("bb e7 c1 f8"), u8"사진"},
        {NameEncoding::Cp950, hex("b7 d3 a4 f9"), u8"照片"},
        // Bad pairs take the lead byte alone; Python's bytes.decode(page, "replace").
        {NameEncoding::Cp932, hex("81"), u8"\ufffd"},
        {NameEncoding::Cp932, hex("61 81 2f"), u8"a\ufffd/"},
        {NameEncoding::Cp932, hex("85 40"), u8"\ufffd@"},
        {NameEncoding::Cp932, hex("81 ad 41"), u8"\ufffd\uff6dA"},
        {NameEncoding::Cp932, hex("a0 fd"), u8"\uf8f0\uf8f1"},
        {NameEncoding::Cp936, hex("80 ff"), u8"\ufffd\ufffd"},
        {NameEncoding::Cp936, hex("81 7f 81 40"), u8"\ufffd\x7f\u4e02"},
        {NameEncoding::Cp949, hex("c9 a1"), u8"\ufffd\ufffd"},
        {NameEncoding::Cp950, hex("a1 30"), u8"\ufffd0"},
        {NameEncoding::Cp950, hex("a4 40 f9"), u8"\u4e00\ufffd"},
        {NameEncoding::Raw, kCp866Reports, kCp866Reports},
        {NameEncoding::Auto, kCp866Reports, u8"Отчёты"},
        {NameEncoding::Auto, kCp437Resume, u8"Résumé.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pageName(c.page)) + " " + c.utf8);
        EXPECT_EQ(decodeCodePage(c.bytes, c.page), c.utf8);
    }
}

// Every upper-half byte of every page against Python's codecs, run now.
// The pages with the names of Python's codecs for them.
const std::pair<NameEncoding, const char*> kSingleBytePages[] = {
    {NameEncoding::Cp866, "cp866"},  {NameEncoding::Cp1251, "cp1251"},
    {NameEncoding::Koi8R, "koi8_r"}, {NameEncoding::Cp437, "cp437"},
    {NameEncoding::Cp850, "cp850"},  {NameEncoding::Cp1252, "cp1252"},
    {NameEncoding::Cp737, "cp737"},  {NameEncoding::Cp1253, "cp1253"},
    {NameEncoding::Cp857, "cp857"},  {NameEncoding::Cp1254, "cp1254"},
    {NameEncoding::Cp862, "cp862"},  {NameEncoding::Cp1255, "cp1255"},
    {NameEncoding::Cp720, "cp720"},  {NameEncoding::Cp1256, "cp1256"},
};
const std::pair<NameEncoding, const char*> kDoubleBytePages[] = {
    {NameEncoding::Cp932, "cp932"},
    {NameEncoding::Cp936, "cp936"},
    {NameEncoding::Cp949, "cp949"},
    {NameEncoding::Cp950, "cp950"},
};

// The lines Python prints running `program` with the codec's name as its argument.
std::vector<std::string> pythonLines(const char* program, const char* codec) {
    const auto python = run(std::string("python3 -c ") + quote(program) + " " + codec);
    EXPECT_EQ(python.status, 0) << python.output;
    std::vector<std::string> lines;
    std::istringstream in(python.output);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(EntryNameEncodingTest, WholeTablesMatchPythonsCodecs) {
    for (const auto& [page, codec] : kSingleBytePages) {
        SCOPED_TRACE(codec);
        const std::vector<std::string> lines = pythonLines(
            "import sys\n"
            "for b in range(128, 256):\n"
            "    t = bytes([b]).decode(sys.argv[1], 'replace')\n"
            "    print(t.encode('utf-8').hex(' '))\n",
            codec);
        int byte = 0x80;
        for (const std::string& line : lines) {
            ASSERT_LE(byte, 0xFF);
            EXPECT_EQ(decodeCodePage(std::string(1, static_cast<char>(byte)), page), hex(line))
                << "byte " << byte;
            ++byte;
        }
        EXPECT_EQ(byte, 0x100);
    }
}

std::size_t characters(const std::string& utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

// Every pair of bytes from a byte of 0x80 up, and each such byte alone at the end, against
// Python's codecs run now: what a name reads as, and what readPageCharacter tells of its front.
TEST(EntryNameEncodingTest, DoubleBytePagesMatchPythonsCodecs) {
    for (const auto& [page, codec] : kDoubleBytePages) {
        SCOPED_TRACE(codec);
        EXPECT_TRUE(isDoubleBytePage(page));
        const std::vector<std::string> lines = pythonLines(
            "import sys\n"
            "for lead in range(128, 256):\n"
            "    for trail in [*range(256), None]:\n"
            "        b = bytes([lead] if trail is None else [lead, trail])\n"
            "        print(b.decode(sys.argv[1], 'replace').encode('utf-8').hex(' '))\n",
            codec);
        int count = 0;
        for (; count < static_cast<int>(lines.size()); ++count) {
            const std::string& line = lines[static_cast<std::size_t>(count)];
            const int lead = 0x80 + count / 257;
            const int trail = count % 257;
            ASSERT_LE(lead, 0xFF);
            std::string bytes(1, static_cast<char>(lead));
            if (trail < 256) {
                bytes += static_cast<char>(trail);
            }
            const std::string expected = hex(line);
            const std::string decoded = decodeCodePage(bytes, page);
            EXPECT_EQ(decoded, expected) << "bytes " << lead << " " << trail;
            const PageCharacter front = readPageCharacter(bytes, page);
            const bool pair =
                characters(expected) == 1 && bytes.size() == 2 && expected != u8"\ufffd";
            EXPECT_EQ(front.length, pair ? 2u : 1u) << "bytes " << lead << " " << trail;
            EXPECT_EQ(front.defined, expected.compare(0, 3, u8"\ufffd") != 0)
                << "bytes " << lead << " " << trail;
            if (decoded != expected) {
                break;  // one table fault is enough to show
            }
        }
        EXPECT_EQ(count, 128 * 257);
    }
    for (const NameEncoding page : {NameEncoding::Cp866, NameEncoding::Cp1256, NameEncoding::Raw}) {
        SCOPED_TRACE(pageName(page));
        EXPECT_FALSE(isDoubleBytePage(page));
    }
}

std::string encoded(const std::string& utf8, NameEncoding page) {
    std::string out(utf8.size(), '\0');
    const std::size_t length =
        encodeCodePage(utf8, page, reinterpret_cast<unsigned char*>(out.data()));
    out.resize(length);
    return out;
}

// The characters each page reads, written back in the page, against Python's encoder run now:
// all of a single-byte page's; of a double-byte page's every 16th, and every one that Python
// writes as other bytes than the first that read as it. Then text that mixes ASCII and a page's
// letters, and what no page can write.
TEST(EntryNameEncodingTest, TextIsWrittenInAPageAsPythonsCodecsWriteIt) {
    std::vector<std::pair<NameEncoding, const char*>> pages(std::begin(kSingleBytePages),
                                                            std::end(kSingleBytePages));
    pages.insert(pages.end(), std::begin(kDoubleBytePages), std::end(kDoubleBytePages));
    for (const auto& [page, codec] : pages) {
        SCOPED_TRACE(codec);
        const std::vector<std::string> lines = pythonLines(
            "import sys\n"
            "seen = set()\n"
            "for lead in range(128, 256):\n"
            "    for trail in [None, *range(256)]:\n"
            "        b = bytes([lead] if trail is None else [lead, trail])\n"
            "        try:\n"
            "            c = b.decode(sys.argv[1])\n"
            "        except UnicodeDecodeError:\n"
            "            continue\n"
            "        if len(c) != 1 or c in seen:\n"
            "            continue\n"
            "        seen.add(c)\n"
            "        e = c.encode(sys.argv[1])\n"
            "        if len(b) == 1 or len(seen) % 16 == 0 or e != b:\n"
            "            print(c.encode('utf-8').hex(' '), '|', e.hex(' '))\n",
            codec);
        for (const std::string& line : lines) {
            const std::size_t bar = line.find(" | ");
            ASSERT_NE(bar, std::string::npos) << line;
            const std::string utf8 = hex(line.substr(0, bar));
            ASSERT_EQ(encoded(utf8, page), hex(line.substr(bar + 3))) << utf8;
        }
        EXPECT_GT(lines.size(), 60u);
    }
    EXPECT_EQ(encoded(u8"Пароль-2026", NameEncoding::Cp866), hex("8f a0 e0 ae ab ec") + "-2026");
    EXPECT_EQ(encoded(u8"Пароль-2026", NameEncoding::Cp1251), hex("cf e0 f0 ee eb fc") + "-2026");
    EXPECT_EQ(encoded(u8"十", NameEncoding::Cp950), hex("a4 51"));  // not A2CC, which reads alike
    const struct {
        std::string utf8;
        NameEncoding page;
    } unwritable[] = {
        {u8"Пароль", NameEncoding::Cp437},          // no Cyrillic in the page
        {u8"pass\U0001F511", NameEncoding::Cp932},  // beyond the Basic Multilingual Plane
        {u8"pa\ufffd", NameEncoding::Cp1251},       // what reads an undefined byte
        {"pa\xd0", NameEncoding::Cp866},            // cut short
        {"pa\xc0\xaf", NameEncoding::Cp866},        // overlong
        {"", NameEncoding::Cp866},
        {"pass", NameEncoding::Raw},
    };
    for (const auto& row : unwritable) {
        EXPECT_EQ(encoded(row.utf8, row.page), "") << row.utf8;
    }
}

TEST(EntryNameEncodingTest, Utf8IsCheckedStrictly) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {u8"Отчёт.txt", true},
        {kCp866Sleep, true},
        {hex("f0 9f 98 80"), true},
        {hex("f4 8f bf bf"), true},
        {kCp866Reports, false},
        {hex("c0 af"), false},        // overlong "/"
        {hex("e0 80 af"), false},     // overlong "/"
        {hex("ed a0 80"), false},     // surrogate
        {hex("f4 90 80 80"), false},  // past U+10FFFF
        {hex("d0"), false},           // cut short
        {hex("e1 ae"), false},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(isUtf8(bytes), expected);
    }
}

TEST(EntryNameEncodingTest, AutoChoosesOnePageForTheArchive) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        NameEncoding expected;
    };
    const Case cases[] = {
        {"CP866 name", {kCp866Reports + ".txt"}, NameEncoding::Cp866},
        {"CP866 lower case and digits", {hex("ae e2 e7 f1 e2") + " 2020.txt"}, NameEncoding::Cp866},
        {"CP866 with a folder and the numero sign",
         {kCp866Reports + "/" + hex("fc") + "5.txt", "readme.txt"},
         NameEncoding::Cp866},
        // In CP866 0xCE is a box-drawing character.
        {"CP1251 name", {kCp1251Reports + ".doc"}, NameEncoding::Cp1251},
        {"CP1251 with guillemets",
         {hex("ce f2 f7 b8 f2 20 ab") + "2020" + hex("bb") + ".doc"},
         NameEncoding::Cp1251},
        // Letters in CP866 too, but Cyrillic inside a Latin word; CP1251's ‚ is no common mark.
        {"CP437 Résumé", {kCp437Resume}, NameEncoding::Cp437},
        // CP1251 reads "K”ln": marks only, no letter from the upper half.
        {"CP437 Köln", {"K" + hex("94") + "ln.txt"}, NameEncoding::Cp437},
        // CP1251 reads "voil…": marks only, no letter from the upper half.
        {"CP437 voilà", {"voil" + hex("85") + ".txt"}, NameEncoding::Cp437},
        // An apostrophe inside a word is no reason to doubt the page.
        {"CP1251 with an apostrophe",
         {hex("c4 92 c0 f0 f2 e0 ed fc ff ed") + ".txt"},
         NameEncoding::Cp1251},
        {"one CP437 name among CP866 ones", {kCp866Reports, kCp437Resume}, NameEncoding::Cp437},
        {"UTF-8 names are passed over", {u8"Ünïcode.txt", kCp1251Reports}, NameEncoding::Cp1251},
        {"nothing needs a page", {"a.txt", u8"Отчёт.txt"}, NameEncoding::Cp437},
        {"no names", {}, NameEncoding::Cp437},
        {"a control character reads in no page", {kCp866Reports + "\x01"}, NameEncoding::Cp437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(pageName(chooseCodePage(c.names)), pageName(c.expected));
    }
}

// Auto by evidence: each row's bytes are its text in Python's codec of the page named.
TEST(EntryNameEncodingTest, AutoWeighsEveryCandidatePage) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        NameEncoding expected;
    };
    const Case cases[] = {
        // Read as confident Cyrillic by a first fit: CP866 and CP1251 put letters there too.
        {"Greek CP737 Φωτογραφίες.jpg",
         {hex("94 e0 ab a6 9a a8 98 ad e5 9c aa") + ".jpg"},
         NameEncoding::Cp737},
        {"Greek CP1253 Έγγραφα", {hex("b8 e3 e3 f1 e1 f6 e1")}, NameEncoding::Cp1253},
        {"GBK 文件.txt", {hex("ce c4 bc fe") + ".txt"}, NameEncoding::Cp936},
        {"Shift-JIS 写真.jpg", {hex("8e ca 90 5e") + ".jpg"}, NameEncoding::Cp932},
        {"Korean 사진.jpg", {hex("bb e7 c1 f8") + ".jpg"}, NameEncoding::Cp949},
        {"Turkish CP857 Görüntüler",
         {"G" + hex("94") + "r" + hex("81") + "nt" + hex("81") + "ler"},
         NameEncoding::Cp857},
        {"Turkish CP1254 Çalışma.txt",
         {hex("c7") + "al" + hex("fd fe") + "ma.txt"},
         NameEncoding::Cp1254},
        // Special letters only, which CP866 read as "НзБЯФЗ": too little for CP857 to win.
        {"Turkish CP857 ığüşöç.txt", {hex("8d a7 81 9f 94 87") + ".txt"}, NameEncoding::Cp437},
        // CP1251 letters that CP866 also reads as letters ("фюуютюЁ").
        {"CP1251 договор.txt", {hex("e4 ee e3 ee e2 ee f0") + ".txt"}, NameEncoding::Cp1251},
        // Also two Big5 characters; the Cyrillic pages' prior keeps it.
        {"CP1251 Счёт.txt", {hex("d1 f7 b8 f2") + ".txt"}, NameEncoding::Cp1251},
        // Western names in the pages auto does not weigh read as CP437, as before.
        {"CP1252 Café.txt", {"Caf" + hex("e9") + ".txt"}, NameEncoding::Cp437},
        {"CP850 Größe Übersicht.txt",
         {"Gr" + hex("94 e1") + "e " + hex("9a") + "bersicht.txt"},
         NameEncoding::Cp437},
        // Too little to tell "рс" (CP866), "аб" (CP1251), "אב" (CP1255) and "àá" (CP1254)
        // apart: no page wins by the margin.
        {"two upper bytes", {hex("e0 e1") + ".txt"}, NameEncoding::Cp437},
        // The other languages Windows writes in the Cyrillic pages, with the letters Russian
        // lacks: CP437 reads "╟Γ│≥/»µαΩ │ ┤αφεΩ.txt".
        {"Ukrainian CP1251 Звіт/Їжак і ґанок.txt",
         {hex("c7 e2 b3 f2 2f"),
          hex("c7 e2 b3 f2 2f af e6 e0 ea 20 b3 20 b4 e0 ed ee ea") + ".txt"},
         NameEncoding::Cp1251},
        {"Serbian CP1251 Љубав.jpg", {hex("8a f3 e1 e0 e2") + ".jpg"}, NameEncoding::Cp1251},
        {"Belarusian CP866 Ўвага.txt", {hex("f6 a2 a0 a3 a0") + ".txt"}, NameEncoding::Cp866},
        // Valid UTF-8 too, where it reads "ѧϰ.txt": a Cyrillic letter beside a Greek one.
        {"GBK 学习.txt", {hex("d1 a7 cf b0") + ".txt"}, NameEncoding::Cp936},
        // Half-width katakana, CP932's single bytes A1-DF, where Big5 reads "黃債", GBK "芜汞"
        // and CP1251 "ОЯ№ЇД". One common word beats two frequent Big5 characters; a word that
        // is none, as close as "憔毅", is no clear call.
        {"Shift-JIS ｶﾀｶﾅ.txt", {hex("b6 c0 b6 c5") + ".txt"}, NameEncoding::Cp932},
        {"Shift-JIS ｼｬｼﾝ.txt", {hex("bc ac bc dd") + ".txt"}, NameEncoding::Cp437},
        {"Shift-JIS ﾃｽﾄ.txt", {hex("c3 bd c4") + ".txt"}, NameEncoding::Cp932},
        {"Shift-JIS ﾎﾟｹｯﾄ.csv", {hex("ce df b9 af c4") + ".csv"}, NameEncoding::Cp932},
        {"Shift-JIS ｼﾝｷﾌｫﾙﾀﾞ/ﾃﾞｰﾀ.txt",
         {hex("bc dd b7 cc ab d9 c0 de 2f"),
          hex("bc dd b7 cc ab d9 c0 de 2f c3 de b0 c0") + ".txt"},
         NameEncoding::Cp932},
        // CP1251's capitals are half-width kana in CP932 too ("ﾎﾒﾗﾅﾒ.TXT"), which seldom
        // follow one another so.
        {"CP1251 ОТЧЕТ.TXT", {hex("ce d2 d7 c5 d2") + ".TXT"}, NameEncoding::Cp1251},
        {"CP1251 ПРИКАЗ.DOC", {hex("cf d0 c8 ca c0 c7") + ".DOC"}, NameEncoding::Cp1251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(pageName(chooseCodePage(c.names)), pageName(c.expected));
    }
}

constexpr std::uint16_t kFat = 0 << 8 | 20;
constexpr std::uint16_t kUnix = 3 << 8 | 30;
constexpr std::uint16_t kNtfs = 11 << 8 | 20;
constexpr std::uint16_t kVfat = 14 << 8 | 20;
constexpr std::uint16_t kUtf8 = 1 << 11;

struct NameCase {
    const char* what;
    std::string bytes;
    std::uint16_t flags;
    std::uint16_t versionMadeBy;
    std::string extra;
    NameEncoding page;
    std::string expected;
};

TEST(EntryNameEncodingTest, NamesDecodeInTheirOrder) {
    const std::string timestamp = field(0x5455, hex("01 bf 6a 40 60"));
    const NameCase cases[] = {
        {"bit 11: UTF-8 as stored", u8"Отчёт.txt", kUtf8, kFat, "", NameEncoding::Cp866,
         u8"Отчёт.txt"},
        {"bit 11 wins over the field", u8"a.txt", kUtf8, kUnix,
         unicodePathField(0xe8b7be43, "b.txt"), NameEncoding::Auto, "a.txt"},
        {"CP866 with a matching Unicode Path", kCp866Reports, 0, kFat,
         timestamp + unicodePathField(kCp866ReportsCrc, u8"Отчёты"), NameEncoding::Cp437,
         u8"Отчёты"},
        {"CP866 with a mismatching Unicode Path", kCp866Reports, 0, kFat,
         unicodePathField(kCp866ReportsCrc ^ 1, u8"Другое"), NameEncoding::Cp866, u8"Отчёты"},
        {"Unicode Path of version 2", kCp866Reports, 0, kFat,
         unicodePathField(kCp866ReportsCrc, u8"Другое", 2), NameEncoding::Cp866, u8"Отчёты"},
        {"Unicode Path that is not UTF-8", kCp866Reports, 0, kFat,
         unicodePathField(kCp866ReportsCrc, kCp1251Reports), NameEncoding::Cp866, u8"Отчёты"},
        {"Unicode Path cut short", kCp866Reports, 0, kFat,
         unicodePathField(kCp866ReportsCrc, u8"Другое").substr(0, 12), NameEncoding::Cp866,
         u8"Отчёты"},
        // A page reads every name it is given; whether an archive's names are read as UTF-8
        // is the archive's to say (ArchiveNames). Auto given one name is an archive of it.
        {"valid UTF-8 without the flag, auto", u8"Отчёт.txt", 0, kUnix, "", NameEncoding::Auto,
         u8"Отчёт.txt"},
        {"valid UTF-8 without the flag, a page", u8"Отчёт.txt", 0, kUnix, "", NameEncoding::Cp866,
         u8"╨Ю╤В╤З╤С╤В.txt"},
        {"CP866 сон happens to be UTF-8, auto", kCp866Sleep, 0, kFat, "", NameEncoding::Auto,
         kCp866Sleep},
        {"CP866 сон happens to be UTF-8, CP866", kCp866Sleep, 0, kFat, "", NameEncoding::Cp866,
         u8"сон.txt"},
        {"auto, one name", kCp1251Reports, 0, kNtfs, "", NameEncoding::Auto, u8"Отчёты"},
        {"a named page over auto's", kCp1251Reports, 0, kNtfs, "", NameEncoding::Koi8R, u8"нРВ╦РШ"},
        {"raw: bytes as stored", kCp866Reports, 0, kUnix, unicodePathField(kCp866ReportsCrc, "x"),
         NameEncoding::Raw, kCp866Reports},
        // Separators
        {"FAT: backslash separates", kCp866Reports + "\\a.txt", 0, kFat, "", NameEncoding::Cp866,
         u8"Отчёты/a.txt"},
        {"NTFS: backslash separates", "a\\b\\c", 0, kNtfs, "", NameEncoding::Auto, "a/b/c"},
        {"VFAT: backslash separates", "a\\b", 0, kVfat, "", NameEncoding::Auto, "a/b"},
        {"Unix: backslash is a character", "a\\b", 0, kUnix, "", NameEncoding::Auto, "a\\b"},
        {"FAT and UTF-8 flag", u8"Отчёт\\a", kUtf8, kFat, "", NameEncoding::Auto, u8"Отчёт/a"},
        {"FAT: the Unicode Path is converted", "a", 0, kFat, unicodePathField(0xe8b7be43, "x\\y"),
         NameEncoding::Auto, "x/y"},
        {"FAT, raw", "a\\b", 0, kFat, "", NameEncoding::Raw, "a/b"},
        // As in unzip and bsdtar, a name that already holds "/" keeps its "\": the author's
        // tool wrote "/" as the separator, so "\" is part of a name there.
        {"FAT: a backslash behind a folder is a character", "dir/a\\b.txt", 0, kFat, "",
         NameEncoding::Auto, "dir/a\\b.txt"},
        {"NTFS: a folder of a backslash name", "a\\b/c", 0, kNtfs, "", NameEncoding::Auto,
         "a\\b/c"},
        {"VFAT, raw, with a folder", "d/a\\b", 0, kVfat, "", NameEncoding::Raw, "d/a\\b"},
        {"FAT, UTF-8 flag, with a folder", u8"Отчёт/a\\b", kUtf8, kFat, "", NameEncoding::Auto,
         u8"Отчёт/a\\b"},
        {"FAT: the Unicode Path's own \"/\" decides", "a", 0, kFat,
         unicodePathField(0xe8b7be43, "x/y\\z"), NameEncoding::Auto, "x/y\\z"},
        // Shift-JIS 表 is 95 5C (Python's str.encode("shift_jis")): its second byte is "\". Read
        // in a single-byte page it splits the name unless a "/" stands in the name.
        {"Shift-JIS bytes inside a folder", "dir/" + hex("95 5c") + ".txt", 0, kFat, "",
         NameEncoding::Cp866, u8"dir/Х\\.txt"},
        {"Shift-JIS bytes without a folder", hex("95 5c") + ".txt", 0, kFat, "",
         NameEncoding::Cp866, u8"Х/.txt"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredName name{c.bytes, c.flags, c.versionMadeBy, c.extra};
        EXPECT_EQ(entryName(name, c.page), c.expected);
    }
}

// One reading for all of an archive's names that neither bit 11 nor a valid Unicode Path field
// gives: UTF-8 when every one of them is UTF-8, else the one page (named, or auto's).
TEST(ArchiveNamesTest, AnArchiveHasOneReading) {
    const std::string field = unicodePathField(kCp866ReportsCrc, u8"Отчёты");
    const StoredName reports{kCp866Reports, 0, kFat, ""};
    const StoredName sleep{kCp866Sleep, 0, kFat, ""};
    const StoredName utf8{u8"Привет.txt", 0, kUnix, ""};
    const StoredName marked{u8"Привет.txt", kUtf8, kFat, ""};
    const StoredName fielded{kCp866Reports, 0, kFat, field};
    struct Case {
        const char* what;
        NameEncoding page;
        std::vector<StoredName> names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"auto: сон beside a CP866 name",
         NameEncoding::Auto,
         {sleep, reports},
         {u8"сон.txt", u8"Отчёты"}},
        {"a page: сон beside a CP866 name",
         NameEncoding::Cp866,
         {reports, sleep},
         {u8"Отчёты", u8"сон.txt"}},
        {"auto: сон alone is UTF-8", NameEncoding::Auto, {sleep}, {kCp866Sleep}},
        {"a page: сон alone is UTF-8", NameEncoding::Cp866, {sleep}, {kCp866Sleep}},
        {"a page: UTF-8 names stay",
         NameEncoding::Cp936,
         {utf8, sleep},
         {u8"Привет.txt", kCp866Sleep}},
        // Nothing in the header tells UTF-8 without the flag from a page's bytes.
        {"auto: a UTF-8 name beside a CP866 name",
         NameEncoding::Auto,
         {utf8, reports},
         {u8"╨Я╤А╨╕╨▓╨╡╤В.txt", u8"Отчёты"}},
        // A marked name and one with a valid field have their own UTF-8, and leave the
        // archive's names as UTF-8 as they are.
        {"auto: marked and field names beside a CP866 name",
         NameEncoding::Auto,
         {marked, fielded, reports},
         {u8"Привет.txt", u8"Отчёты", u8"Отчёты"}},
        {"a page: marked and field names beside a UTF-8 name",
         NameEncoding::Cp1251,
         {marked, fielded, sleep},
         {u8"Привет.txt", u8"Отчёты", kCp866Sleep}},
        {"raw", NameEncoding::Raw, {reports, sleep}, {kCp866Reports, kCp866Sleep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveNames names(c.page);
        // Every page but raw's reads the names of the whole archive first.
        EXPECT_EQ(names.needsSurvey(), c.page != NameEncoding::Raw);
        for (const StoredName& name : c.names) {
            if (names.needsSurvey()) {
                names.survey(name);
            }
        }
        std::vector<std::string> decoded;
        for (const StoredName& name : c.names) {
            decoded.push_back(names.decode(name));
        }
        EXPECT_EQ(decoded, c.expected);
        EXPECT_FALSE(names.needsSurvey());
    }
}

TEST(EntryNameEncodingTest, OnlyNamesWithoutUtf8FormNeedAPage) {
    const std::pair<StoredName, bool> cases[] = {
        {{kCp866Reports, 0, kFat, ""}, true},
        {{kCp866Reports, kUtf8, kFat, ""}, false},
        {{kCp866Sleep, 0, kFat, ""}, false},
        {{"a.txt", 0, kUnix, ""}, false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(std::string(name.bytes));
        EXPECT_EQ(needsCodePage(name), expected);
    }
    const std::string valid = unicodePathField(kCp866ReportsCrc, u8"Отчёты");
    EXPECT_FALSE(needsCodePage({kCp866Reports, 0, kFat, valid}));
    const std::string mismatching = unicodePathField(kCp866ReportsCrc + 1, u8"Отчёты");
    EXPECT_TRUE(needsCodePage({kCp866Reports, 0, kFat, mismatching}));
}

// The policy judges the name after decoding and separator conversion.
TEST(EntryNameEncodingTest, NamesThatLeaveTheDestinationAfterDecoding) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint16_t versionMadeBy;
        std::string extra;
        NameFault expected;
    };
    const std::string climbing = unicodePathField(0x8dfb3152, "../evil");  // crc32(b"evil")
    const std::string absolute = unicodePathField(0x8dfb3152, "/etc/evil");
    const Case cases[] = {
        {"FAT ..\\x", "..\\x", kFat, "", NameFault::ParentPart},
        {"Unix ..\\x is one name", "..\\x", kUnix, "", NameFault::None},
        {"FAT a\\..\\..\\b", "a\\..\\..\\b", kFat, "", NameFault::ParentPart},
        {"FAT C:\\x", "C:\\x", kFat, "", NameFault::DriveLetter},
        {"NTFS d:\\", "d:\\", kNtfs, "", NameFault::DriveLetter},
        {"Unix C:\\x is one name", "C:\\x", kUnix, "", NameFault::None},
        {"FAT \\x", "\\x", kFat, "", NameFault::Absolute},
        {"Unicode Path climbs", "evil", kUnix, climbing, NameFault::ParentPart},
        {"Unicode Path is absolute", "evil", kUnix, absolute, NameFault::Absolute},
        {"CP866 folder", kCp866Reports + "\\a", kFat, "", NameFault::None},
        // Behind a "/" the "\" stays a character: one harmless name "..\x" inside "dir".
        {"FAT dir/..\\x", "dir/..\\x", kFat, "", NameFault::None},
        {"FAT ../x\\y still climbs", "../x\\y", kFat, "", NameFault::ParentPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredName name{c.bytes, 0, c.versionMadeBy, c.extra};
        EXPECT_EQ(checkEntryName(entryName(name, NameEncoding::Auto)), c.expected);
    }
}

TEST(EntryNameEncodingTest, NamePolicyOnDecodedNames) {
    const std::pair<std::string, NameFault> cases[] = {
        {"a/b.txt", NameFault::None},
        {"...", NameFault::None},
        {"a..b/..c", NameFault::None},
        {"C:x", NameFault::None},
        {"1:/x", NameFault::None},
        {"ab:/x", NameFault::None},
        {u8"Отчёты/a", NameFault::None},
        {".hidden", NameFault::None},
        {"a/.b", NameFault::None},
        {"./x", NameFault::None},
        {"a/./b", NameFault::None},
        {"./", NameFault::None},
        {"a/./", NameFault::None},
        // No file has these names: the destination itself, the folder the last part is in.
        {"", NameFault::Empty},
        {".", NameFault::FolderItself},
        {"a/.", NameFault::FolderItself},
        {"./.", NameFault::FolderItself},
        {"/", NameFault::Absolute},
        {"/a", NameFault::Absolute},
        {"c:", NameFault::DriveLetter},
        {"Z:/a", NameFault::DriveLetter},
        {"z:/deep/x", NameFault::DriveLetter},
        {"D:/", NameFault::DriveLetter},
        {"..", NameFault::ParentPart},
        {"a/..", NameFault::ParentPart},
        {"../a", NameFault::ParentPart},
        {"a/../b", NameFault::ParentPart},
        {std::string("a\0b", 3), NameFault::ZeroByte},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(checkEntryName(name), expected);
    }
}

TEST(ZipExtraFieldsTest, WalkerFindsFieldsAndStopsAtDamage) {
    struct Case {
        const char* what;
        std::string block;
        std::uint16_t id;
        std::optional<std::string> expected;
    };
    const std::string a = field(0x000a, "abc");
    const std::string ut = field(0x5455, hex("01 00 00 00 00"));
    const Case cases[] = {
        {"first field", ut + a, 0x5455, hex("01 00 00 00 00")},
        {"second field", ut + a, 0x000a, "abc"},
        {"the first of two", field(0x000a, "x") + a, 0x000a, "x"},
        {"empty field", field(0x000a, "") + ut, 0x000a, ""},
        {"absent", ut, 0x000a, std::nullopt},
        {"empty block", "", 0x5455, std::nullopt},
        {"head cut short", ut + hex("0a 00 03"), 0x000a, std::nullopt},
        {"size past the end", ut + a.substr(0, 6), 0x000a, std::nullopt},
        {"behind a damaged record", field(0x0001, "xx").substr(0, 5) + a, 0x000a, std::nullopt},
        {"size past the end by one", le(0x000a, 2) + le(4, 2) + "abc", 0x000a, std::nullopt},
        {"trailing bytes behind a whole field", a + "\x01", 0x000a, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = zipextra::findField(c.block, c.id);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(std::string(*found), *c.expected);
            // The view lies inside the block.
            EXPECT_GE(found->data(), c.block.data());
            EXPECT_LE(found->data() + found->size(), c.block.data() + c.block.size());
        }
    }
}

TEST(ZipExtraFieldsTest, ExtendedTimestampModificationTime) {
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {hex("01 bf 6a 40 60"), 1614834367},  // local or central, mtime only
        {hex("03 bf 6a 40 60"), 1614834367},  // central form of Info-ZIP
        {hex("07 bf 6a 40 60 00 00 00 00 01 00 00 00"), 1614834367},  // local, three times
        {hex("01 ff ff ff ff"), 0xFFFFFFFFu},                         // unsigned: up to 2106
        {hex("06 bf 6a 40 60"), std::nullopt},  // no modification time announced
        {hex("01 bf 6a 40"), std::nullopt},     // cut short
        {"", std::nullopt},
    };
    for (const auto& [data, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(data));
        EXPECT_EQ(zipextra::modificationTime(data), expected);
    }
}

TEST(ZipExtraFieldsTest, ExtendedTimestampFieldBytes) {
    // struct.pack("<HHBI", 0x5455, 5, 1, t)
    EXPECT_EQ(zipextra::extendedTimestampField(1614834367), hex("55 54 05 00 01 bf 6a 40 60"));
    EXPECT_EQ(zipextra::extendedTimestampField(0), hex("55 54 05 00 01 00 00 00 00"));
    EXPECT_EQ(zipextra::extendedTimestampField(0xFFFFFFFFll), hex("55 54 05 00 01 ff ff ff ff"));
    EXPECT_EQ(zipextra::extendedTimestampField(-1), "");
    EXPECT_EQ(zipextra::extendedTimestampField(0x100000000ll), "");
    // struct.pack("<HHBII", 0x5455, 9, 3, mtime, atime): the local form, as Info-ZIP's zip writes
    // it; without an access time in range, the central form.
    EXPECT_EQ(zipextra::localExtendedTimestampField(1614834367, 1614834400),
              hex("55 54 09 00 03 bf 6a 40 60 e0 6a 40 60"));
    EXPECT_EQ(zipextra::localExtendedTimestampField(1614834367, -1),
              hex("55 54 05 00 01 bf 6a 40 60"));
    EXPECT_EQ(zipextra::localExtendedTimestampField(-1, 1614834400), "");
    // What is written is read back through the walker.
    const std::string block = field(0x000a, "zz") + zipextra::extendedTimestampField(1234567890);
    EXPECT_EQ(entryModificationTime({}, block), std::time_t{1234567890});
}

// Sets the process's time zone and puts the old one back when it goes.
class ZoneGuard {
  public:
    ZoneGuard() {
        const char* old = std::getenv("TZ");
        hadZone_ = old != nullptr;
        oldZone_ = hadZone_ ? old : "";
        use("UTC0");
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;
    ~ZoneGuard() {
        if (hadZone_) {
            ::setenv("TZ", oldZone_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    static void use(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

  private:
    bool hadZone_ = false;
    std::string oldZone_;
};

// Each test starts in UTC.
class TimeZoneTest : public ::testing::Test {
  protected:
    static void useZone(const char* zone) { ZoneGuard::use(zone); }

  private:
    ZoneGuard zone_;
};

DosDateTime dos(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return {static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day),
            static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2)};
}

// Expected moments: calendar.timegm.
TEST_F(TimeZoneTest, DosDatesAtTheEdges) {
    struct Case {
        const char* what;
        DosDateTime fields;
        std::optional<std::time_t> expected;
    };
    const Case cases[] = {
        {"first DOS date", dos(1980, 1, 1), 315532800},
        {"last DOS date", dos(2107, 12, 31, 23, 59, 58), 4354819198},
        {"Feb 29 of a leap year", dos(1980, 2, 29, 12), 320673600},
        {"Feb 29 of 2000", dos(2000, 2, 29), 951782400},
        {"an ordinary moment", dos(2021, 3, 4, 5, 6, 6), 1614834366},
        {"day 0 (what packers write for no date)", {0x0020, 0}, std::nullopt},
        {"all zero", {0, 0}, std::nullopt},
        {"month 0", dos(2000, 0, 1), std::nullopt},
        {"month 13", dos(2000, 13, 1), std::nullopt},
        {"Feb 29 of a common year", dos(1981, 2, 29), std::nullopt},
        {"Feb 29 of 2100", dos(2100, 2, 29), std::nullopt},
        {"Apr 31", dos(2021, 4, 31), std::nullopt},
        {"hour 24", dos(2021, 1, 1, 24), std::nullopt},
        {"minute 60", dos(2021, 1, 1, 0, 60), std::nullopt},
        {"60 seconds", dos(2021, 1, 1, 0, 0, 60), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dosToTime(c.fields), c.expected);
    }
}

TEST_F(TimeZoneTest, MomentsToDosFields) {
    struct Case {
        const char* what;
        std::time_t moment;
        DosDateTime expected;
    };
    const Case cases[] = {
        {"first DOS moment", 315532800, dos(1980, 1, 1)},
        {"an odd second rounds down", 1614834367, dos(2021, 3, 4, 5, 6, 6)},
        {"before 1980", 315532799, dos(1980, 1, 1)},
        {"1970", 0, dos(1980, 1, 1)},
        {"before 1970", -86400, dos(1980, 1, 1)},
        {"last DOS moment", 4354819199, dos(2107, 12, 31, 23, 59, 58)},
        {"after 2107", 4354819200, dos(2107, 12, 31, 23, 59, 58)},
        {"beyond what a tm holds", std::time_t{1} << 62, dos(2107, 12, 31, 23, 59, 58)},
        {"far before", -(std::time_t{1} << 62), dos(1980, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DosDateTime got = timeToDos(c.moment);
        EXPECT_EQ(got.date, c.expected.date);
        EXPECT_EQ(got.time, c.expected.time);
    }
}

TEST_F(TimeZoneTest, DosFieldsAreLocalTime) {
    // New York: five hours behind UTC in winter, four in summer.
    useZone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(dosToTime(dos(2021, 1, 15, 7)), std::time_t{1610712000});  // 12:00 UTC
    EXPECT_EQ(dosToTime(dos(2021, 7, 1, 8)), std::time_t{1625140800});   // 12:00 UTC
    const DosDateTime winter = timeToDos(1610712000);
    EXPECT_EQ(winter.date, dos(2021, 1, 15).date);
    EXPECT_EQ(winter.time, dos(2021, 1, 15, 7).time);
    const DosDateTime summer = timeToDos(1625140800);
    EXPECT_EQ(summer.time, dos(2021, 7, 1, 8).time);
    // 1980-01-01 00:00 in New York is already 1980 in UTC but still the first DOS date here.
    EXPECT_EQ(timeToDos(315532800).date, dos(1980, 1, 1).date);
    EXPECT_EQ(timeToDos(315532800 + 5 * 3600).time, 0);
}

TEST_F(TimeZoneTest, TimestampFieldWinsOverDosFields) {
    const DosDateTime fields = dos(2021, 3, 4, 5, 6, 6);
    const std::string ut = field(0x5455, hex("01 00 5e d0 b2"));  // 3000000000, past 2038
    EXPECT_EQ(entryModificationTime(fields, ut), std::time_t{3000000000});
    EXPECT_EQ(entryModificationTime(fields, ""), std::time_t{1614834366});
    // A field without the modification time, or a damaged one, leaves the DOS fields.
    EXPECT_EQ(entryModificationTime(fields, field(0x5455, hex("02 00 5e d0 b2"))),
              std::time_t{1614834366});
    EXPECT_EQ(entryModificationTime(fields, ut.substr(0, 8)), std::time_t{1614834366});
    EXPECT_EQ(entryModificationTime({0x0020, 0}, ""), std::nullopt);
    EXPECT_EQ(entryModificationTime({0x0020, 0}, ut), std::time_t{3000000000});
}

// An NTFS field (0x000a): 4 reserved bytes, then tag 1 of 24 bytes with the modification,
// access and creation times as FILETIMEs, as 7-Zip writes it.
std::string ntfsField(std::uint64_t mtime, std::uint64_t atime = 0, std::uint64_t ctime = 0) {
    std::string data = le(0, 4) + le(1, 2) + le(24, 2);
    for (const std::uint64_t t : {mtime, atime, ctime}) {
        data += le(static_cast<std::uint32_t>(t), 4) + le(static_cast<std::uint32_t>(t >> 32), 4);
    }
    return field(0x000a, data);
}

// Other makers' fields in the order they are believed, each damaged or silent one passing the
// question on. The DOS fields are New York's local time of 2021-03-04 05:06:06 UTC, so a
// reading that falls back to them, or reads them in the wrong zone, shows. Expected moments:
// Python, (filetime // 10**7) - 11644473600 and calendar.timegm.
TEST_F(TimeZoneTest, FieldsOfOtherMakersInTheirOrder) {
    useZone("EST5EDT,M3.2.0,M11.1.0");
    const DosDateTime fields = dos(2021, 3, 4, 0, 6, 6);
    constexpr std::time_t kDos = 1614834366;
    constexpr std::uint64_t kFiletime = 132593079675000000;  // 2021-03-04 05:06:07.5 UTC
    constexpr std::time_t kNtfsMoment = 1614834367;
    constexpr std::time_t kUnixField = 1700000000;
    const std::string ut = field(0x5455, hex("01 00 5e d0 b2"));  // 3000000000
    const std::string ntfs = ntfsField(kFiletime, 1, 2);
    // 0x5855: access time (1), then modification time; the local form adds uid and gid.
    const std::string unix8 = field(0x5855, le(1, 4) + le(kUnixField, 4));
    const std::string unix12 = field(0x5855, le(1, 4) + le(kUnixField, 4) + le(501, 2) + le(20, 2));
    const std::string ntfsData = ntfs.substr(4);
    struct Case {
        const char* what;
        std::string extra;
        std::optional<std::time_t> expected;
        DosDateTime fields;
    };
    const Case cases[] = {
        {"extended timestamp first", unix8 + ntfs + ut, 3000000000, fields},
        {"then NTFS, wherever it stands", unix8 + ntfs, kNtfsMoment, fields},
        {"then the Unix field", unix8, kUnixField, fields},
        {"the Unix field's local form", unix12, kUnixField, fields},
        {"then the DOS fields", field(0x000b, "x"), kDos, fields},
        {"a timestamp without the modification time", field(0x5455, hex("02 00 5e d0 b2")) + ntfs,
         kNtfsMoment, fields},
        {"a timestamp cut short", field(0x5455, hex("01 00 5e d0")) + unix8, kUnixField, fields},
        {"NTFS with no modification time recorded", ntfsField(0, 1, 2) + unix8, kUnixField, fields},
        {"NTFS zero, nothing else", ntfsField(0), kDos, fields},
        {"NTFS behind another attribute",
         field(0x000a, le(0, 4) + le(2, 2) + le(3, 2) + "abc" + ntfsData.substr(4)), kNtfsMoment,
         fields},
        {"NTFS without tag 1", field(0x000a, le(0, 4) + le(2, 2) + le(24, 2) + ntfsData.substr(8)),
         kDos, fields},
        {"NTFS tag 1 of another size",
         field(0x000a, le(0, 4) + le(1, 2) + le(16, 2) + ntfsData.substr(8, 16)), kDos, fields},
        {"NTFS tag 1 running past the field", field(0x000a, ntfsData.substr(0, 30)), kDos, fields},
        {"NTFS of the reserved bytes only", field(0x000a, le(0, 4)), kDos, fields},
        {"NTFS shorter than the reserved bytes", field(0x000a, "abc"), kDos, fields},
        {"NTFS half a second before 1970", ntfsField(116444735995000000), -1, fields},
        {"NTFS's first tick, 1601", ntfsField(1), -11644473600, fields},
        {"NTFS's last tick", ntfsField(~std::uint64_t{0}), 1833029933770, fields},
        {"NTFS beside an impossible DOS date", ntfs, kNtfsMoment, {0x0020, 0}},
        {"Unix field of 7 bytes", field(0x5855, unix8.substr(4, 7)), kDos, fields},
        {"Unix field of 10 bytes", field(0x5855, unix12.substr(4, 10)), kDos, fields},
        {"Unix field of 13 bytes", field(0x5855, unix12.substr(4) + "x"), kDos, fields},
        {"Unix field unsigned, up to 2106", field(0x5855, le(0, 4) + le(0xFFFFFFFF, 4)), 4294967295,
         fields},
        {"Unix field at 1970", field(0x5855, le(5, 4) + le(0, 4)), 0, fields},
        {"nothing possible", field(0x5855, "short"), std::nullopt, {0x0020, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entryModificationTime(c.fields, c.extra), c.expected);
    }
}

// What a reader learns of an entry from its central record.
struct CentralEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t versionMadeBy = 0;
    std::string extra;
    DosDateTime fields;
};

std::vector<CentralEntry> readCentral(const std::string& path) {
    std::vector<CentralEntry> entries;
    unzFile archive = unzOpen64(path.c_str());
    if (archive == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return entries;
    }
    for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive)) {
        unz_file_info64 info{};
        char name[512];
        char extra[1024];
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, extra, sizeof extra, nullptr,
                                    0) != UNZ_OK) {
            ADD_FAILURE() << "cannot read an entry of " << path;
            break;
        }
        CentralEntry entry;
        entry.name.assign(name, info.size_filename);
        entry.flags = static_cast<std::uint16_t>(info.flag);
        entry.versionMadeBy = static_cast<std::uint16_t>(info.version);
        entry.extra.assign(extra, info.size_file_extra);
        entry.fields = {static_cast<std::uint16_t>(info.dosDate >> 16),
                        static_cast<std::uint16_t>(info.dosDate & 0xFFFF)};
        entries.push_back(entry);
    }
    unzClose(archive);
    return entries;
}

class ToolArchiveTest : public testsupport::ScratchTest {};

// Info-ZIP zip on Unix: a UTF-8 name without bit 11, the extended timestamp in the central form
// (flags 0x03, the modification time only), DOS fields rounded up to the even second.
TEST_F(ToolArchiveTest, InfoZipNamesAndTimes) {
    const std::string file = dir + u8"Отчёт.txt";
    testsupport::writeFile(file, "hello\n");
    const auto made =
        run("cd " + quote(dir) + " && touch -d '2021-03-04 05:06:07 UTC' " + quote(file) +
            " && TZ=UTC0 LC_ALL=C.UTF-8 zip -q a.zip " + quote(u8"Отчёт.txt"));
    ASSERT_EQ(made.status, 0) << made.output;
    const auto entries = readCentral(dir + "a.zip");
    ASSERT_EQ(entries.size(), 1u);
    const CentralEntry& e = entries[0];
    EXPECT_EQ(e.versionMadeBy >> 8, 3);
    EXPECT_EQ(entryName({e.name, e.flags, e.versionMadeBy, e.extra}, NameEncoding::Auto),
              u8"Отчёт.txt");
    const auto ut = zipextra::findField(e.extra, zipextra::kExtendedTimestamp);
    ASSERT_TRUE(ut.has_value());
    EXPECT_EQ(zipextra::modificationTime(*ut), 1614834367u);
    EXPECT_EQ(entryModificationTime(e.fields, e.extra), std::time_t{1614834367});
    const ZoneGuard utc;
    EXPECT_EQ(dosToTime(e.fields), std::time_t{1614834368});
}

// 7-Zip dates its entries with an NTFS field in the central record only (no extended timestamp)
// and DOS fields in the local time of its maker, here New York's. Read in another zone, only the
// field gives the moment the file was touched.
TEST_F(ToolArchiveTest, SevenZipNtfsTimes) {
    testsupport::writeFile(dir + "a.txt", "hello\n");
    const auto made = run("cd " + quote(dir) + " && touch -d '2021-07-04 13:45:07 UTC' a.txt" +
                          " && TZ=America/New_York 7z a -tzip -bd -bso0 -bsp0 a.zip a.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto entries = readCentral(dir + "a.zip");
    ASSERT_EQ(entries.size(), 1u);
    const CentralEntry& e = entries[0];
    ASSERT_TRUE(zipextra::findField(e.extra, 0x000a).has_value());
    EXPECT_FALSE(zipextra::findField(e.extra, zipextra::kExtendedTimestamp).has_value());
    const ZoneGuard zone;
    ZoneGuard::use("JST-9");
    EXPECT_EQ(entryModificationTime(e.fields, e.extra), std::time_t{1625406307});
    const auto dosMoment = dosToTime(e.fields);
    ASSERT_TRUE(dosMoment.has_value());
    // 08:45 or 09:45 on New York's clock, read as Tokyo's: 13 or 14 hours early.
    EXPECT_LE(*dosMoment, 1625406307 - 12 * 3600) << "the DOS fields are New York's local time";
}

// Python's zipfile with the names' bytes and fields set by hand: a FAT archive whose CP866 names
// carry Unicode Path fields (one with the right CRC-32, one with a wrong one), and backslash
// names from FAT and from Unix.
TEST_F(ToolArchiveTest, PythonZipfileCodePagesAndSeparators) {
    const std::string script = R"(import struct, sys, zipfile, zlib
class RawName(zipfile.ZipInfo):
    # The stored bytes as given, no UTF-8 flag (zipfile would set it for non-ASCII text).
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits
def add(z, raw, system, extra=b""):
    info = RawName(raw.decode("cp437"), (2021, 3, 4, 5, 6, 6))
    info.create_system = system
    info.extra = extra
    z.writestr(info, b"x")
def upath(raw, text, crc_delta=0):
    data = struct.pack("<BI", 1, (zlib.crc32(raw) + crc_delta) & 0xFFFFFFFF) + text.encode()
    return struct.pack("<HH", 0x7075, len(data)) + data
reports = "Отчёты".encode("cp866")
with zipfile.ZipFile(sys.argv[1], "w") as z:
    add(z, reports + b".txt", 0, upath(reports + b".txt", "Отчёты.txt"))
    add(z, reports + b"\\a.txt", 0, upath(reports + b"\\a.txt", "Другое.txt", 1))
    add(z, b"dir\\b.txt", 0)
    add(z, b"dir\\b.txt", 3)
    add(z, b"..\\up.txt", 0)
    add(z, "Отчёты".encode("cp1251") + b".doc", 0)
)";
    testsupport::writeFile(dir + "make.py", script);
    const auto made = run("cd " + quote(dir) + " && python3 make.py a.zip");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto entries = readCentral(dir + "a.zip");
    ASSERT_EQ(entries.size(), 6u);

    std::vector<std::string> needing;
    for (const CentralEntry& e : entries) {
        EXPECT_EQ(e.flags & kUtf8, 0);
        if (needsCodePage({e.name, e.flags, e.versionMadeBy, e.extra})) {
            needing.push_back(e.name);
        }
    }
    // The valid field spares the first name; the CP1251 name then rules CP866 out.
    ASSERT_EQ(needing.size(), 2u);
    EXPECT_EQ(chooseCodePage(needing), NameEncoding::Cp1251);
    EXPECT_EQ(chooseCodePage({needing[0]}), NameEncoding::Cp866);

    const std::pair<NameEncoding, std::vector<std::string>> expected[] = {
        {NameEncoding::Cp866,
         {u8"Отчёты.txt", u8"Отчёты/a.txt", "dir/b.txt", "dir\\b.txt", "../up.txt",
          u8"╬Єў╕Є√.doc"}},
        {NameEncoding::Cp1251,
         {u8"Отчёты.txt", u8"Ћвзсвл/a.txt", "dir/b.txt", "dir\\b.txt", "../up.txt",
          u8"Отчёты.doc"}},
    };
    for (const auto& [page, names] : expected) {
        SCOPED_TRACE(pageName(page));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const CentralEntry& e = entries[i];
            EXPECT_EQ(entryName({e.name, e.flags, e.versionMadeBy, e.extra}, page), names[i]);
        }
    }
    const CentralEntry& up = entries[4];
    EXPECT_EQ(checkEntryName(
                  entryName({up.name, up.flags, up.versionMadeBy, up.extra}, NameEncoding::Auto)),
              NameFault::ParentPart);
}

}  // namespace
