#pragma once

// Host text (16-bit units) and wide text (32-bit characters), and the readers and writers of the
// host's value records. A host unit is one character: no surrogate pairs are formed or combined.

#include <cstdint>
#include <memory>
#include <string>

#include "HostInterfaces.h"
#include "HostTypes.h"

// Units before the first zero unit; 0 for a null text.
std::uint32_t getLenShortWcharStr(const HostChar* text);

// Writes `length` characters of `source` as host units (low 16 bits each) into *target, which is
// allocated with array new when it is null (the caller releases it with delete[]). A length of 0
// means the text up to its terminator plus the terminator. Returns the units written.
std::uint32_t convToShortWchar(HostChar** target, const wchar_t* source, std::uint32_t length = 0);

// Copies host units into *target (allocated with array new when null), stopping after the first
// zero unit or after `length` units; 0 means the text's length plus one. Returns the units copied,
// the zero unit included; 0 for a null text.
std::uint32_t convFromShortWchar(wchar_t** target, const HostChar* source,
                                 std::uint32_t length = 0);

// Exactly `length` characters (0: up to the terminator); characters behind an early zero unit
// are U+0000. A null text gives the empty string.
std::wstring convFromShortWchar(const HostChar* source, std::uint32_t length = 0);

// The text of a record, by its pointer and textLength; the type code is not consulted.
std::wstring convFromShortWchar(const tVariant& record);

// The readers answer false, leaving the target untouched, for a record of another type.
bool GetString(const tVariant& record, std::wstring* target);
bool GetNumber(const tVariant& record, std::int32_t* target);
bool GetBool(const tVariant& record, bool* target);
bool convVarToInt(const tVariant& record, std::int32_t& target);
bool convVarToDWORD(const tVariant& record, std::uint64_t& target);

// A copy of `text` with its terminator in host memory, or null without a memory manager or when
// the host refuses. *length (when given) receives the text's length even then.
HostChar* AllocAndConvert(IMemoryManager* memoryManager, const wchar_t* text,
                          std::uint32_t* length = nullptr);

// A text record: VariantText, the host copy and its length; other bytes zero. On failure the
// text is null and its length 0.
tVariant AllocAndConvertVariant(IMemoryManager* memoryManager, const wchar_t* text);

// A text record of UTF-8 `text` in host memory, as UTF-16: characters beyond U+FFFF become
// surrogate pairs, and bytes that are no UTF-8 become U+FFFD. Converted straight into the host's
// block, so no wide copy of a long text is made. The record's text is null when there is no
// memory manager or the host refuses.
tVariant AllocAndConvertUtf8Variant(IMemoryManager* memoryManager, const std::string& text);

// Owns one text in host and in wide form. A null text leaves both null.
class WcharWrapper {
  public:
    explicit WcharWrapper(const wchar_t* text);
    explicit WcharWrapper(const HostChar* text);
    WcharWrapper(const WcharWrapper&) = delete;
    WcharWrapper& operator=(const WcharWrapper&) = delete;

    const HostChar* hostText() const { return hostText_.get(); }
    const wchar_t* wideText() const { return wideText_.get(); }
    static std::uint32_t getStrLen(const HostChar* text) { return getLenShortWcharStr(text); }

  private:
    std::unique_ptr<HostChar[]> hostText_;
    std::unique_ptr<wchar_t[]> wideText_;
};
