// Base64, the human-readable byte rendering and the UTF-8 conversions of the foundation library:
// each input is taken as bytes, as a narrow text and as wide characters, and the round trips and
// sizes are checked against small reference computations of our own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base64.h"
#include "ByteRendering.h"
#include "FuzzSupport.h"
#include "Utf8.h"

namespace {

// Runs three independent checks on the same bytes, keeping nothing from one input to the next. The
// Base64 and rendering checks compare library calls with each other and with sizes worked out by
// hand. The UTF-8 check leans on a small encoder, a strict decoder and a surrogate filter written
// here, so that the library is not its own judge. This range test underlies the last two of those
// and is also applied to what the library decodes.
bool isScalar(std::uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Reference encoder, written from the UTF-8 definition.
std::string encodeUtf8(const std::u32string& text) {
    // Expects scalar values and does not test for them; scalarsOf has filtered the text by then.
    // 0x20AC, for example, takes the three-byte branch and becomes E2 82 AC.
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Reference strict decoder: true when all of `bytes` is well-formed UTF-8.
bool isUtf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads C0 and C1 are left out because they could only spell values below 0x80, which
            // need one byte.
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is malformed, and this test keeps the loop
        // below inside it.
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by sequence length, so the first two places are fillers. E0 80 80 yields 0,
        // below 0x800, and is refused as overlong; ED A0 80 yields the surrogate 0xD800 and F4 90
        // 80 80 yields 0x110000, both refused by isScalar.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || !isScalar(value)) {
            return false;
        }
        i += length;
    }
    return true;
}

// What wstr2str keeps of wide text: surrogate pairs joined, other non-scalar values dropped.
std::u32string scalarsOf(const std::wstring& text) {
    std::u32string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const auto low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
                // step of the index then keeps the low half from being looked at again.
                kept += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate without its partner arrives here and is dropped alone; the character
        // after it is judged on its own in the next round.
        if (isScalar(c)) {
            kept += static_cast<char32_t>(c);
        }
    }
    return kept;
}

// Gives one wide character per scalar with no surrogate pairs, which relies on a 32-bit wchar_t.
std::wstring widen(const std::u32string& text) {
    return std::wstring(text.begin(), text.end());
}

bool isBase64Digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

void checkBase64(const std::string& bytes) {
    const std::string encoded = base64_encode(bytes);
    // The division comes first and rounds up to whole groups: four bytes give 6 / 3 * 4 = 8
    // characters, and none give 0.
    FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4, "encoded length");
    FUZZ_CHECK(base64_decode(encoded) == bytes, "decode(encode(x)) == x");
    FUZZ_CHECK(raw2Base64(bytes) == encoded && base642Raw(encoded) == bytes, "aliases");

    // Decoding the input as text: only the run of alphabet characters before the first stop
    // counts; a single left-over character gives nothing.
    std::size_t run = 0;
    while (run < bytes.size() && isBase64Digit(bytes[run])) {
        ++run;
    }
    // Bytes gained from the characters left after whole groups of four: one holds just 6 bits and
    // gives none, two give one, three give two. A run of 7 thus decodes to 3 + 2 = 5 bytes.
    const std::size_t tail[] = {0, 0, 1, 2};
    const std::string decoded = base64_decode(bytes);
    FUZZ_CHECK(decoded.size() == run / 4 * 3 + tail[run % 4], "decoded length");
    // With a partial group the last character has spare bits that decoding discards, and encoding
    // adds padding, so the text need not come back.
    if (run % 4 == 0) {
        FUZZ_CHECK(base64_encode(decoded) == bytes.substr(0, run), "a whole run re-encodes");
    }
}

void checkRendering(const std::string& bytes) {
    const std::string rendered = raw2HRS(bytes);
    bool plainAscii = true;
    for (char c : rendered) {
        FUZZ_CHECK(c >= 0x21 && c <= 0x7E, "rendering is visible ASCII");
    }
    for (char c : bytes) {
        // Bytes from 0x80 up and parentheses exclude the input from the exact round trip; it is
        // still rendered and parsed.
        plainAscii = plainAscii && static_cast<unsigned char>(c) < 0x80 && c != '(' && c != ')';
    }
    const std::wstring parsed = hrs2Raw(str2wstr(rendered));
    if (plainAscii) {
        FUZZ_CHECK(parsed == std::wstring(bytes.begin(), bytes.end()), "hrs2Raw(raw2HRS(x))");
    }

    // Any text as a rendering: the buffer form agrees with the string form up to its size.
    const std::wstring text = str2wstr(bytes);
    const std::wstring whole = hrs2Raw(text);
    // The sizes cover truncation as well as a buffer with one place to spare. If the whole result
    // has 5 characters, the sizes 1, 2, 7 and 6 must store 1, 2, 5 and 5.
    for (int outSize : {1, 2, 7, static_cast<int>(whole.size()) + 1}) {
        std::vector<wchar_t> out(static_cast<std::size_t>(outSize), L'#');
        const int stored = hrs2Raw(out.data(), text, outSize);
        FUZZ_CHECK(stored >= 0 && stored <= outSize, "stored count in range");
        // For an empty result just the range of the count is checked.
        if (!whole.empty()) {
            const auto expected = std::min<std::size_t>(whole.size(), out.size());
            FUZZ_CHECK(static_cast<std::size_t>(stored) == expected, "buffer count");
            FUZZ_CHECK(std::wstring(out.data(), expected) == whole.substr(0, expected),
                       "buffer content");
        }
    }
}

void checkUtf8(const std::string& bytes) {
    const std::wstring decoded = str2wstr(bytes);
    for (wchar_t c : decoded) {
        FUZZ_CHECK(isScalar(static_cast<std::uint32_t>(c)), "str2wstr gives scalar values");
    }
    const std::string again = wstr2str(decoded);
    FUZZ_CHECK(isUtf8(again), "wstr2str gives UTF-8");
    // This must hold for malformed input too, because the first decoding has already reduced it to
    // scalar values.
    FUZZ_CHECK(str2wstr(again) == decoded, "str2wstr(wstr2str(w)) == w");
    if (isUtf8(bytes)) {
        FUZZ_CHECK(again == bytes, "valid UTF-8 survives the round trip");
    }

    // The same bytes as 32-bit wide characters of any value.
    std::wstring wide(bytes.size() / 4, L'\0');
    // Up to three trailing bytes are left out: 10 bytes make two characters. Copying raw bytes
    // brings in surrogates and values above 0x10FFFF, which decoding UTF-8 would not produce.
    std::memcpy(&wide[0], bytes.data(), wide.size() * 4);
    const std::string narrow = wstr2str(wide);
    const std::u32string kept = scalarsOf(wide);
    FUZZ_CHECK(narrow == encodeUtf8(kept), "wstr2str matches the reference encoder");
    FUZZ_CHECK(str2wstr(narrow) == widen(kept), "scalars come back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkBase64(bytes);
    checkRendering(bytes);
    checkUtf8(bytes);
    return 0;
}
