// The gradient heading's pixel arithmetic, apart from any window: the caption drawn as grey-scale coverage (white on
// black) is coloured, row by row, by a vertical gradient that runs over the rows the glyphs cover.
#pragma once

#include <cstdint>
#include <span>

namespace sigilbox {

// The first and last row of a 32-bit coverage mask (rows of B, G, R, X bytes, no padding) that hold ink. Without ink
// the rows of the text box are taken: `textTop` and `textBottom` - 1. With ink in one row only, the last row stays
// the text box's.
struct InkRows {
    int top = 0;
    int bottom = 0;
};
InkRows FindInkRows(std::span<const std::uint8_t> mask, int width, int height, int textTop, int textBottom);

// Turns the coverage mask into premultiplied BGRA pixels for a per-pixel-alpha blend: each pixel's coverage (its
// brightest channel) is its alpha, and its colour that of its row in a gradient from `topColour` at ink.top to
// `bottomColour` at ink.bottom (rows above and below take the end colours). Colours are 0x00BBGGRR, as COLORREF.
void ColourCoverage(std::span<std::uint8_t> mask, int width, int height, const InkRows& ink, std::uint32_t topColour,
                    std::uint32_t bottomColour);

} // namespace sigilbox
