#include "Utf8.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Base64.h"
#include "ScratchFiles.h"

namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* label;
    std::string utf8;
    std::wstring wide;
};

// Expected texts from Python's bytes.decode("utf-8", "ignore"), run once over these bytes.
const DecodeCase kDecodeCases[] = {
    {"valid two-byte character", "\xD0\x96z", L"\x0416z"},
    {"zero byte kept", "a\0b"s, L"a\0b"s},
    {"smallest two-byte", "\xC2\x80", L"\x0080"},
    {"largest two-byte", "\xDF\xBF", L"\x07FF"},
    {"smallest three-byte", "\xE0\xA0\x80", L"\x0800"},
    {"last before the surrogates", "\xED\x9F\xBF", L"\xD7FF"},
    {"first behind the surrogates", "\xEE\x80\x80", L"\xE000"},
    {"largest three-byte", "\xEF\xBF\xBF", L"\xFFFF"},
    {"four-byte character", "\xF0\x9F\x98\x80", L"\U0001F600"},
    {"smallest four-byte", "\xF0\x90\x80\x80", L"\U00010000"},
    {"largest scalar", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
    {"lone continuation byte", "a\x80y", L"ay"},
    {"only continuation bytes", "\x80\x80\x80", L""},
    {"truncated, then an ASCII byte", "a\xE2\x82y", L"ay"},
    {"truncated at the end", "a\xE2\x82", L"a"},
    {"truncated, then a lead byte", "\xE2\x82\xD0\x96", L"\x0416"},
    {"truncated four-byte, then a three-byte", "\xF0\x9F\xE2\x82\xAC", L"\x20AC"},
    {"lead byte, then a lead byte", "\xD0\xD0\x96", L"\x0416"},
    {"valid, then a truncated one at the end", "\xE2\x82\xACy\xE2", L"\x20ACy"},
    {"overlong two-byte slash", "a\xC0\xAFy", L"ay"},
    {"overlong two-byte U+007F", "a\xC1\xBFy", L"ay"},
    {"overlong three-byte slash", "a\xE0\x80\xAFy", L"ay"},
    {"overlong three-byte U+07FF", "a\xE0\x9F\xBFy", L"ay"},
    {"overlong four-byte slash", "a\xF0\x80\x80\xAFy", L"ay"},
    {"overlong four-byte U+FFFF", "a\xF0\x8F\xBF\xBFy", L"ay"},
    {"encoded high surrogate", "a\xED\xA0\x80y", L"ay"},
    {"encoded low surrogate", "a\xED\xBF\xBFy", L"ay"},
    {"above U+10FFFF", "a\xF4\x90\x80\x80y", L"ay"},
    {"lead byte F5", "a\xF5\x80\x80\x80y", L"ay"},
    {"byte FE", "a\xFEy", L"ay"},
    {"byte FF", "a\xFFy", L"ay"},
    // Every truncation of a two-, three- and four-byte character, followed by an ASCII byte.
    {"U+0416 cut to 1 byte", "\xD0z", L"z"},
    {"U+20AC cut to 1 byte", "\xE2z", L"z"},
    {"U+20AC cut to 2 bytes", "\xE2\x82z", L"z"},
    {"U+1F600 cut to 1 byte", "\xF0z", L"z"},
    {"U+1F600 cut to 2 bytes", "\xF0\x9Fz", L"z"},
    {"U+1F600 cut to 3 bytes", "\xF0\x9F\x98z", L"z"},
};

TEST(Utf8Test, DecodesLikePythonIgnoringErrors) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(str2wstr(c.utf8), c.wide);
        EXPECT_EQ(strtowstr(c.utf8), c.wide);
        EXPECT_EQ(ba2wba(c.utf8), c.wide);
    }
}

// Every scalar value survives the round trip, and nothing else comes out of the decoder: a
// check of the encoder and decoder against each other over the whole range, borders included.
// The same bytes with what is no UTF-8 replaced: the expectation is Python's
// bytes.decode("utf-8", "replace"), one U+FFFD per longest start of a sequence that could still
// have been valid, run over the table at test time.
TEST(Utf8Test, ReplacesWhatIsNoUtf8LikePython) {
    std::string hexLines;
    for (const DecodeCase& c : kDecodeCases) {
        for (const char byte : c.utf8) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
            hexLines += digits;
        }
        hexLines += '.';
    }
    const testsupport::CommandResult python = testsupport::run(
        "python3 -c 'import sys\n"
        "for h in sys.argv[1].split(\".\")[:-1]:\n"
        "    print(bytes.fromhex(h).decode(\"utf-8\", \"replace\").encode().hex())' " +
        hexLines);
    ASSERT_EQ(python.status, 0) << python.output;
    std::string::size_type line = 0;
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.label);
        const std::string::size_type end = python.output.find('\n', line);
        ASSERT_NE(end, std::string::npos);
        std::string expected;
        for (std::string::size_type i = line; i + 1 < end; i += 2) {
            expected += static_cast<char>(std::stoi(python.output.substr(i, 2), nullptr, 16));
        }
        line = end + 1;
        const std::string replaced = replaceInvalidUtf8(c.utf8);
        EXPECT_EQ(replaced, expected);
        EXPECT_TRUE(isUtf8(replaced));
    }
}

TEST(Utf8Test, EveryScalarValueRoundTrips) {
    std::wstring all;
    for (wchar_t c = 0; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            all.push_back(c);
        }
    }
    const std::string utf8 = wstr2str(all);
    // 128 one-byte, 1920 two-byte, 61440 three-byte and 1048576 four-byte characters.
    EXPECT_EQ(utf8.size(), 128u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
    EXPECT_TRUE(str2wstr(utf8) == all);
}

TEST(Utf8Test, WideBase64KeepsTheByteBehindATruncatedSequence) {
    // YeJiYw== holds 61 E2 62 63: the E2 starts a sequence that "b" breaks off.
    EXPECT_EQ(base642Raw(L"YeJiYw=="), L"abc");
}

TEST(Utf8Test, FindsLoneSurrogates) {
    struct Case {
        const char* label;
        std::wstring wide;
        bool lone;
    };
    const Case cases[] = {
        {"no surrogate", L"abc\x0416\U0001F600", false},
        {"empty", L"", false},
        {"pair", L"a\xD83D\xDE00z", false},
        {"two pairs in a row", L"\xD83D\xDE00\xD83D\xDE01", false},
        {"lone high at the end", L"a\xD83D", true},
        {"lone high before a letter", L"\xD83Dz", true},
        {"lone low", L".\xDC00./", true},
        {"low first, then high", L"\xDE00\xD83D", true},
        {"two highs, then a low", L"\xD83D\xD83D\xDE00", true},
        {"a pair, then a lone low", L"\xD83D\xDE00\xDE00", true},
        {"zero character between the halves", L"\xD83D\0\xDE00"s, true},
        {"above U+10FFFF is no surrogate", std::wstring(1, static_cast<wchar_t>(0x110000)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(holdsLoneSurrogate(c.wide), c.lone);
    }
}

}  // namespace
