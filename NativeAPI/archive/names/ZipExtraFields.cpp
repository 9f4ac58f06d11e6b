/*
 * Reads and builds the tagged, little-endian records of a ZIP extra field. A caller finds a
 * record's data with findField and hands it to the decoder for that id, which yields a time or a
 * name; the two builders go the other way and return a complete record. The found data is a view
 * into the caller's block, so it is valid only as long as those bytes are. Nothing is kept between
 * calls.
 */
#include "ZipExtraFields.h"

#include <zlib.h>

#include "Utf8.h"

namespace zipextra {

namespace {

// Checks no bounds: the caller must make sure that `at + width` lies within `bytes`, and `width`
// may be at most 4.
std::uint32_t readLe(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        // Without the cast a byte from 0x80 up could be sign-extended and overwrite the higher
        // bits.
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

void appendLe(std::string& out, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

std::optional<std::string_view> findField(std::string_view block, std::uint16_t id) {
    std::size_t at = 0;
    while (block.size() - at >= 4) {
        const std::uint32_t fieldId = readLe(block, at, 2);
        const std::size_t size = readLe(block, at + 2, 2);
        // Keeps `at` from ever passing the end, so the unsigned subtraction in the loop condition
        // cannot wrap.
        if (size > block.size() - at - 4) {
            return std::nullopt;
        }
        if (fieldId == id) {
            return block.substr(at + 4, size);
        }
        at += 4 + size;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> modificationTime(std::string_view timestampData) {
    if (timestampData.size() < 5 || (static_cast<unsigned char>(timestampData[0]) & 0x01) == 0) {
        return std::nullopt;
    }
    return readLe(timestampData, 1, 4);
}

std::optional<std::int64_t> ntfsModificationTime(std::string_view ntfsData) {
    constexpr std::uint16_t kTimesTag = 1;
    constexpr std::size_t kTimesSize = 24;
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    if (ntfsData.size() < 4) {
        return std::nullopt;
    }
    // The size check before this keeps the first subtraction below from wrapping.
    std::size_t at = 4;  // behind the reserved bytes
    while (ntfsData.size() - at >= 4) {
        const std::uint32_t tag = readLe(ntfsData, at, 2);
        const std::size_t size = readLe(ntfsData, at + 2, 2);
        if (size > ntfsData.size() - at - 4) {
            return std::nullopt;
        }
        if (tag == kTimesTag) {
            if (size != kTimesSize) {
                return std::nullopt;
            }
            // The low half comes first; the high half is widened before the shift, which 32 bits
            // could not hold.
            const std::uint64_t ticks =
                readLe(ntfsData, at + 4, 4) | std::uint64_t{readLe(ntfsData, at + 8, 4)} << 32;
            if (ticks == 0) {
                return std::nullopt;
            }
            // Below 2^64 / 10^7 the whole seconds fit in 64 signed bits.
            return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
        }
        at += 4 + size;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> oldUnixModificationTime(std::string_view unixData) {
    // Both lengths start with the same two times, so offset 4 serves either.
    if (unixData.size() != 8 && unixData.size() != 12) {
        return std::nullopt;
    }
    return readLe(unixData, 4, 4);
}

namespace {

bool fitsUnsigned32(std::time_t time) {
    return time >= 0 && static_cast<std::uint64_t>(time) <= 0xFFFFFFFFu;
}

}  // namespace

std::string extendedTimestampField(std::time_t mtime) {
    if (!fitsUnsigned32(mtime)) {
        return {};
    }
    std::string field;
    appendLe(field, kExtendedTimestamp, 2);
    appendLe(field, 5, 2);
    field += '\x01';
    appendLe(field, static_cast<std::uint32_t>(mtime), 4);
    return field;
}

std::string localExtendedTimestampField(std::time_t mtime, std::time_t atime) {
    std::string field = extendedTimestampField(mtime);
    // The empty case must leave here, as the patches below index into the field.
    if (field.empty() || !fitsUnsigned32(atime)) {
        return field;
    }
    // Low byte of the size: 1 flags byte and two 4-byte times make 9.
    field[2] = 9;
    field[4] = '\x03';
    appendLe(field, static_cast<std::uint32_t>(atime), 4);
    return field;
}

std::optional<std::string> unicodePath(std::string_view pathData, std::string_view storedName) {
    // Version, CRC-32 and at least one name byte: 1 + 4 + 1.
    if (pathData.size() < 6 || pathData[0] != 1) {
        return std::nullopt;
    }
    const auto* nameBytes = reinterpret_cast<const Bytef*>(storedName.data());
    const uLong crc =
        ::crc32(::crc32(0L, Z_NULL, 0), nameBytes, static_cast<uInt>(storedName.size()));
    if (readLe(pathData, 1, 4) != crc) {
        return std::nullopt;
    }
    const std::string_view name = pathData.substr(5);
    if (!isUtf8(name)) {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace zipextra
