#include "DeflateBlocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

bool operator==(const FinalBlock& a, const FinalBlock& b) {
    return a.headerBit == b.headerBit && a.endBit == b.endBit;
}

namespace {

constexpr unsigned kMaxCodeLength = 15;
constexpr std::size_t kTableSize = std::size_t{1} << kMaxCodeLength;

// Extra bits of the length symbols 257-285 and of the distance symbols 0-29.
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                      4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                      9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads the stream least significant bit first, 64 bits at a time where the input allows.
// Past the end it supplies zero bytes and counts them, so a truncated stream is noticed by
// position instead of by a read out of bounds.
class BitReader {
  public:
    BitReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // Makes at least 56 bits available.
    void refill() {
        if (next_ + 8 <= size_) {
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            bits_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            bits_ |= byte << count_;
            ++next_;
            count_ += 8;
        }
    }
    std::uint32_t peek(unsigned n) const {
        return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    }
    void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(unsigned n) {
        const std::uint32_t value = peek(n);
        drop(n);
        return value;
    }
    std::size_t position() const {
        return next_ * 8 - count_;
    }
    // Past the end by more than the zero padding one refill may add.
    bool overrun() const {
        return position() > size_ * 8;
    }
    // Continues at the byte `offset`, dropping what the buffer holds.
    void seek(std::size_t offset) {
        next_ = offset;
        bits_ = 0;
        count_ = 0;
    }

  private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t next_ = 0;  // the next byte to load
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

// One lookup table per code, indexed by the next `bits` input bits; 0 where no code starts with
// those bits (an incomplete code). What an entry holds depends on what the code is read for:
// - the code lengths of a dynamic block: symbol << 4 | code length;
// - skipping the symbols of a block: what the code says (literal, length, end of block, in the
//   low two bits) and, above them, how many bits to skip for it: its code and the extra bits
//   of its length or distance, so that a symbol costs one lookup. A symbol the format does not
//   define has no entry.
struct Table {
    std::uint16_t* entries;
    unsigned bits = 0;
};

enum class Code { CodeLengths, LiteralLength, Distance };
constexpr unsigned kLiteral = 1;
constexpr unsigned kLength = 2;
constexpr unsigned kEndOfBlock = 3;
constexpr unsigned kDistance = 1;

// The entry of `symbol`, whose code is `length` bits long, in a table read for `code`.
std::uint16_t tableEntry(Code code, std::size_t symbol, unsigned length) {
    unsigned entry = 0;
    switch (code) {
        case Code::CodeLengths:
            entry = static_cast<unsigned>(symbol) << 4 | length;
            break;
        case Code::LiteralLength:
            if (symbol < 256) {
                entry = length << 2 | kLiteral;
            } else if (symbol == 256) {
                entry = length << 2 | kEndOfBlock;
            } else if (symbol - 257 < kLengthExtra.size()) {
                entry = (length + kLengthExtra[symbol - 257]) << 2 | kLength;
            }
            break;
        case Code::Distance:
            if (symbol < kDistanceExtra.size()) {
                entry = (length + kDistanceExtra[symbol]) << 2 | kDistance;
            }
            break;
    }
    return static_cast<std::uint16_t>(entry);
}

// Builds the canonical code of `lengths`; false for an over-subscribed set of lengths. A code
// with no symbols at all yields a table whose every entry is invalid.
bool buildTable(const std::uint8_t* lengths, std::size_t count, Code reading, Table& table) {
    std::array<std::uint16_t, kMaxCodeLength + 1> perLength{};
    unsigned longest = 0;
    for (std::size_t s = 0; s < count; ++s) {
        ++perLength[lengths[s]];
        longest = std::max<unsigned>(longest, lengths[s]);
    }
    perLength[0] = 0;
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = left * 2 - perLength[length];
        if (left < 0) {
            return false;
        }
    }
    table.bits = std::max(longest, 1U);
    const std::size_t size = std::size_t{1} << table.bits;
    std::fill(table.entries, table.entries + size, std::uint16_t{0});
    std::array<std::uint32_t, kMaxCodeLength + 2> nextCode{};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        nextCode[length + 1] = (nextCode[length] + perLength[length]) << 1;
    }
    for (std::size_t s = 0; s < count; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) {
            continue;
        }
        const std::uint32_t code = nextCode[length]++;
        std::uint32_t reversed = 0;
        for (unsigned i = 0; i < length; ++i) {
            reversed |= ((code >> i) & 1U) << (length - 1 - i);
        }
        const std::uint16_t entry = tableEntry(reading, s, length);
        for (std::size_t i = reversed; i < size; i += std::size_t{1} << length) {
            table.entries[i] = entry;
        }
    }
    return true;
}

