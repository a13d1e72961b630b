#include "crash/catch/ExceptionCountdown.h"

#include <gtest/gtest.h>

#include <limits>

namespace sigilbox::crash {
namespace {

TEST(ExceptionCountdown, TenthWithinWindowStartsItNinthDoesNot) {
    ExceptionCountdown countdown(420);
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(countdown.Record(i * 40'000)) << "exception " << i + 1;
    }
    EXPECT_TRUE(countdown.Record(9 * 40'000)) << "tenth after 360 s";
    EXPECT_TRUE(countdown.Record(9 * 40'000 + 1)) << "and every further one inside the window";
}

TEST(ExceptionCountdown, OldExceptionsLeaveTheWindow) {
    ExceptionCountdown countdown(420);
    for (int i = 0; i < 9; ++i) {
        countdown.Record(i * 1000);
    }
    // The first one lies exactly 420 s back: outside the window, so only nine count.
    EXPECT_FALSE(countdown.Record(420'000));
    EXPECT_TRUE(countdown.Record(420'500)) << "nine from 1..8 s, 420 s and 420.5 s";
}

// AutoClose comes from the settings resource: a damaged one may hold any 64-bit number.
TEST(ExceptionCountdown, WindowOfAnySizeFromTheRecord) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t windowSeconds;
        bool counts;
    } cases[] = {
        {420, false}, {0, false}, {-1, false}, {kMin, false}, {kMax / 1000 + 1, true},
        {kMax, true}, // these two overflowed the milliseconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowSeconds);
        ExceptionCountdown countdown(c.windowSeconds);
        for (int i = 0; i < 9; ++i) {
            EXPECT_FALSE(countdown.Record(i * 1000));
        }
        EXPECT_EQ(countdown.Record(kMax / 2), c.counts) << "the tenth, long after the first";
    }
}

} // namespace
} // namespace sigilbox::crash
