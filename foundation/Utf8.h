#pragma once

// Conversions between wide text (one 32-bit code point per character) and UTF-8. Both never fail:
// whatever cannot be converted is dropped.

#include <cstddef>
#include <string>
#include <string_view>

#include "Export.h"

// Wide text to UTF-8. A high surrogate directly followed by a low surrogate is joined into the
// character the pair encodes (host text reaches us as 16-bit units); every other value that is not
// a Unicode scalar value, lone surrogates included, is dropped. U+0000 is kept.
VELMORA_EXPORT std::string wstr2str(const std::wstring& text);
VELMORA_EXPORT std::string wstrtostr(const std::wstring& text);
VELMORA_EXPORT std::string wba2ba(const std::wstring& text);

// UTF-8 to wide text, decoded strictly (no overlong forms, surrogates or values above U+10FFFF);
// each invalid or incomplete sequence is dropped, and decoding resumes at the first byte that
// does not continue it, so a character cut short never takes the next one with it.
VELMORA_EXPORT std::wstring str2wstr(const std::string& text);
VELMORA_EXPORT std::wstring strtowstr(const std::string& text);
VELMORA_EXPORT std::wstring ba2wba(const std::string& text);

// One character read from the front of UTF-8 bytes, as str2wstr reads it.
struct Utf8Character {
    char32_t point = 0;      // the character; meaningless when !valid
    std::size_t length = 0;  // bytes taken: the whole sequence, or up to the byte that breaks it
    bool valid = false;      // false for a byte that starts no character or a sequence cut short
};

// The character at the front of `bytes` (not empty). An invalid sequence takes the bytes up to
// the one that breaks it off, which may start the next character.
Utf8Character readUtf8Character(std::string_view bytes);

// True when the text holds a surrogate unit that is not part of a pair: a high surrogate not
// directly followed by a low one, or a low one not directly preceded by a high one.
bool holdsLoneSurrogate(const std::wstring& text);

// Whether `bytes` are valid UTF-8 as str2wstr decodes it: no overlong forms, surrogates or values
// above U+10FFFF, no sequence cut short.
bool isUtf8(std::string_view bytes);

// `bytes` with what is no UTF-8 replaced by U+FFFD: one for each longest start of a sequence that
// could still have been valid, and one for each other byte that starts none (Unicode's
// recommended practice, as Python's decode("utf-8", "replace") does it and as host text shows such
// bytes). Valid UTF-8 comes back as it is.
std::string replaceInvalidUtf8(std::string_view bytes);
