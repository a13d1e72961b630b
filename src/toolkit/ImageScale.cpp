/*
 * Resizes a four-channel picture by bilinear mixing in integer arithmetic. For each target row and
 * column, Sample gives a source pixel and the weight of its next neighbour. ScaleSmoothly mixes
 * the four surrounding pixels, first across and then down, treating the channels alike, and
 * returns a new picture.
 */
#include "toolkit/ImageScale.h"

#include <algorithm>
#include <stdexcept>

namespace sigilbox {

namespace {

// Where a target pixel's centre falls in the source, in 1/256 of a source pixel, clamped to the outer centres.
struct SamplePoint {
    std::uint32_t index;    // the source pixel left of (or above) the point
    std::uint32_t fraction; // 0..256: the weight of the next pixel
};

// Computes (target + 1/2) * sourceSize / targetSize - 1/2 in 256ths. From 2 pixels to 4, target 1
// gives 3 * 512 / 8 - 128 = 64: index 0, fraction 64. Target 0 gives -64, clamped to 0; target 3
// gives 320, clamped to 256: index 1, fraction 0.
SamplePoint Sample(std::uint32_t target, std::uint32_t targetSize, std::uint32_t sourceSize) {
    const std::int64_t fixed =
        (static_cast<std::int64_t>(2 * target + 1) * sourceSize * 256) / (2 * static_cast<std::int64_t>(targetSize)) -
        128;
    const std::int64_t clamped = std::clamp<std::int64_t>(fixed, 0, static_cast<std::int64_t>(sourceSize - 1) * 256);
    return {static_cast<std::uint32_t>(clamped / 256), static_cast<std::uint32_t>(clamped % 256)};
}

} // namespace

PngImage ScaleSmoothly(const PngImage& image, std::uint32_t width, std::uint32_t height) {
    // A zero size would divide by zero or wrap sourceSize - 1 in Sample, and `at` indexes without
    // a bounds check, so the array has to match the dimensions exactly.
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0 ||
        image.bgra.size() != std::size_t{image.width} * image.height * 4) {
        throw std::invalid_argument("ScaleSmoothly: empty or inconsistent image");
    }
    PngImage scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.bgra.resize(std::size_t{width} * height * 4);
    const auto at = [&image](std::uint32_t x, std::uint32_t y, std::uint32_t channel) -> std::uint32_t {
        return image.bgra[(std::size_t{y} * image.width + x) * 4 + channel];
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        const SamplePoint row = Sample(y, height, image.height);
        // On the last row there is no next one; its weight is 0 there, but the pixel is still
        // read.
        const std::uint32_t below = std::min(row.index + 1, image.height - 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            const SamplePoint column = Sample(x, width, image.width);
            const std::uint32_t right = std::min(column.index + 1, image.width - 1);
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                const std::uint32_t top =
                    at(column.index, row.index, channel) * (256 - column.fraction) + at(right, row.index, channel) * column.fraction;
                const std::uint32_t bottom =
                    at(column.index, below, channel) * (256 - column.fraction) + at(right, below, channel) * column.fraction;
                // The two weights multiply up to 65536, and adding half of that rounds to nearest.
                // The largest sum, 255 * 65536 + 32768, fits in 32 bits.
                const std::uint32_t mixed = (top * (256 - row.fraction) + bottom * row.fraction + 32768) / 65536;
                scaled.bgra[(std::size_t{y} * width + x) * 4 + channel] = static_cast<std::uint8_t>(mixed);
            }
        }
    }
    return scaled;
}

} // namespace sigilbox
