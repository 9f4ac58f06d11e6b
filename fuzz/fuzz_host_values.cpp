// The readers of the host's value records and the writers of host texts: a record is built from
// the input (type code, value bytes, and for a text a pointer to host units taken from the input
// with a length that the host would pass), and each reader's answer is compared with what the
// record holds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostSimulator.h"
#include "HostValues.h"

namespace {

// Decides both how a record is built and which one GetString must accept; the writer must also put
// this code on the records it makes.
constexpr std::uint16_t kText = 22;

bool among(std::uint16_t code, std::initializer_list<std::uint16_t> codes) {
    for (std::uint16_t c : codes) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

// Copying the bytes out avoids alignment and aliasing trouble; the last four of the eight value
// bytes play no part.
std::int32_t int32Of(const tVariant& record) {
    std::int32_t value = 0;
    std::memcpy(&value, record.value.bytes, sizeof value);
    return value;
}

double doubleOf(const tVariant& record) {
    double value = 0;
    std::memcpy(&value, record.value.bytes, sizeof value);
    return value;
}

// Valid only for codes GetNumber accepts: 4 and 5 hold a double, the others four signed bytes.
std::int32_t expectedNumber(const tVariant& record) {
    if (!among(record.typeCode, {4, 5})) {
        return int32Of(record);
    }
    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN is settled first because
    // it would fail both range comparisons and reach the cast.
    const double value = std::trunc(doubleOf(record));
    if (std::isnan(value)) {
        return 0;
    }
    // The limits come before the cast, since casting an out-of-range double is undefined;
    // infinities end here too.
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// Negative input differs by type: a double of -1.0 gives 0, while an integer -1 sign-extends to
// 18446744073709551615.
std::uint64_t expectedDword(const tVariant& record) {
    switch (record.typeCode) {
        case 4:
        case 5: {
            const double value = std::trunc(doubleOf(record));
            if (std::isnan(value) || value <= 0) {
                return 0;
            }
            // As a double this literal rounds to 2^64, so every smaller value still fits the cast.
            if (value >= 18446744073709551615.0) {
                return std::numeric_limits<std::uint64_t>::max();
            }
            return static_cast<std::uint64_t>(value);
        }
        // Zero-extended, unlike the default case: four 0xFF bytes give 4294967295.
        case 16: {
            std::uint32_t value = 0;
            std::memcpy(&value, record.value.bytes, sizeof value);
            return value;
        }
        case 17:
        case 18: {
            std::uint64_t value = 0;
            std::memcpy(&value, record.value.bytes, sizeof value);
            return value;
        }
        default:
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(int32Of(record)));
    }
}

}  // namespace

// One record goes through all the readers, each target preset to a marker value so that a refusal
// that still writes is noticed; the same units then feed the writer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Bytes 0-1 type code, 2-9 value, 10-13 text length, the rest host units.
    if (size < 14) {
        return 0;
    }
    tVariant record{};
    std::memcpy(&record.typeCode, data, 2);
    std::memcpy(record.value.bytes, data + 2, 8);
    std::uint32_t declared = 0;
    std::memcpy(&declared, data + 10, 4);
    // An odd last byte is dropped: size 19 leaves 5 bytes, so 2 units and the terminator.
    std::vector<HostChar> units((size - 14) / 2 + 1, 0);  // a terminator after the units
    std::memcpy(units.data(), data + 14, (units.size() - 1) * 2);
    const auto available = static_cast<std::uint32_t>(units.size() - 1);
    if (record.typeCode == kText) {
        record.value.textValue = units.data();
        // Keeps the length within the units present: with 3 available, a declared 10 becomes 10 %
        // 4 = 2.
        record.textLength = available == 0 ? 0 : declared % (available + 1);
    } else {
        record.textLength = declared;
    }

