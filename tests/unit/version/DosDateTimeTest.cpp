// DOS date and time conversion: the field checks of DosDateTimeToFileTime and Gregorian leap years.
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "VersionCases.h"
#include "util/DosDateTime.h"

namespace sigilbox {
namespace {

using test::DosCase;
using test::kDosCases;

TEST(DosDateTime, ConversionTable) {
    for (const DosCase& c : kDosCases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::uint64_t> intervals = DosDateTimeToIntervals(c.date, c.time);
        ASSERT_EQ(intervals.has_value(), c.secondsSince1970.has_value());
        if (intervals) {
            EXPECT_EQ(*intervals, (*c.secondsSince1970 + 11644473600ULL) * 10000000ULL);
        }
    }
}

TEST(DosDateTime, CalendarRoundTripOverFourCenturies) {
    // Every day from 1800 to 2200 maps to consecutive day numbers and back.
    std::int64_t expected = DaysSince1970(CalendarDate{1800, 1, 1});
    for (std::int32_t year = 1800; year < 2200; ++year) {
        for (std::int32_t month = 1; month <= 12; ++month) {
            for (std::int32_t day = 1; day <= DaysInMonth(year, month); ++day) {
                const CalendarDate date{year, month, day};
                ASSERT_EQ(DaysSince1970(date), expected) << year << '-' << month << '-' << day;
                ASSERT_EQ(DateFromDaysSince1970(expected), date);
                ++expected;
            }
        }
    }
    EXPECT_EQ(DaysSince1970(CalendarDate{1970, 1, 1}), 0);
}

} // namespace
} // namespace sigilbox