// Decodes one symbol; -1 where no code matches. Needs up to 15 bits in the reader.
inline int decode(BitReader& in, const Table& table) {
    const std::uint16_t entry = table.entries[in.peek(table.bits)];
    const unsigned length = entry & 15U;
    if (length == 0) {
        return -1;
    }
    in.drop(length);
    return entry >> 4;
}

// Skips the symbols of one Huffman block up to and including its end-of-block code.
bool skipSymbols(BitReader& in, const Table& litlen, const Table& distance) {
    for (;;) {
        // 56 bits cover the longest literal/length code with its extra bits (15 + 5) and the
        // longest distance code with its extra bits (15 + 13).
        in.refill();
        if (in.overrun()) {
            return false;
        }
        const unsigned entry = litlen.entries[in.peek(litlen.bits)];
        in.drop(entry >> 2);
        const unsigned kind = entry & 3U;
        if (kind == kLiteral) {
            continue;
        }
        if (kind != kLength) {
            return kind == kEndOfBlock;  // or no code at all
        }
        const unsigned distanceEntry = distance.entries[in.peek(distance.bits)];
        if (distanceEntry == 0) {
            return false;
        }
        in.drop(distanceEntry >> 2);
    }
}

// Reads the code lengths of a dynamic block and builds its two tables.
bool readDynamicCodes(BitReader& in, Table& litlen, Table& distance) {
    in.refill();
    const unsigned litlenCount = in.take(5) + 257;
    const unsigned distanceCount = in.take(5) + 1;
    const unsigned codeLengthCount = in.take(4) + 4;
    if (litlenCount > 286 || distanceCount > 30) {
        return false;
    }
    std::array<std::uint8_t, 19> codeLengthLengths{};
    for (unsigned i = 0; i < codeLengthCount; ++i) {
        in.refill();
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    }
    std::array<std::uint16_t, 1U << 7> codeLengthEntries{};
    Table codeLengths{codeLengthEntries.data()};
    if (!buildTable(codeLengthLengths.data(), codeLengthLengths.size(), Code::CodeLengths,
                    codeLengths)) {
        return false;
    }
    std::array<std::uint8_t, 286 + 30> lengths{};
    const unsigned total = litlenCount + distanceCount;
    unsigned filled = 0;
    while (filled < total) {
        in.refill();
        if (in.overrun()) {
            return false;
        }
        const int symbol = decode(in, codeLengths);
        if (symbol < 0) {
            return false;
        }
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (filled == 0) {
                return false;
            }
            value = lengths[filled - 1];
            repeat = 3 + in.take(2);
        } else if (symbol == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (filled + repeat > total) {
            return false;
        }
        std::fill_n(lengths.begin() + filled, repeat, value);
        filled += repeat;
    }
    if (lengths[256] == 0) {
        return false;  // a block must be able to end
    }
    return buildTable(lengths.data(), litlenCount, Code::LiteralLength, litlen) &&
           buildTable(lengths.data() + litlenCount, distanceCount, Code::Distance, distance);
}

