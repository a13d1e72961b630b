// RandomRange's arithmetic and the Windows version tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "util/vexUtils.h"

namespace sigilbox {
namespace {

// Answers each draw with a fixed choice and records the n it was asked for.
class ScriptedSource final : public RandomSource {
public:
    enum class Answer { Lowest, Highest };
    explicit ScriptedSource(Answer answer) : answer_(answer) {}
    std::uint32_t Below(std::uint32_t n) override {
        asked.push_back(n);
        return answer_ == Answer::Lowest ? 0 : n - 1;
    }
    std::vector<std::uint32_t> asked;

private:
    Answer answer_;
};

struct RangeCase {
    std::int32_t lo;
    std::int32_t hi;
    std::uint32_t width;
};

TEST(RandomRange, AsksForTheInclusiveWidthAndReachesBothEnds) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const RangeCase cases[] = {
        {7, 7, 1},
        {1, 56, 56},
        {0, 93, 94},
        {-5, 5, 11},
        {kMax - 1, kMax, 2},
        {kMin, kMin + 3, 4},
        {kMin, -1, 0x80000000u},
        {kMin + 1, kMax, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        ScriptedSource low(ScriptedSource::Answer::Lowest);
        ScriptedSource high(ScriptedSource::Answer::Highest);
        EXPECT_EQ(RandomRange(low, c.lo, c.hi), c.lo);
        EXPECT_EQ(RandomRange(high, c.lo, c.hi), c.hi);
        EXPECT_EQ(low.asked, std::vector<std::uint32_t>{c.width});
    }
}

TEST(RandomRange, SingleValueRangeAlwaysYieldsIt) {
    ChaChaRandom generator(RandomKey{1});
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(RandomRange(generator, 7, 7), 7);
    }
}

TEST(RandomRange, OneToNCoversEveryValueAndNothingElse) {
    ChaChaRandom generator(RandomKey{2});
    for (const std::int32_t n : {1, 2, 6, 20, 56, 94}) {
        SCOPED_TRACE(n);
        std::set<std::int32_t> seen;
        for (int i = 0; i < 100 * n; ++i) {
            const std::int32_t v = RandomRange(generator, 1, n);
            ASSERT_GE(v, 1);
            ASSERT_LE(v, n);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(n));
    }
}

TEST(RandomRange, RangesWithoutAValidWidthAreRejected) {
    ChaChaRandom generator(RandomKey{3});
    EXPECT_THROW(RandomRange(generator, 5, 4), std::invalid_argument);
    // hi - lo + 1 = 2^32 does not fit the 32-bit draw.
    EXPECT_THROW(
        RandomRange(generator, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()),
        std::invalid_argument);
}

TEST(RandomRange, ProcessGeneratorDrawsOnceSeeded) {
    SeedRandom();
    for (int i = 0; i < 100; ++i) {
        const std::int32_t v = RandomRange(1, 6);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
    }
}

struct VersionCase {
    const char* system;
    WindowsVersionData version;
    bool nt;
    bool win2000OrLater;
};

TEST(WindowsVersion, TestsFollowPlatformIdAndMajorVersion) {
    const VersionCase cases[] = {
        {"Win32s", {0, 3}, false, false},
        {"Windows 95/98/Me", {1, 4}, false, false},
        {"95 family reporting a high major", {1, 5}, false, false},
        {"Windows NT 4.0", {2, 4}, true, false},
        {"Windows 2000", {2, 5}, true, true},
        {"Windows XP (5.1 reports major 5)", {2, 5}, true, true},
        {"Vista / 7", {2, 6}, true, true},
        {"Windows 10", {2, 10}, true, true},
        {"unknown platform 3", {3, 10}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        EXPECT_EQ(IsWinNT(c.version), c.nt);
        EXPECT_EQ(IsWin2000OrLater(c.version), c.win2000OrLater);
    }
}

} // namespace
} // namespace sigilbox
