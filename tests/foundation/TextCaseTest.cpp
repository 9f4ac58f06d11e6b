/*
 * Checks trimming and lower-casing of narrow and wide strings against tables of expected results.
 * The in-place trim is compared through both its result and its argument, while trimed must leave
 * its source untouched. In the narrow tables only ASCII bytes count as space or capital, whereas
 * the wide functions follow the global locale, which some tests swap through GlobalLocale. That
 * locale is shared by the whole process, so such tests must not run beside other threads that
 * depend on it.
 */
#include "TextCase.h"

#include <locale>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct NarrowTrimCase {
    const char* name;
    std::string text;
    std::string trimmed;
};

// The s suffix in the last row keeps the characters behind the zero byte; a plain literal
// converted to std::string would end there.
const NarrowTrimCase kNarrowTrimCases[] = {
    {"empty", "", ""},
    {"the six white-space bytes", " \t\n\v\f\r", ""},
    {"inner blank stays", "\t a b\r\n", "a b"},
    {"nothing to trim", "abc", "abc"},
    {"UTF-8 no-break space kept", "abc\xC2\xA0", "abc\xC2\xA0"},
    {"bytes above 0x7F are not space", "\xA0x\x85", "\xA0x\x85"},
    {"high bytes inside white space", " \xFF\t", "\xFF"},
    {"other control bytes are not space", "\x1Fx\x1C", "\x1Fx\x1C"},
    {"zero byte is not space", " \0x "s, "\0x"s},
};

TEST(TextCaseTest, NarrowTrim) {
    for (const NarrowTrimCase& c : kNarrowTrimCases) {
        SCOPED_TRACE(c.name);
        std::string inPlace = c.text;
        EXPECT_EQ(trim(inPlace), c.trimmed);
        EXPECT_EQ(inPlace, c.trimmed);
        // A separate const copy, because the in-place call above has already changed the other
        // one.
        const std::string original = c.text;
        EXPECT_EQ(trimed(original), c.trimmed);
        EXPECT_EQ(original, c.text);
    }
}

struct WideTrimCase {
    const char* name;
    std::wstring text;
    std::wstring trimmed;
};

// The explicit lengths 4 and 2 carry the zero character into the strings.
const WideTrimCase kWideTrimCases[] = {
    {"empty", L"", L""},
    {"the six ASCII white-space characters", L" \t\n\v\f\r", L""},
    {"inner blank stays", L"\t a b\r\n", L"a b"},
    {"letters beyond ASCII kept", L" \u041F\u0440 ", L"\u041F\u0440"},
    {"zero is not space", std::wstring(L" \0x ", 4), std::wstring(L"\0x", 2)},
};

TEST(TextCaseTest, WideTrim) {
    for (const WideTrimCase& c : kWideTrimCases) {
        SCOPED_TRACE(c.name);
        std::wstring inPlace = c.text;
        EXPECT_EQ(trim(inPlace), c.trimmed);
        EXPECT_EQ(inPlace, c.trimmed);
        const std::wstring original = c.text;
        EXPECT_EQ(trimed(original), c.trimmed);
        EXPECT_EQ(original, c.text);
    }
}

// Beyond ASCII the global locale decides what is a space and what a capital: the "C" one the
// program starts with knows only ASCII, the UTF-8 one knows the rest.
class GlobalLocale {
  public:
    // The new locale is built before the global one is replaced, so an unknown name throws
    // std::runtime_error and changes nothing. Installing a named locale also sets the C library's
    // locale, which functions such as iswspace consult.
    explicit GlobalLocale(const char* name) : previous_(std::locale::global(std::locale(name))) {}
    // Not copyable, since each copy's destructor would reinstall the saved locale once more.
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;
    ~GlobalLocale() { std::locale::global(previous_); }

  private:
    std::locale previous_;
};

struct WideLocaleCase {
    wchar_t character;
    bool spaceInC;
    bool spaceInUtf8;
};