// The fixed code of block type 1, built once.
struct FixedTables {
    std::vector<std::uint16_t> litlenEntries = std::vector<std::uint16_t>(1U << 9);
    std::vector<std::uint16_t> distanceEntries = std::vector<std::uint16_t>(1U << 5);
    Table litlen{litlenEntries.data()};
    Table distance{distanceEntries.data()};

    FixedTables() {
        std::array<std::uint8_t, 288> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        buildTable(lengths.data(), lengths.size(), Code::LiteralLength, litlen);
        std::array<std::uint8_t, 32> distances{};
        distances.fill(5);
        buildTable(distances.data(), distances.size(), Code::Distance, distance);
    }
};

const FixedTables& fixedTables() {
    static const FixedTables tables;
    return tables;
}

}  // namespace

DeflateBlockWalker::DeflateBlockWalker() : litlen_(kTableSize), distance_(kTableSize) {}

std::optional<FinalBlock> DeflateBlockWalker::finalBlock(const unsigned char* data,
                                                         std::size_t size) {
    BitReader in(data, size);
    Table litlen{litlen_.data()};
    Table distance{distance_.data()};
    for (;;) {
        in.refill();
        const std::size_t header = in.position();
        const bool final = in.take(1) != 0;
        const unsigned type = in.take(2);
        bool ended = false;
        if (type == 0) {
            const std::size_t start = (in.position() + 7) / 8;
            if (start + 4 > size) {
                return std::nullopt;
            }
            const std::size_t length = data[start] | std::size_t{data[start + 1]} << 8;
            const std::size_t check = data[start + 2] | std::size_t{data[start + 3]} << 8;
            if ((length ^ check) != 0xFFFF || length > size - start - 4) {
                return std::nullopt;
            }
            in.seek(start + 4 + length);
            ended = true;
        } else if (type == 1) {
            ended = skipSymbols(in, fixedTables().litlen, fixedTables().distance);
        } else if (type == 2) {
            ended = readDynamicCodes(in, litlen, distance) && skipSymbols(in, litlen, distance);
        }
        if (!ended || in.overrun()) {
            return std::nullopt;
        }
        if (final) {
            const std::size_t end = in.position();
            if ((end + 7) / 8 != size) {
                return std::nullopt;
            }
            return FinalBlock{header, end};
        }
    }
}

ZlibFinalBlockLocator::ZlibFinalBlockLocator() : scratch_(std::size_t{64} * 1024) {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
    }
}

ZlibFinalBlockLocator::~ZlibFinalBlockLocator() {
    inflateEnd(&stream_);
}

std::optional<FinalBlock> ZlibFinalBlockLocator::finalBlock(const unsigned char* data,
                                                            std::size_t size) {
    if (size == 0 || size > UINT32_MAX || inflateReset(&stream_) != Z_OK) {
        return std::nullopt;
    }
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    // The first block starts at bit 0; each later one right where inflate stopped after an
    // end-of-block code, less the bits of that byte it has not used.
    std::size_t header = 0;
    for (;;) {
        stream_.next_out = scratch_.data();
        stream_.avail_out = static_cast<uInt>(scratch_.size());
        // A truncated stream ends in Z_BUF_ERROR (no progress), a damaged one in Z_DATA_ERROR.
        // Z_STREAM_END never comes first: with Z_BLOCK inflate stops after the last block's
        // end-of-block code, before it skips to the next byte.
        if (inflate(&stream_, Z_BLOCK) != Z_OK) {
            return std::nullopt;
        }
        // Bit 128: stopped at a block boundary; bit 64: the block just read was the last.
        const int type = stream_.data_type;
        if ((type & 128) == 0) {
            continue;
        }
        const std::size_t position = static_cast<std::size_t>(stream_.next_in - data) * 8 -
                                     static_cast<std::size_t>(type & 7);
        if ((type & 64) == 0) {
            header = position;
            continue;
        }
        // inflate hands back whole bytes it has not used, so none may be left.
        if (stream_.avail_in != 0) {
            return std::nullopt;
        }
        return FinalBlock{header, position};
    }
}
