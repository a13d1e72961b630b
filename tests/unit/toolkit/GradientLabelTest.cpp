// The gradient heading's arithmetic: which rows of the coverage mask hold ink, and the colour and alpha each
// covered pixel gets from its row's place in the gradient.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "toolkit/GradientLabel.h"

namespace sigilbox {
namespace {

constexpr int kWidth = 3;

// A mask `height` rows high, black but for the given rows, whose middle pixel gets `coverage` in green only.
std::vector<std::uint8_t> MaskWithInk(int height, std::initializer_list<int> inkRows, std::uint8_t coverage = 255) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(kWidth) * height * 4, 0);
    for (const int y : inkRows) {
        mask[(static_cast<std::size_t>(y) * kWidth + 1) * 4 + 1] = coverage;
    }
    return mask;
}

std::array<std::uint8_t, 4> PixelAt(const std::vector<std::uint8_t>& mask, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
    return {mask[at], mask[at + 1], mask[at + 2], mask[at + 3]};
}

TEST(GradientInkRows, SpanTheCoveredRowsOrFallBackToTheTextBox) {
    struct Case {
        const char* name;
        std::initializer_list<int> inkRows;
        InkRows expected;
    };
    // Eight rows; the text box is rows 1 to 6 (textTop 1, textBottom 7).
    const Case cases[] = {
        {"glyphs in rows 2 to 5", {2, 3, 5}, {2, 5}},
        {"glyphs from the first row to the last", {0, 7}, {0, 7}},
        {"no ink: the text box's rows", {}, {1, 6}},
        {"ink in one row: the last row stays the text box's", {3}, {3, 6}},
        {"ink in the last row alone", {7}, {7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> mask = MaskWithInk(8, c.inkRows);
        const InkRows ink = FindInkRows(mask, kWidth, 8, 1, 7);
        EXPECT_EQ(ink.top, c.expected.top);
        EXPECT_EQ(ink.bottom, c.expected.bottom);
    }
}

TEST(GradientColours, EachRowTakesItsPlaceInTheGradientPremultiplied) {
    constexpr std::uint32_t kNavy = 0x800000;   // COLORREF: blue 128
    constexpr std::uint32_t kOrange = 0x0080FF; // red 255, green 128
    std::vector<std::uint8_t> mask = MaskWithInk(7, {0, 1, 2, 3, 4, 5, 6});
    ColourCoverage(mask, kWidth, 7, InkRows{1, 5}, kNavy, kOrange);
    struct Row {
        int y;
        std::array<std::uint8_t, 4> bgra;
    };
    const Row rows[] = {
        {0, {128, 0, 0, 255}},  // above the ink: the top colour
        {1, {128, 0, 0, 255}},  // the top ink row
        {3, {64, 64, 127, 255}}, // half way: each channel half way, rounded down
        {5, {0, 128, 255, 255}}, // the bottom ink row
        {6, {0, 128, 255, 255}}, // below the ink: the bottom colour
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.y);
        EXPECT_EQ(PixelAt(mask, 1, row.y), row.bgra);
        EXPECT_EQ(PixelAt(mask, 0, row.y), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "no coverage: transparent";
    }
}

TEST(GradientColours, CoverageIsTheBrightestChannelAndScalesTheColour) {
    std::vector<std::uint8_t> pixel = {10, 102, 50, 0}; // blue, green (the brightest: the coverage), red
    ColourCoverage(pixel, 1, 1, InkRows{0, 0}, 0xFFFFFF, 0xFFFFFF);
    EXPECT_EQ(pixel, (std::vector<std::uint8_t>{102, 102, 102, 102})) << "white at 102/255, premultiplied";
}

} // namespace
} // namespace sigilbox
