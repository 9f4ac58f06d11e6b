// Host text, wide text and UTF-8 conversions, and the readers and writers of value records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "HostValues.h"
#include "ScratchFiles.h"
#include "Utf8.h"

namespace {

// Junk everywhere (0xAB), and a junk of its own (0xA5) in the value area, so a test proves what
// was written and a reader that looks past its value's bytes reads junk.
tVariant record(std::uint16_t typeCode) {
    // The two fills run from wide to narrow and the type code comes last, because each step
    // overwrites part of the one before. The text length stays junk as well, so a test that
    // expects text to be read has to set it first.
    tVariant value;
    std::memset(&value, 0xAB, sizeof value);
    std::memset(value.value.bytes, 0xA5, sizeof value.value.bytes);
    value.typeCode = typeCode;
    return value;
}

// Writes only the bytes the type code gives the value, from the front of the value area. The
// host's integer codes 2, 3, 10, 14 and 15 all carry a signed 32-bit value in bytes 0-3 (despite
// the names VariantInt16 and VariantInt8), code 16 an unsigned one; codes 4 and 5 a double in
// bytes 0-7; the boolean code byte 0 alone.
template <typename Value>
tVariant valueRecord(std::uint16_t typeCode, Value number) {
    // The copy below takes its size from the argument's type, so this check is what keeps it
    // inside the value area.
    static_assert(sizeof(Value) <= sizeof(tVariant::value), "the value area is 8 bytes");
    tVariant value = record(typeCode);
    // The argument's type decides how many bytes stop being junk. A 32-bit -5 fills four bytes and
    // leaves four at 0xA5, so a reader that takes eight bytes gets a wrong number instead of -5.
    std::memcpy(value.value.bytes, &number, sizeof number);
    return value;
}

// The parameter type pins the width to four bytes whatever literal the caller passes. The type
// code is not checked, so the refusal tests can pair an integer with a code that does not carry
// one.
tVariant intRecord(std::uint16_t typeCode, std::int32_t number) {
    return valueRecord(typeCode, number);
}

// A literal passed here becomes an eight-byte double, also for VariantFloat, whose records hold a
// double and not a four-byte float.
tVariant doubleRecord(std::uint16_t typeCode, double number) {
    return valueRecord(typeCode, number);
}

// A memory manager that counts and can refuse; blocks are freed at the end of the test.
class TestMemory final : public IMemoryManager {
  public:
    bool allocate(void** block, std::uint64_t byteCount) override {
        // The size is noted before the refusal check, so a refused request is recorded too. On
        // refusal the caller's pointer is left untouched.
        lastRequest = byteCount;
        if (refuse) {
            return false;
        }
        // The vector owns the block. When it grows it moves the owning pointers and not the
        // arrays, so addresses handed out earlier stay valid for as long as this manager lives.
        blocks.emplace_back(new unsigned char[byteCount]);
        // The fill is not zero, so a text written without its terminator shows up as a 0xCDCD
        // unit.
        std::memset(blocks.back().get(), 0xCD, byteCount);
        *block = blocks.back().get();
        return true;
    }
    // Does nothing because the vector still owns the block; freeing it here would free it a second
    // time when the manager is destroyed.
    void release(void**) override {}

    // May be switched between calls; blocks handed out before remain usable.
    bool refuse = false;
    std::uint64_t lastRequest = 0;
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
};

TEST(HostText, LengthStopsAtFirstZeroUnit) {
    EXPECT_EQ(getLenShortWcharStr(nullptr), 0u);
    EXPECT_EQ(getLenShortWcharStr(u""), 0u);
    EXPECT_EQ(getLenShortWcharStr(u"abc"), 3u);
    // The second zero ends the array, so a count that wrongly passed the first one would give 3
    // and still stop inside it.
    const HostChar early[] = {u'a', 0, u'b', 0};
    EXPECT_EQ(getLenShortWcharStr(early), 1u);
}

TEST(HostText, WideToHostKeepsLow16BitsAndTheTerminator) {
    // A null target asks the conversion to allocate the array itself; the caller then owns it and
    // frees it with delete[]. The later half of this test passes a buffer instead, which is filled
    // in place.
    HostChar* text = nullptr;
    // The count includes the terminator: three wide characters plus the zero make 4. The character
    // beyond U+FFFF is a single wchar_t here, so it yields one unit and not a surrogate pair.
    EXPECT_EQ(convToShortWchar(&text, L"a\U0001F600b"), 4u);
    std::unique_ptr<HostChar[]> owner(text);
    EXPECT_EQ(std::u16string(text), std::u16string(u"a\uF600b"));  // U+1F600 arrives as U+F600
    EXPECT_EQ(text[3], 0);

    // With an explicit length exactly that many characters are read, zeros included.
    HostChar buffer[4] = {0x1111, 0x1111, 0x1111, 0x1111};
    // The conversion takes the address of a pointer, so the array needs a pointer variable of its
    // own. Being non-null, it makes the conversion write into the buffer.
    HostChar* target = buffer;
    const wchar_t source[] = {L'x', L'\0', L'y'};
    EXPECT_EQ(convToShortWchar(&target, source, 3), 3u);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], u'y');
    EXPECT_EQ(buffer[3], 0x1111);  // nothing past the length
}

