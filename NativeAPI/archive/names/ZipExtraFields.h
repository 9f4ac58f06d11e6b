#pragma once

// The extra-field blocks of a ZIP entry and the fields the service reads and writes: the
// extended timestamp (0x5455), the Unicode Path field (0x7075), and the times other makers store:
// NTFS (0x000a, from Windows' archivers) and Info-ZIP's old Unix field (0x5855, from macOS).
// Every reader here takes bytes from the archive as they are: a damaged block is never read
// beyond its end, it only yields "not found".

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zipextra {

constexpr std::uint16_t kExtendedTimestamp = 0x5455;
constexpr std::uint16_t kUnicodePath = 0x7075;
constexpr std::uint16_t kNtfsTimes = 0x000a;
constexpr std::uint16_t kOldUnixTimes = 0x5855;

// The data of the first field with `id` in `block` (a header's extra field: records of a 16-bit
// id, a 16-bit size and that many bytes). The walk stops at a record whose 4-byte head or
// declared size runs past the end of the block: that record and everything behind it count as
// absent. A found field may be empty (size 0).
std::optional<std::string_view> findField(std::string_view block, std::uint16_t id);

// The modification time of an extended timestamp field's data (the bytes behind its head): a
// flags byte whose bit 0 announces the modification time, then that time as unsigned 32-bit
// seconds since 1970 UTC. The local and the central form start alike, so both are read here.
// Nothing when the bit is clear or the data is shorter than 5 bytes.
std::optional<std::uint32_t> modificationTime(std::string_view timestampData);

// The modification time of an NTFS field's data in whole seconds since 1970 UTC, rounded down
// (negative before 1970, back to 1601): 4 reserved bytes, then attributes of a 16-bit tag, a
// 16-bit size and that many bytes; tag 1 holds the modification, access and creation times as
// 64-bit FILETIMEs (100 ns steps since 1601-01-01 UTC). Nothing when no tag 1 comes before an
// attribute that runs past the end, when tag 1 is not 24 bytes long, or when its modification
// time is 0 (not recorded).
std::optional<std::int64_t> ntfsModificationTime(std::string_view ntfsData);

// The modification time of an old Unix field's data: the access and the modification time as
// unsigned 32-bit seconds since 1970 UTC, followed in a local header by a 16-bit user and group
// id. Nothing unless the data is 8 or 12 bytes long.
std::optional<std::uint32_t> oldUnixModificationTime(std::string_view unixData);

// A whole extended timestamp field (head included) holding only the modification time: flags
// 0x01 and the 4-byte time, as a central record carries it. Empty when `mtime` lies outside
// 1970-01-01 .. 2106-02-07 (the field's unsigned 32-bit range).
std::string extendedTimestampField(std::time_t mtime);

// The same field for a local header, with an access time too when it is in range (flags 0x03,
// 13 bytes, as Info-ZIP's zip writes it): some readers parse a local field only when it is longer
// than 9 bytes, and fall back to the DOS time, off by the time zone, when it is not.
std::string localExtendedTimestampField(std::time_t mtime, std::time_t atime);

// The UTF-8 name of a Unicode Path field's data: version 1, then the CRC-32 of the name bytes
// stored in the header, then the name. Nothing when the version is not 1, the CRC-32 does not
// match `storedName` (the name was changed by a tool that did not know the field), or the name
// is empty or not valid UTF-8.
std::optional<std::string> unicodePath(std::string_view pathData, std::string_view storedName);

}  // namespace zipextra
