#pragma once

// The human-readable rendering of bytes: "!" to "~" stand for themselves, every other byte is a
// three-digit decimal number ("%03u") inside parentheses, consecutive ones sharing one group:
// "a\tb" renders as "a(009)b". Parentheses among the bytes are written as literals, so such a
// rendering does not parse back to the same bytes. Also a filter down to visible ASCII.

#include <string>

#include "Export.h"

// `count` of 0 or less gives the empty text.
VELMORA_EXPORT std::string raw2HRS(const char* bytes, int count);
VELMORA_EXPORT std::string raw2HRS(const std::string& bytes);
// Renders the UTF-8 form of `text`.
VELMORA_EXPORT std::wstring raw2HRS(const std::wstring& text);
VELMORA_EXPORT std::wstring raw2HRS(const wchar_t* text, int count);

// One character per literal and per three-digit number, the number turned into a character by
// btowc (which may give WEOF above 127). Malformed text ("(" inside a group, ")" outside one or
// after an incomplete number, anything but digits inside a group) gives the empty text. A text
// that ends inside a group keeps what was parsed and drops one or two pending digits.
VELMORA_EXPORT std::wstring hrs2Raw(const std::wstring& text);
// The same parse into `out`, stopping when `outSize` characters are stored; returns how many
// were stored, with no terminating zero. Malformed text zeroes all `outSize` characters and
// returns 0; `outSize` of 0 or less or an empty text returns 0 and leaves `out` alone.
VELMORA_EXPORT int hrs2Raw(wchar_t* out, const std::wstring& text, int outSize);

// Keeps, in order, the characters that are visible ASCII ("!" to "~"); drops all others.
VELMORA_EXPORT std::wstring raw2Printable(const wchar_t* text, int count);
VELMORA_EXPORT std::wstring raw2Printable(std::wstring& text);
