/*
 * Converts between packed DOS date and time words and time_t through the C library's local-time
 * functions, and picks an entry's modification time. entryModificationTime tries the extra fields
 * in a fixed order and falls back to dosToTime, which checks the fields before mktime sees them.
 * timeToDos goes the other way and clamps instead of failing. No state is kept here, but the DOS
 * conversions depend on the time zone of the process.
 */
#include "DosTime.h"

#include "ZipExtraFields.h"

namespace {

constexpr int kFirstYear = 1980;
// Seven bits hold the year, so the last one is 1980 + 127.
constexpr int kLastYear = 2107;

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::time_t> dosToTime(DosDateTime fields) {
    // For example 0x585D unpacks to 1980 + 44 = 2024, month 2, day 29, which passes because 2024
    // is a leap year.
    const int year = kFirstYear + (fields.date >> 9);
    const int month = (fields.date >> 5) & 0x0F;
    const int day = fields.date & 0x1F;
    const int hour = fields.time >> 11;
    const int minute = (fields.time >> 5) & 0x3F;
    const int second = (fields.time & 0x1F) * 2;
    // mktime would turn April 31 into May 1 instead of failing, so impossible fields are refused
    // first. The month is tested before daysInMonth, which indexes its table with month - 1.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 58) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    if (moment == static_cast<std::time_t>(-1)) {
        return std::nullopt;  // no DOS date is one second before 1970: mktime failed
    }
    return moment;
}

DosDateTime timeToDos(std::time_t moment) {
    constexpr DosDateTime kFirst{(0 << 9) | (1 << 5) | 1, 0};
    constexpr DosDateTime kLast{static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
                                static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)};
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr) {
        return moment < 0 ? kFirst : kLast;  // beyond the years a tm can hold
    }
    // The range is judged on the local year, since one moment can fall in 1979 in one zone and in
    // 1980 in another.
    const int year = local.tm_year + 1900;
    if (year < kFirstYear) {
        return kFirst;
    }
    if (year > kLastYear) {
        return kLast;
    }
    // A leap second (tm_sec 60) stays in its minute.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    DosDateTime fields;
    fields.date = static_cast<std::uint16_t>(((year - kFirstYear) << 9) |
                                             ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Halving drops the odd second: 59 is stored as 29 and reads back as 58.
    fields.time =
        static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
    return fields;
}

std::optional<std::time_t> entryModificationTime(DosDateTime fields, std::string_view extraBlock) {
    // A FILETIME's seconds reach year 60056, an unsigned 32-bit time 2106.
    static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "every field's moment is a time_t");
    if (const auto data = zipextra::findField(extraBlock, zipextra::kExtendedTimestamp)) {
        if (const auto seconds = zipextra::modificationTime(*data)) {
            return static_cast<std::time_t>(*seconds);
        }
    }
    if (const auto data = zipextra::findField(extraBlock, zipextra::kNtfsTimes)) {
        if (const auto seconds = zipextra::ntfsModificationTime(*data)) {
            return static_cast<std::time_t>(*seconds);
        }
    }
    if (const auto data = zipextra::findField(extraBlock, zipextra::kOldUnixTimes)) {
        if (const auto seconds = zipextra::oldUnixModificationTime(*data)) {
            return static_cast<std::time_t>(*seconds);
        }
    }
    return dosToTime(fields);
}
