#pragma once

// DOS date and time fields of ZIP headers, which hold local time with two-second steps from
// 1980-01-01 00:00:00 to 2107-12-31 23:59:58, and the modification time of an entry.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

struct DosDateTime {
    std::uint16_t date = 0;  // bits 15-9 year since 1980, 8-5 month, 4-0 day
    std::uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
};

// The moment the fields name, read as local time of this process's time zone (mktime decides
// whether summer time applies; a local time that the clock skipped is moved forward by it).
// Nothing for a date or time that cannot be: month 0 or above 12, day 0 or past the month's
// last (February 29 only in leap years), hour above 23, minute above 59, seconds above 58.
std::optional<std::time_t> dosToTime(DosDateTime fields);

// `moment` as local DOS fields. Seconds are rounded down to even. A moment before
// 1980-01-01 00:00:00 local gives that date; one past 2107-12-31 23:59:58 local gives that.
DosDateTime timeToDos(std::time_t moment);

// The modification time of an entry, from the first source in `extraBlock` that gives one: the
// extended timestamp field (0x5455) when it carries the modification time, the NTFS field
// (0x000a), the old Unix field (0x5855); else the entry's DOS fields read as local time. The three
// fields are UTC, so they do not depend on the zone the archive was made in. A field that is
// damaged, too short or silent on the modification time is passed over. Nothing when no field
// gives a time and the DOS date is impossible.
std::optional<std::time_t> entryModificationTime(DosDateTime fields, std::string_view extraBlock);
