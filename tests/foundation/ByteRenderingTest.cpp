/*
 * Checks the conversions between raw text and a readable rendering in which visible ASCII stands
 * for itself and other bytes become three-digit decimal numbers in parentheses. raw2HRS renders,
 * hrs2Raw parses back, and raw2Printable just drops what is not visible ASCII. Rendering works on
 * bytes, with wide text turned into UTF-8 first, whereas parsing makes one character per number.
 * The two are therefore inverse only for ASCII without parentheses, and the tests pin down both
 * the round trip and its limits.
 */
#include "ByteRendering.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct RenderCase {
    std::string bytes;
    std::string rendering;
};

// Neighbouring unprintable bytes share one group, so "\r\n" gives "(013010)". The literal "\x01"
// "A" is split because a hex escape would otherwise swallow the A as a further digit.
const RenderCase kRenderCases[] = {
    {"abc", "abc"},
    {"a\tb", "a(009)b"},
    {"\r\n", "(013010)"},
    {" ", "(032)"},
    {"\x7F", "(127)"},
    {"\xD0\x9F", "(208159)"},
    {"\x01"
     "A",
     "(001)A"},
    {"", ""},
    {"!~", "!~"},
    {"\x80\xFF", "(128255)"},
    {"a\0b"s, "a(000)b"},
    {"ab ", "ab(032)"},
    {"(065)", "(065)"},
    {"\x20\x21\x7E\x7F", "(032)!~(127)"},
};

TEST(ByteRenderingTest, RendersBytes) {
    for (const RenderCase& c : kRenderCases) {
        SCOPED_TRACE(c.rendering);
        EXPECT_EQ(raw2HRS(c.bytes), c.rendering);
        EXPECT_EQ(raw2HRS(c.bytes.data(), static_cast<int>(c.bytes.size())), c.rendering);
    }
}

TEST(ByteRenderingTest, CountLimitsTheBytes) {
    EXPECT_EQ(raw2HRS("a b", 2), "a(032)");
    EXPECT_EQ(raw2HRS("abc", 0), "");
    EXPECT_EQ(raw2HRS("abc", -1), "");
    EXPECT_EQ(raw2HRS(L"a b", 2), L"a(032)");
    EXPECT_EQ(raw2HRS(L"abc", 0), L"");
    EXPECT_EQ(raw2HRS(L"abc", -3), L"");
}

TEST(ByteRenderingTest, WideTextIsRenderedThroughUtf8) {
    // U+041F becomes the bytes 208 and 159, and the blank after it joins the same group as 032.
    EXPECT_EQ(raw2HRS(std::wstring(L"a\u041F b")), L"a(208159032)b");
    EXPECT_EQ(raw2HRS(std::wstring(L"abc")), L"abc");
    EXPECT_EQ(raw2HRS(std::wstring()), L"");
}

struct ParseCase {
    const char* name;
    std::wstring text;
    std::wstring result;
};

// A fault anywhere empties the whole result, even after good characters. Text that merely ends
// inside a group is no fault: finished numbers are kept and pending digits dropped, so "(065"
// gives "A" and "a(06" gives "a".
const ParseCase kParseCases[] = {
    {"literals", L"abc", L"abc"},
    {"group between literals", L"a(009)b", L"a\tb"},
    {"two numbers in one group", L"(065066)", L"AB"},
    {"empty group", L"()", L""},
    {"two groups", L"(065)(066)", L"AB"},
    {"zero byte", L"(000)", std::wstring(1, L'\0')},
    {"text ends inside a group", L"(065", L"A"},
    {"pending digits dropped at the end", L"a(06", L"a"},
    {"literal without range test", L"\u041F ", L"\u041F "},
    {"incomplete number", L"(06)", L""},
    {"four digits", L"(0650)", L""},
    {"closing outside a group", L"a)b", L""},
    {"opening inside a group", L"((065))", L""},
    {"letter inside a group", L"(06x)", L""},
    {"fault after good characters", L"abc(065)x)", L""},
    {"blank inside a group", L"(065 066)", L""},
};

TEST(ByteRenderingTest, ParsesRenderings) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hrs2Raw(c.text), c.result);
    }
}

