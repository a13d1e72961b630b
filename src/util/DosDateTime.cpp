// DOS date and time conversion on the proleptic Gregorian calendar.
#include "util/DosDateTime.h"

namespace sigilbox {

namespace {
// Converts calendar dates to day counts from 1970 and back, and turns a packed DOS date and time
// into 100-nanosecond intervals since 1601. The DOS conversion unpacks the bit fields, rejects
// impossible ones, then scales the day count to seconds and intervals. It is all integer
// arithmetic without shared state.
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int32_t kDosEpochYear = 1980;
} // namespace

bool IsLeapYear(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t DaysInMonth(std::int32_t year, std::int32_t month) {
    constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) {
        return 29;
    }
    // The month indexes the table directly, so callers must pass 1 to 12.
    return kDays[month - 1];
}

// Civil-date arithmetic in 400-year eras that start on 1 March, so the leap day falls at the end of a year.
std::int64_t DaysSince1970(const CalendarDate& date) {
    const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first: -1 gives -400 / 400 =
    // -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t monthFromMarch = (date.month + 9) % 12;
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1970-01-01 counts as year 1969 from March: era 4, day of era 135080, and 4 * 146097 + 135080
    // - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

CalendarDate DateFromDaysSince1970(std::int64_t days) {
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    // Takes out the leap days before dividing. The era's last day, 146096, gives 145999 / 365 =
    // 399; without the final term it would give 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CalendarDate date;
    date.day = static_cast<std::int32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.month = static_cast<std::int32_t>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.year = static_cast<std::int32_t>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

std::optional<std::uint64_t> DosDateTimeToIntervals(std::uint16_t dosDate, std::uint16_t dosTime) {
    const CalendarDate date{kDosEpochYear + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F};
    const std::int32_t hour = dosTime >> 11;
    const std::int32_t minute = (dosTime >> 5) & 0x3F;
    // Raw values 30 and 31 become 60 and 62, which the check below rejects.
    const std::int32_t second = (dosTime & 0x1F) * 2;
    // The month is tested first, so DaysInMonth never sees one outside its table.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > DaysInMonth(date.year, date.month) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Every DOS date lies after 1970, so the count of seconds is positive.
    const std::int64_t seconds = DaysSince1970(date) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return kIntervalsFrom1601To1970 + static_cast<std::uint64_t>(seconds) * kIntervalsPerSecond;
}

} // namespace sigilbox
