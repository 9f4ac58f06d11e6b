/*
 * Converts between wide text and UTF-8, and checks or repairs UTF-8 bytes. Towards UTF-8,
 * characterAt() joins surrogate pairs and appendUtf8() encodes the result. In the other direction
 * leadByte() holds the rules for valid sequences, and the decoder, the check and the repair all
 * consult it, so they agree on what is valid. Each of these three walks the bytes in its own loop,
 * so a change to how sequences are read has to be made in all of them.
 */
#include "Utf8.h"

#include <cstddef>
#include <cstdint>

namespace {

bool isHighSurrogate(std::uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(std::uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool isScalarValue(std::uint32_t c) {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// wchar_t is signed on some targets; a negative unit is no character either.
std::uint32_t unitAt(const std::wstring& text, std::size_t i) {
    return static_cast<std::uint32_t>(text[i]);
}

// Expects a scalar value, which wstr2str() ensures. The lead byte carries the top bits and each
// following byte six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Must use the same limits as appendUtf8(), or the reserved size no longer matches what is
// written.
std::size_t utf8Length(std::uint32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The character that starts at text[i], with surrogate pairs joined, and how many units it takes.
// A unit that is no scalar value and no pair's start gives a value above U+10FFFF.
std::uint32_t characterAt(const std::wstring& text, std::size_t i, std::size_t& units) {
    const std::uint32_t c = unitAt(text, i);
    units = 1;
    if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(unitAt(text, i + 1))) {
        units = 2;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (unitAt(text, i + 1) - 0xDC00);
    }
    return isScalarValue(c) ? c : 0x110000;
}

// The range the byte behind a lead byte must fall in, so that overlong forms, surrogates and
// values above U+10FFFF are refused at their second byte (the table of well-formed sequences
// in the Unicode standard, chapter 3).
struct LeadByte {
    int continuations;  // -1: the byte cannot start a character
    unsigned char secondLow;
    unsigned char secondHigh;
};

// E0 and ED have narrower second bytes and must be tested before the general E1 to EF range, which
// would otherwise accept surrogates written as ED A0 80. C0, C1, F5 and above, and stray
// continuation bytes reach the last return.
LeadByte leadByte(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (b == 0xE0) {
        return {2, 0xA0, 0xBF};
    }
    if (b == 0xED) {
        return {2, 0x80, 0x9F};
    }
    if (b >= 0xE1 && b <= 0xEF) {
        return {2, 0x80, 0xBF};
    }
    if (b == 0xF0) {
        return {3, 0x90, 0xBF};
    }
    if (b >= 0xF1 && b <= 0xF3) {
        return {3, 0x80, 0xBF};
    }
    if (b == 0xF4) {
        return {3, 0x80, 0x8F};
    }
    return {-1, 0, 0};
}

}  // namespace

std::string wstr2str(const std::wstring& text) {
    // Measured first, so a long text is allocated once and never at twice its size.
    std::size_t length = 0;
    std::size_t units = 1;
    // characterAt() sets `units` before the step uses it, so a joined pair advances by two.
    for (std::size_t i = 0; i < text.size(); i += units) {
        const std::uint32_t c = characterAt(text, i, units);
        if (c <= 0x10FFFF) {
            length += utf8Length(c);
        }
    }
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < text.size(); i += units) {
        const std::uint32_t c = characterAt(text, i, units);
        if (c <= 0x10FFFF) {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string wstrtostr(const std::wstring& text) {
    return wstr2str(text);
}
std::string wba2ba(const std::wstring& text) {
    return wstr2str(text);
}

// Calls front(), so an empty view must not be passed. The length is at least 1 in every result,
// which is what lets str2wstr() loop until nothing is left.
Utf8Character readUtf8Character(std::string_view bytes) {
    const auto b = static_cast<unsigned char>(bytes.front());
    if (b < 0x80) {
        return {b, 1, true};
    }
    const LeadByte lead = leadByte(b);
    if (lead.continuations < 0) {
        return {0, 1, false};
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three continuation bytes.
    char32_t c = b & (0x3F >> lead.continuations);
    std::size_t next = 1;
    for (int k = 0; k < lead.continuations; ++k, ++next) {
        const unsigned char low = k == 0 ? lead.secondLow : 0x80;
        const unsigned char high = k == 0 ? lead.secondHigh : 0xBF;
        if (next >= bytes.size()) {
            return {0, next, false};
        }
        const auto cont = static_cast<unsigned char>(bytes[next]);
        if (cont < low || cont > high) {
            // The offending byte is not counted: E2 41 gives length 1, so the next read starts at
            // 41 and yields "A".
            return {0, next, false};
        }
        c = (c << 6) | (cont & 0x3F);
    }
    return {c, next, true};
}

std::wstring str2wstr(const std::string& text) {
    std::wstring out;
    // A character takes at least one byte, so the byte count is an upper bound for the characters.
    out.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) {
        const Utf8Character c = readUtf8Character(rest);
        if (c.valid) {
            out.push_back(static_cast<wchar_t>(c.point));
        }
        rest.remove_prefix(c.length);
    }
    return out;
}

bool isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i++]);
        if (b < 0x80) {
            continue;
        }
        const LeadByte lead = leadByte(b);
        // `i` is already past the lead byte and at most the size, so the subtraction cannot wrap,
        // and the loop below can index without a bounds check.
        if (lead.continuations < 0 ||
            bytes.size() - i < static_cast<std::size_t>(lead.continuations)) {
            return false;
        }
        for (int k = 0; k < lead.continuations; ++k, ++i) {
            const auto cont = static_cast<unsigned char>(bytes[i]);
            if (cont < (k == 0 ? lead.secondLow : 0x80) ||
                cont > (k == 0 ? lead.secondHigh : 0xBF)) {
                return false;
            }
        }
    }
    return true;
}

std::string replaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const LeadByte lead = leadByte(b);
        std::size_t next = i + 1;
        int taken = 0;
        // With -1 for a byte that starts nothing, the loop does not run and the byte is replaced
        // alone.
        while (lead.continuations > taken && next < bytes.size()) {
            const auto cont = static_cast<unsigned char>(bytes[next]);
            if (cont < (taken == 0 ? lead.secondLow : 0x80) ||
                cont > (taken == 0 ? lead.secondHigh : 0xBF)) {
                break;
            }
            ++taken;
            ++next;
        }
        if (lead.continuations >= 0 && taken == lead.continuations) {
            out.append(bytes.substr(i, next - i));
        } else {
            // These three bytes are U+FFFD in UTF-8. E2 82 41 gives one of them for E2 82, then
            // "A", because `next` stops at the byte that broke the sequence. Output can therefore
            // outgrow the reserved size.
            out += "\xEF\xBF\xBD";
        }
        i = next;
    }
    return out;
}

std::wstring strtowstr(const std::string& text) {
    return str2wstr(text);
}
std::wstring ba2wba(const std::string& text) {
    return str2wstr(text);
}

bool holdsLoneSurrogate(const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t c = unitAt(text, i);
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(unitAt(text, i + 1))) {
            // Steps over the low half too, which would otherwise be reported as lone on the next
            // round.
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            return true;
        }
    }
    return false;
}
