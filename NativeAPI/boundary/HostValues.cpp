/*
 * Converts between the host's value records and the add-in's own types: 16-bit host text to and
 * from wchar_t, UTF-8 to host text, and number or boolean records to C++ values. GetString,
 * GetNumber, GetBool and convVarToDWORD look at the type code first and return false, with the
 * target untouched, when it does not fit. Text bound for the host is written into a block from its
 * memory manager, since the host releases it. The other text functions build on the two
 * pointer-based converters, where length 0 means "measure the source" and a null `*target` means
 * "allocate with new[]".
 */
#include "HostValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>

std::uint32_t getLenShortWcharStr(const HostChar* text) {
    std::uint32_t length = 0;
    if (text != nullptr) {
        while (text[length] != 0) {
            ++length;
        }
    }
    return length;
}

// Returns the units written. With length 0 the terminator is included, so L"ab" writes and returns
// 3; with any other length exactly that many units are copied, and the result is terminated only
// if the count covers the terminator. An array allocated here belongs to the caller.
std::uint32_t convToShortWchar(HostChar** target, const wchar_t* source, std::uint32_t length) {
    if (length == 0) {
        length = static_cast<std::uint32_t>(std::wcslen(source)) + 1;
    }
    if (*target == nullptr) {
        *target = new HostChar[length];
    }
    HostChar* out = *target;
    for (std::uint32_t i = 0; i < length; ++i) {
        // Only the low 16 bits are kept, no surrogate pair is formed: U+1F600 becomes the single
        // unit 0xF600.
        out[i] = static_cast<HostChar>(static_cast<std::uint32_t>(source[i]) & 0xFFFF);
    }
    return length;
}

// Returns the units copied, the terminator counted when it is reached. The whole target is zeroed
// first, so "ab" with length 5 returns 3 and leaves zeros behind it; a null source returns 0 and
// leaves only zeros.
std::uint32_t convFromShortWchar(wchar_t** target, const HostChar* source, std::uint32_t length) {
    if (length == 0) {
        length = getLenShortWcharStr(source) + 1;
    }
    if (*target == nullptr) {
        *target = new wchar_t[length];
    }
    wchar_t* out = *target;
    std::fill(out, out + length, L'\0');
    if (source == nullptr) {
        return 0;
    }
    std::uint32_t copied = 0;
    while (copied < length) {
        const HostChar unit = source[copied];
        out[copied] = static_cast<wchar_t>(unit);
        ++copied;
        if (unit == 0) {
            break;
        }
    }
    return copied;
}

std::wstring convFromShortWchar(const HostChar* source, std::uint32_t length) {
    if (source == nullptr) {
        return {};
    }
    if (length == 0) {
        length = getLenShortWcharStr(source);
        // The overload below would take 0 as a request to measure, so empty text ends here.
        if (length == 0) {
            return {};
        }
    }
    std::wstring text(length, L'\0');
    wchar_t* buffer = text.data();
    // `buffer` is not null, so this fills the string's own storage instead of allocating. The
    // string keeps `length` characters even if the source has an earlier zero; the rest stay zero.
    convFromShortWchar(&buffer, source, length);
    return text;
}

std::wstring convFromShortWchar(const tVariant& record) {
    return convFromShortWchar(record.value.textValue, record.textLength);
}

bool GetString(const tVariant& record, std::wstring* target) {
    if (target == nullptr || record.typeCode != VariantText) {
        return false;
    }
    // A text record of length 0 is empty by definition here; convFromShortWchar would instead
    // search behind the pointer for a terminator.
    if (record.textLength == 0) {
        target->clear();
    } else {
        *target = convFromShortWchar(record);
    }
    return true;
}

namespace {

// Truncates toward zero and clamps into Int's range (negatives give 0 for unsigned); NaN gives 0.
template <typename Int>
Int truncateClamped(double value) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto lowest = std::numeric_limits<Int>::lowest();
    constexpr auto highest = std::numeric_limits<Int>::max();
    if (value <= static_cast<double>(lowest)) {
        return lowest;
    }
    // Doubles round the largest 64-bit values up, so compare with >= at the top.
    if (value >= static_cast<double>(highest)) {
        return highest;
    }
    return static_cast<Int>(value);
}

}  // namespace

bool convVarToInt(const tVariant& record, std::int32_t& target) {
    switch (record.typeCode) {
        case VariantInt16:
        case VariantInt32:
        case VariantErrorCode:
        case VariantInt8:
            target = record.value.int32Value;
            return true;
        case VariantFloat:
        case VariantDouble:
            // The fraction is dropped and the range clamped: -2.9 gives -2, 3e9 gives 2147483647.
            target = truncateClamped<std::int32_t>(record.value.doubleValue);
            return true;
        default:
            return false;
    }
}

bool GetNumber(const tVariant& record, std::int32_t* target) {
    return target != nullptr && convVarToInt(record, *target);
}

bool GetBool(const tVariant& record, bool* target) {
    if (target == nullptr || record.typeCode != VariantBool) {
        return false;
    }
    *target = record.value.bytes[0] != 0;
    return true;
}

bool convVarToDWORD(const tVariant& record, std::uint64_t& target) {
    switch (record.typeCode) {
        case VariantInt16:
        case VariantInt32:
        case VariantErrorCode:
        case VariantInt8:
        case VariantInt32Signed:
            // Sign-extended before the change to unsigned, so an integer -1 becomes
            // 0xFFFFFFFFFFFFFFFF, while a floating-point -1.0 is clamped to 0 below.
            target = static_cast<std::uint64_t>(static_cast<std::int64_t>(record.value.int32Value));
            return true;
        case VariantFloat:
        case VariantDouble:
            target = truncateClamped<std::uint64_t>(record.value.doubleValue);
            return true;
        case VariantUInt32:
            target = record.value.uint32Value;
            return true;
        case VariantInt64:
        case VariantUInt64:
            target = record.value.uint64Value;
            return true;
        default:
            return false;
    }
}

