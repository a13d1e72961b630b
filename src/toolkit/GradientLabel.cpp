/*
 * Colours text drawn as a 32-bit mask, in two steps over one buffer. FindInkRows reads the mask
 * and returns the rows the gradient spans; ColourCoverage then overwrites the same bytes in place,
 * so the search has to come first. Both step through rows of width * 4 bytes, and the mask must
 * hold at least `height` of them.
 */
#include "toolkit/GradientLabel.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace sigilbox {

namespace {

constexpr std::size_t kBytesPerPixel = 4;

// A non-zero fourth byte counts as ink too, so a mask has to start out zeroed throughout.
bool RowHasInk(std::span<const std::uint8_t> mask, int width, int y) {
    const auto row = mask.subspan(static_cast<std::size_t>(y) * width * kBytesPerPixel, width * kBytesPerPixel);
    return std::any_of(row.begin(), row.end(), [](std::uint8_t value) { return value != 0; });
}

// Red, green and blue of a COLORREF.
std::array<int, 3> Channels(std::uint32_t colour) {
    return {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
            static_cast<int>((colour >> 16) & 0xFF)};
}

} // namespace

InkRows FindInkRows(std::span<const std::uint8_t> mask, int width, int height, int textTop, int textBottom) {
    InkRows ink{textTop, textBottom - 1};
    for (int y = 0; y < height; ++y) {
        if (RowHasInk(mask, width, y)) {
            ink.top = y;
            break;
        }
    }
    for (int y = height - 1; y > ink.top; --y) {
        if (RowHasInk(mask, width, y)) {
            ink.bottom = y;
            break;
        }
    }
    return ink;
}

void ColourCoverage(std::span<std::uint8_t> mask, int width, int height, const InkRows& ink, std::uint32_t topColour,
                    std::uint32_t bottomColour) {
    const std::array<int, 3> from = Channels(topColour);
    const std::array<int, 3> to = Channels(bottomColour);
    // At least 1, so the division below stays defined when top and bottom are the same row.
    const int gradientHeight = std::max(1, ink.bottom - ink.top);
    for (int y = 0; y < height; ++y) {
        const int position = std::clamp(y - ink.top, 0, gradientHeight);
        std::array<int, 3> rgb{};
        for (std::size_t c = 0; c < rgb.size(); ++c) {
            // Integer division drops the remainder: from 0 to 255 over 10 rows, position 5 gives 0
            // + 1275 / 10 = 127.
            rgb[c] = from[c] + (to[c] - from[c]) * position / gradientHeight;
        }
        std::uint8_t* pixel = mask.data() + static_cast<std::size_t>(y) * width * kBytesPerPixel;
        for (int x = 0; x < width; ++x, pixel += kBytesPerPixel) {
            // Taken before the writes below replace these channels. With coverage 128 a colour
            // value of 200 becomes 200 * 128 / 255 = 100, and no channel can exceed the alpha, as
            // premultiplied pixels require.
            const int coverage = std::max({pixel[0], pixel[1], pixel[2]});
            pixel[0] = static_cast<std::uint8_t>(rgb[2] * coverage / 255);
            pixel[1] = static_cast<std::uint8_t>(rgb[1] * coverage / 255);
            pixel[2] = static_cast<std::uint8_t>(rgb[0] * coverage / 255);
            pixel[3] = static_cast<std::uint8_t>(coverage);
        }
    }
}

} // namespace sigilbox