    std::wstring text = L"junk";
    const bool isText = GetString(record, &text);
    FUZZ_CHECK(isText == (record.typeCode == kText), "GetString takes only text");
    if (isText) {
        FUZZ_CHECK(text.size() == record.textLength, "text length");
        bool afterZero = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Once a zero unit is met the rest must read as zeros, yet the size stays: units 'a',
            // 0, 'b' give 'a', 0, 0.
            afterZero = afterZero || units[i] == 0;
            const auto expected = afterZero ? 0u : static_cast<std::uint32_t>(units[i]);
            FUZZ_CHECK(static_cast<std::uint32_t>(text[i]) == expected, "text unit");
        }
    } else {
        FUZZ_CHECK(text == L"junk", "a refused record leaves the target");
    }
    FUZZ_CHECK(!GetString(record, nullptr), "null target");

    std::int32_t number = 12345;
    const bool isNumber = GetNumber(record, &number);
    FUZZ_CHECK(isNumber == among(record.typeCode, {2, 3, 10, 14, 4, 5}), "GetNumber codes");
    FUZZ_CHECK(number == (isNumber ? expectedNumber(record) : 12345), "GetNumber value");
    std::int32_t other = 12345;
    // On refusal both targets still hold 12345, so the comparison covers that case too.
    FUZZ_CHECK(convVarToInt(record, other) == isNumber && other == number, "convVarToInt");

    bool flag = true;
    const bool isBool = GetBool(record, &flag);
    FUZZ_CHECK(isBool == (record.typeCode == 11), "GetBool codes");
    FUZZ_CHECK(!isBool || flag == (record.value.bytes[0] != 0), "GetBool value");

    std::uint64_t wide = 777;
    const bool isDword = convVarToDWORD(record, wide);
    // GetNumber's codes plus 15 to 18; code 15 takes the sign-extending default in expectedDword.
    FUZZ_CHECK(isDword == among(record.typeCode, {2, 3, 10, 14, 15, 4, 5, 16, 17, 18}),
               "convVarToDWORD codes");
    FUZZ_CHECK(wide == (isDword ? expectedDword(record) : 777), "convVarToDWORD value");

    // Writing the units back as a host text: the low 16 bits of each character, terminated.
    std::wstring source(units.begin(), units.end() - 1);
    // Puts the next unit into the high half of every second character, giving the writer bits to
    // drop: 0x0041, 0x0001 become 0x00010041, 0x0001.
    for (std::size_t i = 0; i + 1 < source.size(); i += 2) {
        source[i] = static_cast<wchar_t>(static_cast<std::uint32_t>(source[i]) |
                                         (static_cast<std::uint32_t>(source[i + 1]) << 16));
    }
    hostsim::MemoryManager memory;
    memory.setRefusing(data[0] == 0xFF);
    const tVariant copy = AllocAndConvertVariant(&memory, source.c_str());
    // Counts up to the first zero character, so units after an embedded zero are not expected in
    // the copy.
    const auto length = static_cast<std::uint32_t>(std::wcslen(source.c_str()));
    FUZZ_CHECK(
        copy.typeCode == kText && copy.textLength == (copy.value.textValue != nullptr ? length : 0),
        "written record: no length behind a null text");
    // An empty text must still get a block, because null is reserved for refusal.
    FUZZ_CHECK((copy.value.textValue == nullptr) == (data[0] == 0xFF), "refusal gives null");
    if (copy.value.textValue != nullptr) {
        for (std::uint32_t i = 0; i < length; ++i) {
            FUZZ_CHECK(copy.value.textValue[i] ==
                           static_cast<HostChar>(static_cast<std::uint32_t>(source[i]) & 0xFFFF),
                       "low 16 bits");
        }
        FUZZ_CHECK(copy.value.textValue[length] == 0, "terminator");
        void* block = copy.value.textValue;
        memory.release(&block);
    }
    // Holds after a refusal as well, when there was no block to release.
    FUZZ_CHECK(memory.outstandingBlocks() == 0, "every block released");
    return 0;
}
