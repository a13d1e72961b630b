/*
 * Pins the number rules of a spin edit field, which work on its text and a range without any
 * window. The functions share one reading of the text but clamp at different points: reading does
 * not clamp, stepping clamps its result, and leaving the field rewrites only a number out of
 * range. The cases run against one shared range.
 */
#include "toolkit/SpinEditLogic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sigilbox {
namespace {

// A minimum other than 0 keeps two results apart: empty text reads as 0, text that is no number as
// 2.
constexpr SpinRange kLength{2, 999};

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(SpinEditLogic, ReadsTheTrimmedTextWithoutClamping) {
    const struct {
        std::u16string text;
        std::int32_t value;
    } cases[] = {
        {u"", 0},
        {u"   ", 0},
        {u"10", 10},
        {u" 7 ", 7},
        {u"\t8\t", 8},
        {u"0", 0},
        {u"1", 1},
        {u"5000", 5000},
        {u"-5", -5},
        {u"+7", 7},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        // No valid 32-bit integer: the minimum.
        {u"abc", 2},
        {u"12a", 2},
        {u"1 2", 2},
        {u"-", 2},
        {u"2147483648", 2},
        {u"-2147483649", 2},
        {u"99999999999999999999", 2},
        {u"\uFF11", 2}, // a full-width digit is no digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(ReadSpinValue(c.text, kLength), c.value);
    }
}

TEST(SpinEditLogic, SettingClampsAndWritesDecimal) {
    EXPECT_EQ(SpinValueText(10, kLength), u"10");
    EXPECT_EQ(SpinValueText(1, kLength), u"2");
    EXPECT_EQ(SpinValueText(0, kLength), u"2");
    EXPECT_EQ(SpinValueText(1000, kLength), u"999");
    // 2^40 cut to 32 bits would be 0 and come out as 2, so this shows that the clamp sees all 64
    // bits.
    EXPECT_EQ(SpinValueText(std::int64_t{1} << 40, kLength), u"999");
    EXPECT_EQ(SpinValueText(-(std::int64_t{1} << 40), kLength), u"2");
}

TEST(SpinEditLogic, FocusLossClampsOutOfRangeButKeepsEmptyAndNonNumbers) {
    const struct {
        std::u16string text;
        // nullopt leaves the text as it is, blanks included. Empty text stays although it reads as
        // 0, below the minimum.
        std::optional<std::u16string> after;
    } cases[] = {
        {u"", std::nullopt},    {u"  ", std::nullopt}, {u"10", std::nullopt}, {u" 500 ", std::nullopt},
        {u"abc", std::nullopt}, {u"1", u"2"},          {u"0", u"2"},          {u"-3", u"2"},
        {u"5000", u"999"},      {u" 1000 ", u"999"},   {u"2", std::nullopt},  {u"999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(SpinTextAfterFocusLoss(c.text, kLength), c.after);
    }
}

TEST(SpinEditLogic, StepsAreAlwaysClamped) {
    // The step is added to the unclamped value and the sum is clamped: 5000 - 1 gives 999, not
    // 998, and 1 + 1 gives 2, not 3. 2147483647 + 1 must not wrap to a negative number, which
    // would give 2.
    const struct {
        std::u16string text;
        std::int32_t delta;
        std::int32_t value;
    } cases[] = {
        {u"10", 1, 11},          {u"10", -1, 9},   {u"10", 10, 20},
        {u"10", -10, 2},         {u"999", 1, 999}, {u"995", 10, 999},
        {u"2", -1, 2},           {u"", 1, 2},      {u"", -1, 2},
        {u"5000", -1, 999},      {u"1", 1, 2},     {u"abc", 1, 3},
        {u"2147483647", 1, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text) + " " + std::to_string(c.delta));
        EXPECT_EQ(SteppedSpinValue(c.text, c.delta, kLength), c.value);
    }
}

TEST(SpinEditLogic, TypingAdmitsDigitsAndControlCharactersOnly) {
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        EXPECT_TRUE(SpinEditAdmitsTypedChar(c));
    }
    for (const char16_t c : {u'\b', char16_t{0x16} /* Ctrl+V */, char16_t{0x03} /* Ctrl+C */, char16_t{0x7F}}) {
        EXPECT_TRUE(SpinEditAdmitsTypedChar(c)) << static_cast<int>(c);
    }
    // Signs are refused here though ReadSpinValue accepts them. The last two, superscript two and
    // full-width one, are digits only in a wider Unicode sense.
    for (const char16_t c : {u'a', u'-', u'+', u' ', u'.', u'\u00B2', u'\uFF11'}) {
        EXPECT_FALSE(SpinEditAdmitsTypedChar(c)) << static_cast<int>(c);
    }
}

} // namespace
} // namespace sigilbox
