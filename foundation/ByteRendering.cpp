/*
 * Turns bytes into visible text and back, and filters text down to its visible characters. The
 * raw2HRS overloads end in renderBytes; the wide ones go through UTF-8 first, so one non-ASCII
 * character becomes several numbers. Both hrs2Raw forms drive parseRendering, a single pass that
 * hands each character to a callback, and differ in where the callback stores it and when it
 * stops.
 */
#include "ByteRendering.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "Utf8.h"

namespace {

// Fixed bounds rather than isgraph, so the rendering does not vary with the locale. The space
// (0x20) lies outside them and is written as a number.
bool isLiteral(unsigned char byte) {
    return byte >= 0x21 && byte <= 0x7E;
}

// The bytes 'a', 9, 10, 'b' give "a(009010)b": 9 opens the group, 10 joins it and 'b' closes it.
std::string renderBytes(const char* bytes, std::size_t count) {
    std::string text;
    text.reserve(count);
    bool inGroup = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Through unsigned char: with a signed char, 0x80 and above would turn negative.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (isLiteral(byte)) {
            if (inGroup) {
                text += ')';
                inGroup = false;
            }
            text += static_cast<char>(byte);
        } else {
            if (!inGroup) {
                text += '(';
                inGroup = true;
            }
            // Room for three digits and the terminating zero; a byte is at most 255, so nothing is
            // cut off.
            char number[4];
            std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(byte));
            text += number;
        }
    }
    if (inGroup) {
        text += ')';
    }
    return text;
}

// Feeds each parsed character to `emit`, which returns false to stop the parse early. Returns
// false for malformed text.
template <typename Emit>
bool parseRendering(const std::wstring& text, Emit emit) {
    // A group can close only when no digits are pending, so `digits` and `value` are both zero
    // whenever a new group opens.
    bool inGroup = false;
    int digits = 0;
    int value = 0;
    for (const wchar_t c : text) {
        if (!inGroup) {
            if (c == L'(') {
                inGroup = true;
            } else if (c == L')') {
                return false;
            } else if (!emit(c)) {
                // A stop asked for by `emit` counts as success, and the text after it is not
                // examined.
                return true;
            }
        } else if (c == L')') {
            // "(06)" is refused here, while an empty "()" passes and produces nothing.
            if (digits != 0) {
                return false;
            }
            inGroup = false;
        } else if (std::iswdigit(static_cast<std::wint_t>(c))) {
            // "065" runs through 0, 6 and 65, which becomes 'A'. Three digits reach 999 at most,
            // so the sum cannot overflow.
            value = value * 10 + (c - L'0');
            if (++digits == 3) {
                const wchar_t produced = static_cast<wchar_t>(std::btowc(value));
                digits = 0;
                value = 0;
                if (!emit(produced)) {
                    return true;
                }
            }
        } else {
            return false;  // "(" or any other character inside a group
        }
    }
    return true;
}

std::wstring printable(const wchar_t* text, std::size_t count) {
    std::wstring kept;
    for (std::size_t i = 0; i < count; ++i) {
        // wctob gives EOF or an unsigned char value, which keeps the argument of isgraph in its
        // valid range.
        const int byte = std::wctob(static_cast<std::wint_t>(text[i]));
        if (byte != EOF && std::isgraph(byte)) {
            kept += text[i];
        }
    }
    return kept;
}

}  // namespace

std::string raw2HRS(const char* bytes, int count) {
    // Tested before the cast, which would turn a negative count into a huge size.
    if (count <= 0) {
        return {};
    }
    return renderBytes(bytes, static_cast<std::size_t>(count));
}

std::string raw2HRS(const std::string& bytes) {
    return renderBytes(bytes.data(), bytes.size());
}

std::wstring raw2HRS(const std::wstring& text) {
    return str2wstr(raw2HRS(wstr2str(text)));
}

std::wstring raw2HRS(const wchar_t* text, int count) {
    if (count <= 0) {
        return {};
    }
    return raw2HRS(std::wstring(text, static_cast<std::size_t>(count)));
}

std::wstring hrs2Raw(const std::wstring& text) {
    std::wstring result;
    const bool wellFormed = parseRendering(text, [&result](wchar_t c) {
        result += c;
        return true;
    });
    if (!wellFormed) {
        result.clear();
    }
    return result;
}

int hrs2Raw(wchar_t* out, const std::wstring& text, int outSize) {
    if (outSize <= 0) {
        return 0;
    }
    int stored = 0;
    const bool wellFormed = parseRendering(text, [&](wchar_t c) {
        out[stored++] = c;
        // Returns false on the store that fills the buffer, so `stored` never passes `outSize`.
        return stored < outSize;
    });
    if (!wellFormed) {
        // Characters may already have been stored before the fault in the text was met, hence the
        // whole buffer is cleared.
        std::fill(out, out + outSize, L'\0');
        return 0;
    }
    return stored;
}

std::wstring raw2Printable(const wchar_t* text, int count) {
    if (count <= 0) {
        return {};
    }
    return printable(text, static_cast<std::size_t>(count));
}

std::wstring raw2Printable(std::wstring& text) {
    return printable(text.data(), text.size());
}