// The UTF-8 column is glibc's "space" class as its locale source lists it (locales/i18n_ctype:
// U+0009..U+000D, U+0020, U+1680, U+2000..U+2006, U+2008..U+200A, U+2028..U+2029, U+205F,
// U+3000), not what iswspace answers.
const WideLocaleCase kWideSpaceCases[] = {
    {L'\u00A0', false, false},  // no-break space: never a space to the C library
    {L'\u2028', false, true},   // line separator
    {L'\u3000', false, true},   // ideographic space
    {L'\u0085', false, false},  // next line: a control character
};

TEST(TextCaseTest, WideTrimBeyondAsciiFollowsTheLocalesSpaceClass) {
    for (const bool utf8 : {false, true}) {
        // Declared inside the loop, so each pass restores the former locale before the next one
        // installs its own.
        const GlobalLocale locale(utf8 ? "C.UTF-8" : "C");
        for (const WideLocaleCase& c : kWideSpaceCases) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned>(c.character)) +
                         (utf8 ? " UTF-8" : " C"));
            // The character stands on both sides of "x", so one comparison covers both ends.
            // U+3000 leaves all three characters under "C" and only "x" under UTF-8.
            const std::wstring text =
                std::wstring(1, c.character) + L"x" + std::wstring(1, c.character);
            EXPECT_EQ(trimed(text), (utf8 ? c.spaceInUtf8 : c.spaceInC) ? L"x" : text);
        }
    }
}

struct NarrowLowerCase {
    const char* name;
    std::string text;
    std::string lowered;
};

// The characters @ and [ lie directly outside A to Z, and the backtick and { directly outside a to
// z, so a range that is off by one shows up.
const NarrowLowerCase kNarrowLowerCases[] = {
    {"empty", "", ""},
    {"capitals", "ABC", "abc"},
    {"neighbours of A to Z unchanged", "@AZ[`az{", "@az[`az{"},
    {"digits and punctuation unchanged", "09!~ ", "09!~ "},
    {"UTF-8 capital Pe unchanged", "\xD0\x9F", "\xD0\x9F"},
    {"Latin-1 capitals unchanged", "\xC0\xDE\xFF", "\xC0\xDE\xFF"},
    {"zero byte kept, length kept", "A\0B"s, "a\0b"s},
};

TEST(TextCaseTest, NarrowLowerCase) {
    for (const NarrowLowerCase& c : kNarrowLowerCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str_tolower(c.text), c.lowered);
    }
}

TEST(TextCaseTest, WideLowerCase) {
    EXPECT_EQ(str_tolower(std::wstring(L"")), L"");
    EXPECT_EQ(str_tolower(std::wstring(L"ABC@[az09!")), L"abc@[az09!");
    EXPECT_EQ(str_tolower(std::wstring(L"A\0B", 3)), std::wstring(L"a\0b", 3));
}

// Lower-case forms from the "tolower" table of glibc's locales/i18n_ctype, not from towlower.
TEST(TextCaseTest, WideLowerBeyondAsciiFollowsTheLocale) {
    // Three capitals followed by three small letters: the second half must come through unchanged
    // under either locale.
    const std::wstring cyrillic = L"\u041F\u0420\u0418\u0432\u0435\u0442";  // ПРИвет
    {
        // "C" is set explicitly instead of relying on what earlier code left behind, and the block
        // ends it before the UTF-8 locale is installed.
        const GlobalLocale locale("C");
        EXPECT_EQ(str_tolower(cyrillic), cyrillic);
    }
    const GlobalLocale locale("C.UTF-8");
    EXPECT_EQ(str_tolower(cyrillic), L"\u043F\u0440\u0438\u0432\u0435\u0442");  // привет
    // U+0130 becomes the plain ASCII "i", so a character beyond ASCII can map into it; the "Z"
    // shows that ASCII capitals are still lowered under this locale.
    EXPECT_EQ(str_tolower(std::wstring(L"\u00C9\u0130Z")), L"\u00E9iz");
}

}  // namespace
