// Smooth resizing of the badge for higher dpi: the same size gives the same pixels, a larger one blends between
// neighbours and keeps the edges' colours, and a malformed image is refused.
#include "toolkit/ImageScale.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sigilbox {
namespace {

PngImage Row(std::initializer_list<std::uint8_t> greys) {
    PngImage image;
    image.width = static_cast<std::uint32_t>(greys.size());
    image.height = 1;
    for (const std::uint8_t grey : greys) {
        image.bgra.insert(image.bgra.end(), {grey, grey, grey, 255});
    }
    return image;
}

TEST(ImageScale, TheSameSizeGivesTheSamePixels) {
    PngImage image = Row({0, 40, 200, 255});
    image.bgra[7] = 128; // one half-transparent pixel
    EXPECT_EQ(ScaleSmoothly(image, 4, 1).bgra, image.bgra);
}

TEST(ImageScale, ALargerPictureBlendsBetweenNeighboursAndKeepsTheEdges) {
    const PngImage scaled = ScaleSmoothly(Row({0, 255}), 8, 3);
    ASSERT_EQ(scaled.bgra.size(), 8U * 3 * 4);
    for (std::uint32_t y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        const auto grey = [&](std::uint32_t x) { return scaled.bgra[(y * 8 + x) * 4]; };
        EXPECT_EQ(grey(0), 0);
        EXPECT_EQ(grey(7), 255);
        bool blended = false;
        for (std::uint32_t x = 1; x < 8; ++x) {
            EXPECT_GE(grey(x), grey(x - 1)) << "x " << x;
            blended = blended || (grey(x) > 0 && grey(x) < 255);
        }
        EXPECT_TRUE(blended) << "a smooth ramp, not doubled pixels";
        EXPECT_EQ(scaled.bgra[(y * 8 + 3) * 4 + 3], 255) << "alpha of opaque pixels stays opaque";
    }
}

TEST(ImageScale, AnEmptyOrInconsistentImageIsRefused) {
    PngImage broken = Row({1, 2});
    broken.bgra.pop_back();
    EXPECT_THROW(ScaleSmoothly(broken, 4, 2), std::invalid_argument);
    EXPECT_THROW(ScaleSmoothly(PngImage{}, 4, 2), std::invalid_argument);
    EXPECT_THROW(ScaleSmoothly(Row({1, 2}), 0, 2), std::invalid_argument);
}

} // namespace
} // namespace sigilbox
