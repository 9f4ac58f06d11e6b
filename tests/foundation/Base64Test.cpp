/*
 * Checks Base64 encoding and decoding against fixed tables. The encode table runs in both
 * directions and through both pairs of functions, which must agree on narrow strings. The decode
 * table fixes how faulty text is treated: decoding ends at the first stranger and returns the
 * whole bytes gathered so far, with no error reported. The wide forms are tested last, with UTF-8
 * between characters and bytes.
 */
#include "Base64.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct EncodeCase {
    std::string bytes;
    std::string text;
};

// Expected texts from Python's base64.b64encode.
const EncodeCase kEncodeCases[] = {
    {"", ""},
    {"a", "YQ=="},
    {"ab", "YWI="},
    {"abc", "YWJj"},
    {"\0"s, "AA=="},
    {"\0a\0"s, "AGEA"},
    {"\xFF\xFE\xFD", "//79"},
    {"\x80", "gA=="},
    {"\xFB\xFF", "+/8="},
    {"\xF9\xFA\xFB\xFC\xFD\xFE\xFF", "+fr7/P3+/w=="},
    {"\xD0\x9F", "0J8="},
};

TEST(Base64Test, EncodesKnownVectors) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(raw2Base64(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
        EXPECT_EQ(base642Raw(c.text), c.bytes);
    }
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

// Each letter brings six bits, and only complete bytes come out: "YWI" has 18 bits, so two bytes
// and two bits dropped, while a lone "Y" yields nothing. "YR==" decodes like "YQ==" because the
// two differ only in dropped bits.
const DecodeCase kDecodeCases[] = {
    {"without padding, one byte short", "YWI", "ab"},
    {"without padding, two bytes short", "YQ", "a"},
    {"single left-over character", "Y", ""},
    {"five characters", "YWJjZ", "abc"},
    {"blank stops decoding", "YW Jj", "a"},
    {"line break stops decoding", "YWJj\nYWJj", "abc"},
    {"padding stops decoding", "YWJj=YWJj", "abc"},
    {"padding first", "=YWJj", ""},
    {"other punctuation stops decoding", "YW-Jj", "a"},
    {"zero byte stops decoding", "YWJj\0YWJj"s, "abc"},
    {"byte 0x80 and above is not a letter", "YW\xC3Jj", "a"},
    {"0xFF after three characters", "YWJ\xFF", "ab"},
    {"left-over low bits ignored", "YR==", "a"},
    {"left-over low bits ignored in two-byte group", "YWJ=", "ab"},
};

TEST(Base64Test, DecodesUpToTheFirstUnexpectedCharacter) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
    std::string bytes;
    // The counter is an int because a char could not reach 256 and end the loop.
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    const std::string text = base64_encode(bytes);
    // 256 bytes make 85 full groups of three and one byte over, so 86 groups of four characters:
    // 344.
    EXPECT_EQ(text.size(), 344u);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(base64_decode(text), bytes);
}

TEST(Base64Test, WideFormsGoThroughUtf8) {
    EXPECT_EQ(raw2Base64(std::wstring(L"\u041F")), L"0J8=");
    EXPECT_EQ(base642Raw(std::wstring(L"0J8=")), L"\u041F");
    EXPECT_EQ(raw2Base64(std::wstring(L"abc")), L"YWJj");
    EXPECT_EQ(raw2Base64(std::wstring()), L"");
    // 0xFF 'a': the byte that is not UTF-8 is dropped.
    EXPECT_EQ(base642Raw(std::wstring(L"/2E=")), L"a");
    // Non-ASCII characters in the Base64 text stop the decoding like any other stranger.
    EXPECT_EQ(base642Raw(std::wstring(L"YWJj\u041FYWJj")), L"abc");
}

}  // namespace
