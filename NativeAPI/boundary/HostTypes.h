#pragma once

// Value types that cross the host boundary. The layout is fixed by the host: the static_asserts
// below pin every byte the add-in reads or writes.

#include <cstddef>
#include <cstdint>

// One unit of host text. Host strings are zero-terminated arrays of it; each unit is treated as
// one character (no surrogate pairs are formed or combined). char16_t, not wchar_t, which is
// 32-bit on Android and Linux.
using HostChar = char16_t;
static_assert(sizeof(HostChar) == 2, "host text units are 16 bits");

// Type codes of tVariant that the add-in reads or writes.
enum VariantType : std::uint16_t {
    VariantEmpty = 0,
    VariantInt16 = 2,
    VariantInt32 = 3,
    VariantFloat = 4,
    VariantDouble = 5,
    VariantErrorCode = 10,
    VariantBool = 11,
    VariantInt8 = 14,
    VariantInt32Signed = 15,
    VariantUInt32 = 16,
    VariantInt64 = 17,
    VariantUInt64 = 18,
    VariantText = 22,
};

// The host's 64-byte record for one value; parameter arrays are runs of consecutive records.
struct tVariant {
    union {
        std::int32_t int32Value;
        std::uint32_t uint32Value;
        std::int64_t int64Value;
        std::uint64_t uint64Value;
        double doubleValue;
        bool boolValue;
        HostChar* textValue;
        unsigned char bytes[8];
    } value;
    std::uint32_t textLength;  // units of a text value, terminator not counted
    unsigned char reserved[48];
    std::uint16_t typeCode;
    std::uint16_t reservedTail;
};

static_assert(sizeof(tVariant) == 64, "tVariant is 64 bytes");
static_assert(offsetof(tVariant, value) == 0, "value occupies bytes 0-7");
static_assert(sizeof(tVariant::value) == 8, "value occupies bytes 0-7");
static_assert(offsetof(tVariant, textLength) == 8, "textLength occupies bytes 8-11");
static_assert(offsetof(tVariant, typeCode) == 60, "typeCode occupies bytes 60-61");
