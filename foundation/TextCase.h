#pragma once

// Trimming and lower-case copies with the classification of the process's locale, which this
// library never changes (so the classic one). Narrow white space is exactly space, tab, line
// feed, vertical tab, form feed and carriage return, and only "A" to "Z" are lowered: bytes of
// 0x80 and above, UTF-8 included, are left alone. The wide forms use the C library's wide
// "space" class and towlower, which also know characters beyond ASCII.

#include <string>

#include "Export.h"

// Trims `text` in place and returns a copy of the result.
VELMORA_EXPORT std::string trim(std::string& text);
VELMORA_EXPORT std::wstring trim(std::wstring& text);
// Returns a trimmed copy. (Spelled with one m.)
VELMORA_EXPORT std::string trimed(const std::string& text);
VELMORA_EXPORT std::wstring trimed(const std::wstring& text);
// A copy of the same length with every character lowered.
VELMORA_EXPORT std::string str_tolower(const std::string& text);
VELMORA_EXPORT std::wstring str_tolower(const std::wstring& text);
