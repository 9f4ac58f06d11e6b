#include "Base64.h"

#include <array>
#include <cstdint>

#include "Utf8.h"

namespace {

// Both directions share this one alphabet, fixed when the library is loaded.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotInAlphabet = -1;

// The 6-bit value of each byte, or kNotInAlphabet. Built from kAlphabet so the two cannot drift;
// bytes of 0x80 and above are never in it, whatever the signedness of char.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) {
        entry = kNotInAlphabet;
    }
    for (std::size_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr std::array<std::int8_t, 256> kDecodeTable = makeDecodeTable();

// Through unsigned char: the value of a byte must not depend on the signedness of char.
std::uint32_t byteAt(const std::string& bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

char encodeSextet(std::uint32_t value) {
    return kAlphabet[value & 0x3F];
}

}  // namespace

std::string base64_encode(const std::string& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            byteAt(bytes, i) << 16 | byteAt(bytes, i + 1) << 8 | byteAt(bytes, i + 2);
        text += encodeSextet(group >> 18);
        text += encodeSextet(group >> 12);
        text += encodeSextet(group >> 6);
        text += encodeSextet(group);
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t group = byteAt(bytes, i) << 16;
        if (left == 2) {
            group |= byteAt(bytes, i + 1) << 8;
        }
        text += encodeSextet(group >> 18);
        text += encodeSextet(group >> 12);
        if (left == 2) {
            text += encodeSextet(group >> 6);
            text += '=';
        } else {
            text += "==";
        }
    }
    return text;
}

std::string base64_decode(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int collected = 0;
    for (const char c : text) {
        const std::int8_t value = kDecodeTable[static_cast<unsigned char>(c)];
        if (value == kNotInAlphabet) {
            break;  // "=" is not in the alphabet either
        }
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++collected == 4) {
            bytes += static_cast<char>(group >> 16 & 0xFF);
            bytes += static_cast<char>(group >> 8 & 0xFF);
            bytes += static_cast<char>(group & 0xFF);
            group = 0;
            collected = 0;
        }
    }
    // Low bits of the last character beyond the final whole byte are ignored.
    if (collected == 2) {
        bytes += static_cast<char>(group >> 4 & 0xFF);
    } else if (collected == 3) {
        bytes += static_cast<char>(group >> 10 & 0xFF);
        bytes += static_cast<char>(group >> 2 & 0xFF);
    }
    return bytes;
}

std::string raw2Base64(const std::string& bytes) {
    return base64_encode(bytes);
}

std::string base642Raw(const std::string& text) {
    return base64_decode(text);
}

std::wstring raw2Base64(const std::wstring& text) {
    return str2wstr(base64_encode(wstr2str(text)));
}

std::wstring base642Raw(const std::wstring& text) {
    return str2wstr(base64_decode(wstr2str(text)));
}
