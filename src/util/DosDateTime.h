// DOS dates and times (the resource directory's time stamp) and the proleptic Gregorian calendar arithmetic behind
// them. Nothing here converts between time zones.
#pragma once

#include <cstdint>
#include <optional>

namespace sigilbox {

struct CalendarDate {
    std::int32_t year = 0;
    std::int32_t month = 0; // 1..12
    std::int32_t day = 0;   // 1..31
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// 100-nanosecond intervals from 1601-01-01 00:00:00 to 1970-01-01 00:00:00.
inline constexpr std::uint64_t kIntervalsFrom1601To1970 = 116444736000000000ULL;
inline constexpr std::uint64_t kIntervalsPerSecond = 10000000ULL;

bool IsLeapYear(std::int32_t year);
std::int32_t DaysInMonth(std::int32_t year, std::int32_t month);
// Days from 1970-01-01 to `date` (negative before it), and back.
std::int64_t DaysSince1970(const CalendarDate& date);
CalendarDate DateFromDaysSince1970(std::int64_t days);

// The DOS date (bits 15-9 years since 1980, 8-5 month, 4-0 day) and DOS time (bits 15-11 hour, 10-5 minute, 4-0
// seconds / 2) as 100-nanosecond intervals since 1601-01-01 00:00:00, the fields counted as they are. Empty when the
// month is outside 1-12, the day is 0 or past the end of its month, the hour above 23, the minute above 59 or the
// seconds above 59: the checks DosDateTimeToFileTime makes.
std::optional<std::uint64_t> DosDateTimeToIntervals(std::uint16_t dosDate, std::uint16_t dosTime);

} // namespace sigilbox