// `length` is set before the allocation and holds the text's length even when null is returned, so
// callers must look at the pointer first.
HostChar* AllocAndConvert(IMemoryManager* memoryManager, const wchar_t* text,
                          std::uint32_t* length) {
    const auto count = static_cast<std::uint32_t>(std::wcslen(text));
    if (length != nullptr) {
        *length = count;
    }
    if (memoryManager == nullptr) {
        return nullptr;
    }
    void* block = nullptr;
    // Computed in 64 bits, so neither the added terminator nor the doubling can wrap.
    if (!memoryManager->allocate(&block, sizeof(HostChar) * (std::uint64_t{count} + 1)) ||
        block == nullptr) {
        return nullptr;
    }
    auto* hostText = static_cast<HostChar*>(block);
    // `hostText` already points to the host's block, so nothing is allocated here; count + 1
    // brings the terminator along.
    convToShortWchar(&hostText, text, count + 1);
    return hostText;
}

tVariant AllocAndConvertVariant(IMemoryManager* memoryManager, const wchar_t* text) {
    tVariant record;
    std::memset(&record, 0, sizeof record);
    std::uint32_t length = 0;
    record.value.textValue = AllocAndConvert(memoryManager, text, &length);
    // A host reads textLength units behind the pointer: none behind a null one.
    record.textLength = record.value.textValue != nullptr ? length : 0;
    record.typeCode = VariantText;
    return record;
}

namespace {

// Calls `unit` with each UTF-16 unit of UTF-8 `text`. What is no UTF-8 (a stray byte, an
// overlong form, a surrogate, a value past U+10FFFF, a cut sequence) becomes U+FFFD, one for
// each longest start of a sequence that could still have been valid, as Unicode recommends.
template <typename Unit>
void forEachUtf16Unit(const std::string& text, Unit&& unit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size;) {
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            unit(static_cast<HostChar>(lead));
            ++at;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // the range of the second byte, narrower after some leads
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // The narrowed ranges shut out what the lead alone cannot: after 0xe0 overlong forms,
            // after 0xed the surrogates, and further down after 0xf0 overlong forms and after 0xf4
            // values past U+10FFFF.
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        // Keeps the lead's payload bits: masks 0x1f, 0x0f and 0x07 for lengths 2, 3 and 4.
        char32_t code = lead & (0x7fU >> length);
        std::size_t taken = 1;
        while (taken < length && at + taken < size) {
            const unsigned char next = bytes[at + taken];
            if (taken == 1 ? (next < low || next > high) : (next & 0xc0U) != 0x80) {
                break;
            }
            code = (code << 6) | (next & 0x3fU);
            ++taken;
        }
        // The byte that broke a sequence is not consumed but read again as a lead: E2 82 41 gives
        // U+FFFD, then "A".
        at += taken;
        // Length 0 marks a byte that cannot start a sequence: 0x80 to 0xc1, or 0xf5 and above.
        if (length == 0 || taken < length) {
            unit(static_cast<HostChar>(0xfffd));
        } else if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
            code -= 0x10000;
            unit(static_cast<HostChar>(0xd800 + (code >> 10)));
            unit(static_cast<HostChar>(0xdc00 + (code & 0x3ffU)));
        } else {
            unit(static_cast<HostChar>(code));
        }
    }
}

}  // namespace

// Walks the text twice, first to count the units and then to fill a block of just that size. On
// failure the record is still a text, with a null pointer and length 0.
tVariant AllocAndConvertUtf8Variant(IMemoryManager* memoryManager, const std::string& text) {
    tVariant record;
    std::memset(&record, 0, sizeof record);
    record.typeCode = VariantText;
    std::uint64_t count = 0;
    forEachUtf16Unit(text, [&](HostChar) { ++count; });
    void* block = nullptr;
    if (memoryManager == nullptr || count >= std::numeric_limits<std::uint32_t>::max() ||
        !memoryManager->allocate(&block, sizeof(HostChar) * (count + 1)) || block == nullptr) {
        return record;
    }
    auto* hostText = static_cast<HostChar*>(block);
    std::size_t at = 0;
    forEachUtf16Unit(text, [&](HostChar unit) { hostText[at++] = unit; });
    hostText[at] = 0;
    record.value.textValue = hostText;
    record.textLength = static_cast<std::uint32_t>(count);
    return record;
}

// Keeps a wide copy and a host copy of the text, both owned by the wrapper; null text leaves both
// unset.
WcharWrapper::WcharWrapper(const wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    const std::size_t length = std::wcslen(text);
    // The trailing () zeroes the array, which supplies the terminator the copy leaves out.
    wideText_.reset(new wchar_t[length + 1]());
    std::copy(text, text + length, wideText_.get());
    HostChar* hostText = nullptr;
    convToShortWchar(&hostText, wideText_.get());
    hostText_.reset(hostText);
}

WcharWrapper::WcharWrapper(const HostChar* text) {
    if (text == nullptr) {
        return;
    }
    const std::uint32_t length = getStrLen(text);
    hostText_.reset(new HostChar[length + 1]());
    std::copy(text, text + length, hostText_.get());
    // Null makes the converter allocate the array, which the wrapper then takes over.
    wchar_t* wideText = nullptr;
    convFromShortWchar(&wideText, hostText_.get());
    wideText_.reset(wideText);
}
