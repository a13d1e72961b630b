#include "crash/catch/ExceptionCountdown.h"

#include <gtest/gtest.h>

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

TEST(ExceptionCountdown, ZeroWindowNeverCounts) {
    ExceptionCountdown countdown(0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(countdown.Record(0));
    }
}

} // namespace
} // namespace sigilbox::crash