// In the "C" locale the program starts with, no number above 127 is a character: each group
// gives the end-of-file mark (WEOF, all bits set) as its character.
TEST(ByteRenderingTest, NumbersAbove127GiveTheEndMark) {
    const std::wstring endMark(1, static_cast<wchar_t>(0xFFFFFFFFu));
    // 256 and 999 do not fit a byte, yet they end the same way as 128: they are neither wrapped
    // nor treated as a fault.
    for (const int value : {128, 200, 255, 256, 999}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(hrs2Raw(L"(" + std::to_wstring(value) + L")"), endMark);
    }
    EXPECT_EQ(hrs2Raw(std::wstring(L"a(127)(128)")), L"a\x7F" + endMark);
}

TEST(ByteRenderingTest, AsciiRenderingParsesBack) {
    std::wstring text;
    for (wchar_t c = 0; c < 128; ++c) {
        // Parentheses are left out because raw2HRS writes them as themselves, and the parser would
        // take them for group marks.
        if (c != L'(' && c != L')') {
            text += c;
        }
    }
    EXPECT_EQ(hrs2Raw(raw2HRS(text)), text);
}

TEST(ByteRenderingTest, ParenthesesAmongTheBytesDoNotParseBack) {
    const std::wstring rendering = raw2HRS(std::wstring(L"(065)"));
    EXPECT_EQ(rendering, L"(065)");
    EXPECT_EQ(hrs2Raw(rendering), L"A");
}

struct BufferCase {
    const char* name;
    std::wstring text;
    int outSize;
    std::wstring stored;  // the first outSize characters of the buffer afterwards
    int count;
};

constexpr wchar_t kJunk = L'#';

// Parsing stops as soon as the buffer is full, so a later fault goes unseen: "ab)" with room for 2
// stores "ab", but with room for 3 the ")" is reached, all three places are zeroed and the count
// is 0. Without a fault, unused places keep their junk.
const BufferCase kBufferCases[] = {
    {"stops when full", L"abc", 2, L"ab", 2},
    {"room to spare", L"a(065)", 4, L"aA##", 2},
    {"full before a fault further on", L"ab)", 2, L"ab", 2},
    {"full inside a group", L"(065066067", 2, L"AB", 2},
    {"fault zeroes the whole buffer", L"a(x)", 2, std::wstring(2, L'\0'), 0},
    {"fault after a full character", L"ab)", 3, std::wstring(3, L'\0'), 0},
    {"empty group stores nothing", L"()", 2, L"##", 0},
    {"empty text", L"", 3, L"###", 0},
    {"no room", L"abc", 0, L"", 0},
    {"negative size", L"abc", -1, L"", 0},
};

TEST(ByteRenderingTest, BufferFormStoresAtMostOutSizeCharacters) {
    for (const BufferCase& c : kBufferCases) {
        SCOPED_TRACE(c.name);
        // Two guard characters behind the buffer prove that nothing is written past outSize.
        const std::size_t size = c.outSize > 0 ? static_cast<std::size_t>(c.outSize) : 0;
        std::vector<wchar_t> buffer(size + 2, kJunk);
        EXPECT_EQ(hrs2Raw(buffer.data(), c.text, c.outSize), c.count);
        EXPECT_EQ(std::wstring(buffer.data(), size), c.stored);
        EXPECT_EQ(std::wstring(buffer.data() + size, 2), L"##");
    }
}

struct PrintableCase {
    const char* name;
    std::wstring text;
    std::wstring kept;
};

const PrintableCase kPrintableCases[] = {
    {"blanks and tabs dropped", L"a b\tc", L"abc"},
    {"beyond ASCII dropped", L"\u041F!", L"!"},
    {"Latin-1 range dropped", L"\u00E9\u00A0x\u00FF", L"x"},
    {"delete and controls dropped", L"\x7F~\x01", L"~"},
    {"zero dropped", std::wstring(L"\0a", 2), L"a"},
    {"visible ASCII kept in order", L"!az~", L"!az~"},
    {"empty", L"", L""},
};

TEST(ByteRenderingTest, PrintableKeepsVisibleAscii) {
    for (const PrintableCase& c : kPrintableCases) {
        SCOPED_TRACE(c.name);
        std::wstring text = c.text;
        EXPECT_EQ(raw2Printable(text), c.kept);
        // The source text must come through unchanged.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(raw2Printable(c.text.data(), static_cast<int>(c.text.size())), c.kept);
    }
}

TEST(ByteRenderingTest, PrintableCountLimitsTheCharacters) {
    // The count limits the characters read, not those kept: "a", blank and "b" are looked at, and
    // two remain.
    EXPECT_EQ(raw2Printable(L"a bc", 3), L"ab");
    EXPECT_EQ(raw2Printable(L"abc", 0), L"");
    EXPECT_EQ(raw2Printable(L"abc", -2), L"");
}

}  // namespace