TEST(HostText, HostToWideBuffer) {
    struct Case {
        const char* label;
        const HostChar* source;
        std::uint32_t length;
        std::uint32_t copied;
        // Its size also sets how much of the result is compared. In the case that stops at the
        // first zero only 2 units are copied, yet four characters are checked, so the rest of the
        // buffer must be zero.
        std::wstring expected;  // the whole buffer
    };
    const HostChar early[] = {u'a', 0, u'b', 0};
    const Case cases[] = {
        {"text with terminator", u"abc", 0, 4, std::wstring(L"abc\0", 4)},
        {"stops after length", u"abc", 2, 2, L"ab"},
        {"stops at first zero", early, 4, 2, std::wstring(L"a\0\0\0", 4)},
        {"starts with zero", u"", 0, 1, std::wstring(L"\0", 1)},
        {"surrogates stay units", u"\xD83D\xDE00", 0, 3, std::wstring(L"\xD83D\xDE00\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        wchar_t* target = nullptr;
        // Length 0 means the source is measured up to its terminator, which is then copied and
        // counted: "abc" gives 4. With length 2 just two characters are copied and no terminator
        // follows.
        EXPECT_EQ(convFromShortWchar(&target, c.source, c.length), c.copied);
        std::unique_ptr<wchar_t[]> owner(target);
        // Built with an explicit size because a result cut by its length has no terminator to stop
        // at.
        EXPECT_EQ(std::wstring(target, c.expected.size()), c.expected);
    }
    wchar_t* target = nullptr;
    EXPECT_EQ(convFromShortWchar(&target, nullptr, 0), 0u);
    // Deleting a null pointer is harmless, so this is right whether or not the call allocated an
    // array for the null source.
    delete[] target;
}

TEST(HostText, HostToWideString) {
    EXPECT_EQ(convFromShortWchar(nullptr), L"");
    EXPECT_EQ(convFromShortWchar(u""), L"");
    EXPECT_EQ(convFromShortWchar(u"abc"), L"abc");
    // A length beyond the text still sets the size of the result: the three characters are
    // followed by two zeros. A shorter length, as in the next check, cuts the text.
    EXPECT_EQ(convFromShortWchar(u"abc", 5), std::wstring(L"abc\0\0", 5));
    EXPECT_EQ(convFromShortWchar(u"abc", 2), L"ab");
    // A surrogate pair is two characters holding the two surrogate values.
    EXPECT_EQ(convFromShortWchar(u"\xD83D\xDE00"), std::wstring(L"\xD83D\xDE00"));
}

TEST(HostValues, GetString) {
    std::u16string text = u"hello";
    tVariant textRecord = record(VariantText);
    textRecord.value.textValue = text.data();
    // Shorter than the five units behind the pointer, so the result shows that the record's length
    // decides and not the terminator.
    textRecord.textLength = 3;
    std::wstring target = L"junk";
    EXPECT_TRUE(GetString(textRecord, &target));
    EXPECT_EQ(target, L"hel");

    textRecord.textLength = 0;  // the pointer is not looked at
    // Not a usable address, so a reader that followed it would most likely crash. The call must
    // still succeed and empty the target.
    textRecord.value.uint64Value = 0xDEADBEEF;
    target = L"junk";
    EXPECT_TRUE(GetString(textRecord, &target));
    EXPECT_EQ(target, L"");

    // A refused type leaves the caller's string as it was, which is why it starts with
    // recognizable text.
    target = L"junk";
    EXPECT_FALSE(GetString(record(VariantBool), &target));
    EXPECT_EQ(target, L"junk");
    EXPECT_FALSE(GetString(textRecord, nullptr));
}

TEST(HostValues, NumbersAccepted) {
    struct Case {
        const char* label;
        tVariant value;
        std::int32_t number;
    };
    // Far outside the signed 32-bit range, whose maximum is 2147483647, so both signs must be
    // clamped to the nearest limit.
    const double big = 1e12;
    const Case cases[] = {
        {"int16 code", intRecord(VariantInt16, -5), -5},
        {"int32", intRecord(VariantInt32, 123456), 123456},
        {"error code", intRecord(VariantErrorCode, 7), 7},
        {"int8 code", intRecord(VariantInt8, -1), -1},
        // Values that need all four bytes: a reader narrowing codes 2 and 14 to 16 or 8 bits
        // gives 0x5678, 0x78 or -0x70 instead.
        {"int16 code takes four bytes", intRecord(VariantInt16, 0x12345678), 0x12345678},
        {"int8 code takes four bytes", intRecord(VariantInt8, -70000), -70000},
        {"error code takes four bytes", intRecord(VariantErrorCode, 0x7FFF0090), 0x7FFF0090},
        {"int32 minimum", intRecord(VariantInt32, std::numeric_limits<std::int32_t>::min()),
         std::numeric_limits<std::int32_t>::min()},
        {"2.9 truncates", doubleRecord(VariantDouble, 2.9), 2},
        {"-2.9 truncates", doubleRecord(VariantDouble, -2.9), -2},
        {"float code", doubleRecord(VariantFloat, 7.5), 7},
        {"too large", doubleRecord(VariantDouble, big), std::numeric_limits<std::int32_t>::max()},
        {"too small", doubleRecord(VariantDouble, -big), std::numeric_limits<std::int32_t>::min()},
        {"NaN", doubleRecord(VariantDouble, std::nan("")), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No case expects 99, so a call that reports success without writing is caught. It is set
        // again before the second reader, which would otherwise pass on the first one's result.
        std::int32_t target = 99;
        EXPECT_TRUE(GetNumber(c.value, &target));
        EXPECT_EQ(target, c.number);
        target = 99;
        EXPECT_TRUE(convVarToInt(c.value, target));
        EXPECT_EQ(target, c.number);
    }
}

TEST(HostValues, NumbersRefused) {
    // The value area holds a proper 1 each time, so only the type code can cause the refusal.
    // Codes 15, 16 and 17 are refused here although convVarToDWORD accepts them.
    for (std::uint16_t code : {VariantEmpty, VariantBool, VariantInt32Signed, VariantUInt32,
                               VariantInt64, VariantText}) {
        SCOPED_TRACE(code);
        std::int32_t target = 99;
        EXPECT_FALSE(GetNumber(intRecord(code, 1), &target));
        EXPECT_FALSE(convVarToInt(intRecord(code, 1), target));
        // One check covers both calls, since neither may touch the target when it refuses.
        EXPECT_EQ(target, 99);
    }
    EXPECT_FALSE(GetNumber(intRecord(VariantInt32, 1), nullptr));
}

TEST(HostValues, Booleans) {
    // Byte 0 alone holds the boolean: false must come out although bytes 1-7 are junk.
    for (const bool expected : {true, false}) {
        SCOPED_TRACE(expected);
        const tVariant value =
            valueRecord(VariantBool, static_cast<std::uint8_t>(expected ? 1 : 0));
        // Starts as the opposite of the expected value, so the reader has to write it.
        bool target = !expected;
        EXPECT_TRUE(GetBool(value, &target));
        EXPECT_EQ(target, expected);
        EXPECT_FALSE(GetBool(value, nullptr));
    }
    bool target = true;
    EXPECT_FALSE(GetBool(intRecord(VariantInt32, 1), &target));
    EXPECT_TRUE(target);
}

TEST(HostValues, UnsignedSixtyFourBit) {
    struct Case {
        const char* label;
        tVariant value;
        std::uint64_t number;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Signed codes are widened with their sign: -70000 becomes 2^64 - 70000, which is kMax -
    // 69999. Code 16 is not, so 0xFFFFFFF0 stays 4294967280. Doubles are clamped to the range:
    // -5.0 gives 0 and 1e30 gives kMax, while NaN gives 0.
    const Case cases[] = {
        {"int32 -1 sign-extends", intRecord(VariantInt32, -1), kMax},
        {"code 2 sign-extends four bytes", intRecord(VariantInt16, -70000), kMax - 69999},
        {"code 10 takes four bytes", intRecord(VariantErrorCode, 0x12345678), 0x12345678u},
        {"code 14 takes four bytes", intRecord(VariantInt8, 0x00010080), 0x00010080u},
        {"code 15 sign-extends", intRecord(VariantInt32Signed, -2), kMax - 1},
        {"code 16 is unsigned", valueRecord(VariantUInt32, std::uint32_t{0xFFFFFFF0u}),
         0xFFFFFFF0u},
        {"code 17 takes 64 bits", valueRecord(VariantInt64, std::uint64_t{0x123456789ABCDEF0ull}),
         0x123456789ABCDEF0ull},
        {"code 18 takes 64 bits", valueRecord(VariantUInt64, kMax), kMax},
        {"double truncates", doubleRecord(VariantDouble, 3.99), 3},
        {"negative double", doubleRecord(VariantDouble, -5.0), 0},
        {"NaN", doubleRecord(VariantFloat, std::nan("")), 0},
        {"beyond the range", doubleRecord(VariantDouble, 1e30), kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint64_t target = 77;
        EXPECT_TRUE(convVarToDWORD(c.value, target));
        EXPECT_EQ(target, c.number);
    }
    std::uint64_t target = 77;
    // The value area is pure junk here, so a conversion that ignored the type code would change
    // the target checked below.
    EXPECT_FALSE(convVarToDWORD(record(VariantText), target));
    EXPECT_FALSE(convVarToDWORD(record(VariantBool), target));
    EXPECT_EQ(target, 77u);
}

TEST(HostValues, AllocAndConvert) {
    TestMemory memory;
    std::uint32_t length = 0;
    HostChar* text = AllocAndConvert(&memory, L"Velmora", &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(memory.lastRequest, 16u);  // two bytes a unit, terminator included
    // Eight units are compared so that the terminator is covered too.
    EXPECT_EQ(std::u16string(text, 8), std::u16string(u"Velmora\0", 8));

    // Cleared so that the 3 expected below must come from this call and not from an earlier one.
    length = 0;
    EXPECT_EQ(AllocAndConvert(nullptr, L"abc", &length), nullptr);
    EXPECT_EQ(length, 3u);  // reported even without a copy
    memory.refuse = true;
    length = 0;
    EXPECT_EQ(AllocAndConvert(&memory, L"abcd", &length), nullptr);
    EXPECT_EQ(length, 4u);

    // A refused allocation still yields a record of the text type, so callers have to look at the
    // pointer to notice the failure.
    const tVariant failed = AllocAndConvertVariant(&memory, L"xy");
    EXPECT_EQ(failed.typeCode, VariantText);
    EXPECT_EQ(failed.value.textValue, nullptr);
    EXPECT_EQ(failed.textLength, 0u) << "no length behind a null text";
    memory.refuse = false;
    const tVariant made = AllocAndConvertVariant(&memory, L"xy");
    EXPECT_EQ(made.typeCode, VariantText);
    EXPECT_EQ(made.textLength, 2u);
    EXPECT_EQ(std::u16string(made.value.textValue), u"xy");
}

// UTF-8 into host text: the expectation is Python's decoding with replacement (one U+FFFD per
// longest invalid start, as Unicode recommends), encoded as UTF-16.
TEST(HostValues, AllocAndConvertUtf8) {
    const std::string cases[] = {
        "",
        "plain ASCII",
        u8"Отчёт №5 — «итог»",
        u8"\U0001F600 and \U0010FFFF",  // surrogate pairs
        "\x80 stray \xbf continuations",
        "\xc0\xaf overlong, \xe0\x80\xaf overlong, \xf0\x80\x80\xaf overlong",
        "\xed\xa0\x80 a surrogate, \xf4\x90\x80\x80 past U+10FFFF, \xf5\xff",
        "cut \xe2\x82 three, cut \xf0\x9f\x98 four, at the end \xe2",
        "\xe2\x82\xac\xc3",
    };
    TestMemory memory;
    for (const std::string& text : cases) {
        SCOPED_TRACE(testsupport::quote(text));
        std::string hex;
        // The bytes travel to Python as hex digits, which need no quoting in the shell and survive
        // even when they are not valid UTF-8.
        for (const char c : text) {
            char digits[3];
            // Without the cast a byte such as 0x80 would be widened as a negative number and print
            // as ffffff80, cut to "ff" by the small buffer.
            std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
            hex += digits;
        }
        const testsupport::CommandResult python = testsupport::run(
            "python3 -c 'import sys; t = bytes.fromhex(sys.argv[1]).decode(\"utf-8\", "
            "\"replace\").encode(\"utf-16-le\"); print(t.hex())' '" +
            hex + "'");
        ASSERT_EQ(python.status, 0) << python.output;
        const tVariant made = AllocAndConvertUtf8Variant(&memory, text);
        ASSERT_EQ(made.typeCode, VariantText);
        // Holds for the empty text as well: it still gets a block of 2 * (0 + 1) = 2 bytes for its
        // terminator.
        ASSERT_NE(made.value.textValue, nullptr);
        EXPECT_EQ(memory.lastRequest, 2u * (made.textLength + 1));
        std::string units;
        for (std::uint32_t i = 0; i < made.textLength; ++i) {
            char digits[5];
            const unsigned unit = made.value.textValue[i];
            // The low byte goes first to match Python's little-endian output: U+20AC is written as
            // "ac20".
            std::snprintf(digits, sizeof digits, "%02x%02x", unit & 0xffU, unit >> 8);
            units += digits;
        }
        // Python's print ends its output with a newline, so one is added before comparing.
        EXPECT_EQ(units + "\n", python.output);
        EXPECT_EQ(made.value.textValue[made.textLength], 0);
    }
    memory.refuse = true;
    EXPECT_EQ(AllocAndConvertUtf8Variant(&memory, "xy").value.textValue, nullptr);
    EXPECT_EQ(AllocAndConvertUtf8Variant(nullptr, "xy").value.textValue, nullptr);
}

TEST(HostValues, WcharWrapperHoldsBothForms) {
    // The casts choose between the two pointer constructors; a bare nullptr would fit both and not
    // compile.
    const WcharWrapper none(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(none.hostText(), nullptr);
    EXPECT_EQ(none.wideText(), nullptr);
    const WcharWrapper noneHost(static_cast<const HostChar*>(nullptr));
    EXPECT_EQ(noneHost.hostText(), nullptr);

    const WcharWrapper wide(L"Жук");
    EXPECT_EQ(std::u16string(wide.hostText()), u"Жук");
    EXPECT_EQ(std::wstring(wide.wideText()), L"Жук");
    const WcharWrapper host(u"Жук");
    EXPECT_EQ(std::wstring(host.wideText()), L"Жук");
    EXPECT_EQ(WcharWrapper::getStrLen(u"Жук"), 3u);
}

TEST(Utf8, WideToUtf8) {
    struct Case {
        const char* label;
        std::wstring wide;
        std::string utf8;
    };
    // Two literals are split because a \x escape takes in every hex digit that follows, so a "b"
    // right after \xD83D would become part of the number.
    const Case cases[] = {
        {"ascii", L"abc", "abc"},
        {"cyrillic", L"Жук", "\xD0\x96\xD1\x83\xD0\xBA"},
        {"beyond U+FFFF", L"\U0001F600", "\xF0\x9F\x98\x80"},
        {"zero kept", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        // Host text arrives as 16-bit units: a surrogate pair is joined into its character.
        {"surrogate pair joined", L"x\xD83D\xDE00y", "x\xF0\x9F\x98\x80y"},
        {"lone high surrogate dropped",
         L"a\xD83D"
         L"b",
         "ab"},
        {"lone low surrogate dropped",
         L"a\xDE00"
         L"b",
         "ab"},
        {"reversed pair dropped", L"\xDE00\xD83D", ""},
        {"above U+10FFFF dropped", std::wstring(1, static_cast<wchar_t>(0x110000)) + L"z", "z"},
    };
    // The three functions must agree on each case. The joined pair works out as 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, the same character as in the case beyond U+FFFF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(wstr2str(c.wide), c.utf8);
        EXPECT_EQ(wstrtostr(c.wide), c.utf8);
        EXPECT_EQ(wba2ba(c.wide), c.utf8);
    }
}

}  // namespace
