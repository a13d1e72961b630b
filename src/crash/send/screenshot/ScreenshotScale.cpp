/*
 * Works out a reduced picture size and averages pixels down to a given size. FitWithin does only
 * arithmetic on sizes, and its result can serve as the target of ScaleDown. ScaleDown passes over
 * the source rows once, keeping one set of colour sums per target column and writing out a target
 * row as soon as its last source row has been added.
 */
#include "crash/send/screenshot/ScreenshotScale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace sigilbox::crash {

namespace {

// Rounds down so that a side does not pass its limit, but never to zero.
std::uint32_t Scaled(std::uint32_t value, double factor) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(value * factor)));
}

// Mean of the red, green and blue sums of `count` pixels, rounded.
std::uint32_t MeanColour(const std::array<std::uint64_t, 3>& sums, std::uint64_t count) {
    std::uint32_t colour = 0;
    for (const std::uint64_t sum : sums) {
        // Shifting in red, green and blue in turn builds 0x00RRGGBB. A mean is at most 255, so it
        // cannot spill into its neighbour.
        colour = (colour << 8) | static_cast<std::uint32_t>((sum + count / 2) / count);
    }
    return colour;
}

} // namespace

PixelSize FitWithin(PixelSize size, std::uint32_t maxSide, std::uint64_t maxPixels) {
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    if (size.width <= maxSide && size.height <= maxSide && pixels <= maxPixels) {
        return size;
    }
    // The factor applies to both sides, so the pixel count shrinks with its square, hence the
    // root. For 4000x2000 with limits of 3000 and 2000000, the ratios are 0.75 and 0.5, giving
    // 2000x1000.
    double factor = std::min(static_cast<double>(maxSide) / std::max(size.width, size.height),
                             std::sqrt(static_cast<double>(maxPixels) / static_cast<double>(pixels)));
    PixelSize fitted{Scaled(size.width, factor), Scaled(size.height, factor)};
    // Rounding may leave the product a little above the limit.
    while (std::uint64_t{fitted.width} * fitted.height > maxPixels && fitted.width > 1 && fitted.height > 1) {
        factor *= 0.999;
        fitted = {Scaled(size.width, factor), Scaled(size.height, factor)};
    }
    return fitted;
}

std::vector<std::uint32_t> ScaleDown(std::span<const std::uint32_t> pixels, PixelSize from, PixelSize to) {
    // A target no larger than the source gives every target column and row at least one source
    // pixel; otherwise a mean could divide by zero.
    if (pixels.size() != std::uint64_t{from.width} * from.height || to.width == 0 || to.height == 0 ||
        to.width > from.width || to.height > from.height) {
        throw std::invalid_argument("ScaleDown: sizes do not match");
    }
    std::vector<std::uint32_t> column(from.width); // source column -> target column
    std::vector<std::uint64_t> columnWidth(to.width, 0);
    for (std::uint32_t x = 0; x < from.width; ++x) {
        // Going from 5 columns to 2, columns 0 to 2 map to 0 and columns 3 and 4 map to 1, so the
        // widths are 3 and 2.
        column[x] = static_cast<std::uint32_t>(std::uint64_t{x} * to.width / from.width);
        ++columnWidth[column[x]];
    }
    std::vector<std::uint32_t> out(std::uint64_t{to.width} * to.height);
    std::vector<std::array<std::uint64_t, 3>> sums(to.width);
    std::uint64_t rows = 0;
    for (std::uint32_t y = 0; y < from.height; ++y) {
        const std::uint32_t* row = pixels.data() + std::uint64_t{y} * from.width;
        for (std::uint32_t x = 0; x < from.width; ++x) {
            auto& sum = sums[column[x]];
            sum[0] += (row[x] >> 16) & 0xFF;
            sum[1] += (row[x] >> 8) & 0xFF;
            sum[2] += row[x] & 0xFF;
        }
        ++rows;
        const auto target = static_cast<std::uint32_t>(std::uint64_t{y} * to.height / from.height);
        // True when the next source row belongs to another target row: going from 5 rows to 2,
        // after rows 2 and 4.
        const bool lastOfTarget = y + 1 == from.height || std::uint64_t{y + 1} * to.height / from.height != target;
        if (lastOfTarget) {
            for (std::uint32_t x = 0; x < to.width; ++x) {
                // Columns times rows is the number of source pixels summed here. The sums are then
                // cleared for the next target row.
                out[std::uint64_t{target} * to.width + x] = MeanColour(sums[x], columnWidth[x] * rows);
                sums[x] = {};
            }
            rows = 0;
        }
    }
    return out;
}

} // namespace sigilbox::crash
