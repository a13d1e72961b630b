/*
 * Checks the arithmetic that shrinks a screenshot in two independent steps. FitWithin picks the
 * target size from the screen size and two limits, and ScaleDown averages packed colour values
 * into a given size. The first test runs a table of screen sizes and judges results by properties,
 * not by fixed sizes. The second uses pictures small enough to work out by hand.
 */
#include "crash/send/screenshot/ScreenshotScale.h"
#include "toolkit/PngImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace sigilbox::crash {
namespace {

// The limits are the picture decoder's own: whatever FitWithin returns, the send assistant can show.
TEST(ScreenshotScale, FitsLargeScreensIntoTheDecodersLimits) {
    // 3840x4320 is 16588800 pixels, below 4096x4096 = 16777216, and stays as it is; 11520x2160 is
    // 24883200 and must shrink.
    const struct {
        const char* name;
        PixelSize screen;
        bool scaled;
    } cases[] = {
        {"one 4K screen", {3840, 2160}, false},
        {"exactly the pixel limit", {4096, 4096}, false},
        {"three 4K screens side by side", {11520, 2160}, true},
        {"two 4K screens stacked", {3840, 4320}, false},
        {"four 4K screens in a square", {7680, 4320}, true},
        {"one pixel over the pixel limit", {4097, 4096}, true},
        {"wider than the side limit", {20000, 100}, true},
        {"higher than the side limit", {100, 40000}, true},
        {"a one-pixel line too long", {1, 70000}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelSize fitted = FitWithin(c.screen, kMaxPngDimension, kMaxPngPixels);
        EXPECT_LE(fitted.width, kMaxPngDimension);
        EXPECT_LE(fitted.height, kMaxPngDimension);
        // Widened to 64 bits before multiplying, so an oversized result cannot wrap round and
        // pass.
        EXPECT_LE(std::uint64_t{fitted.width} * fitted.height, kMaxPngPixels);
        // A 1x70000 line shrunk in proportion would round to width 0, so each side has a floor of
        // one pixel.
        EXPECT_GE(fitted.width, 1u);
        EXPECT_GE(fitted.height, 1u);
        if (!c.scaled) {
            EXPECT_EQ(fitted, c.screen);
            // An unscaled size would fail the strict comparison below.
            continue;
        }
        EXPECT_LT(fitted.width * 1.0 * fitted.height, c.screen.width * 1.0 * c.screen.height);
        // The aspect is kept to within a pixel.
        const double aspect = static_cast<double>(c.screen.width) / c.screen.height;
        // One pixel of rounding in the height moves the width by the aspect: for 20000x100 that is
        // 200 pixels.
        EXPECT_NEAR(fitted.width, fitted.height * aspect, std::max(1.0, aspect) + 0.01);
        const bool atSideLimit = fitted.width == kMaxPngDimension || fitted.height == kMaxPngDimension;
        // Rounding to whole pixels may lose a little area, hence 99% and not the full limit.
        EXPECT_TRUE(atSideLimit || std::uint64_t{fitted.width} * fitted.height > kMaxPngPixels * 99 / 100)
            << "scaled no further than needed: " << fitted.width << "x" << fitted.height;
    }
}

TEST(ScreenshotScale, ScaledPixelsAreTheMeanOfWhatTheyCover) {
    // 6x4: a blanked edit (one colour, left half), a black and white checker (right half).
    constexpr std::uint32_t kBlank = 0xF0F0F0;
    std::vector<std::uint32_t> pixels(6 * 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            pixels[y * 6 + x] = x < 2 ? kBlank : ((x + y) % 2 == 0 ? 0xFFFFFF : 0x000000);
        }
    }
    // Each target pixel covers a 2x2 block. Columns 0 and 1 hold one colour and keep it exactly; a
    // checker block has two white and two black pixels, mean 127.5, rounded up to 0x80.
    EXPECT_EQ(ScaleDown(pixels, {6, 4}, {3, 2}),
              (std::vector<std::uint32_t>{kBlank, 0x808080, 0x808080, kBlank, 0x808080, 0x808080}));
    EXPECT_EQ(ScaleDown(pixels, {6, 4}, {6, 4}), pixels);
    // Sizes that do not divide: every target pixel still covers at least one source pixel.
    const std::vector<std::uint32_t> uniform(7 * 5, 0x123456);
    EXPECT_EQ(ScaleDown(uniform, {7, 5}, {3, 2}), std::vector<std::uint32_t>(3 * 2, 0x123456));
    // 35 pixels do not match 7x4 = 28.
    EXPECT_THROW(ScaleDown(uniform, {7, 4}, {3, 2}), std::invalid_argument);
    // A target wider than the source, 8 against 7, is refused: the function only shrinks.
    EXPECT_THROW(ScaleDown(uniform, {7, 5}, {8, 2}), std::invalid_argument);
}

} // namespace
} // namespace sigilbox::crash
