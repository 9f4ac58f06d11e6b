#pragma once

// The inputs the DEFLATE engines are tried on: text-like, incompressible and repetitive bytes at
// the sizes where a chunked stream changes its way, one table for every engine's test.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace deflatesamples {

using Bytes = std::vector<unsigned char>;

inline Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<unsigned char>(engine());
    }
    return out;
}

inline Bytes repetitive(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<unsigned char>("abcabcabd"[i % 9]);
    }
    return out;
}

// Words from a small vocabulary with numbers between: compresses like text, with dynamic
// Huffman blocks and matches of every distance.
inline Bytes textLike(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {
        "archive ", "entry ", "деревня ", "compressed ", "the ",
        "folder ",  "\n",     "size=",    "crc ",        "Velmora "};
    std::mt19937 engine(seed);
    std::string text;
    while (text.size() < size) {
        text += words[engine() % 10];
        if (engine() % 4 == 0) {
            text += std::to_string(engine() % 100000);
        }
    }
    return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

struct Sample {
    const char* name;
    Bytes data;
    std::size_t chunk;  // the chunk size the chunked deflater cuts it by
};

inline Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline std::vector<Sample> samples() {
    const std::size_t c = 16 * 1024;
    // Chunks long enough to be probed, each a stored block and more: those judged not worth
    // deflating go into the stream as stored blocks.
    const std::size_t p = 2 * 65535;
    return {
        {"empty", {}, c},
        {"one byte", {0x41}, c},
        {"one byte, chunk of one", {0x00}, 1},
        {"exactly one chunk", textLike(c, 1), c},
        {"one chunk and a byte", textLike(c + 1, 2), c},
        {"many chunks", textLike(10 * c + 77, 3), c},
        {"many chunks of one byte", textLike(300, 4), 1},
        {"tiny chunks", textLike(5000, 5), 7},
        {"incompressible", randomBytes(5 * c + 3, 6), c},
        {"incompressible, one chunk", randomBytes(c, 7), c},
        {"repetitive", repetitive(8 * c), c},
        {"repetitive, odd chunks", repetitive(100000), 12345},
        {"zeros", Bytes(3 * c + 5, 0), c},
        {"incompressible, probed chunks", randomBytes(3 * p + 70000, 8), p},
        {"incompressible, probed, whole stored blocks", randomBytes(2 * p, 9), p},
        {"noise and text in turn, probed chunks",
         joined(
             {randomBytes(p + 5, 10), textLike(p, 11), randomBytes(p / 2, 12), Bytes(100000, 0)}),
         p},
    };
}

}  // namespace deflatesamples
