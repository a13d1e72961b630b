// A PNG decoder for the toolkit's picture control: non-interlaced images of every standard colour type and bit
// depth, decoded to 32-bit BGRA with straight alpha. Every length is checked against what is left before it is
// read; a malformed or unsupported file raises EPngError and never reads past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace sigilbox {

class EPngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width * height pixels, top row first, each as B, G, R, A (straight, not premultiplied).
    std::vector<std::uint8_t> bgra;
};

// The largest image accepted, in each direction and in pixels, so a header cannot ask for gigabytes.
inline constexpr std::uint32_t kMaxPngDimension = 16384;
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{1} << 24;

PngImage DecodePng(std::span<const std::uint8_t> data);
// Multiplies each colour by its alpha, as AlphaBlend with per-pixel alpha expects.
void PremultiplyAlpha(PngImage& image);

// Redraws the picture in two colours (0xRRGGBB), as a high-contrast scheme asks: each pixel's brightness picks its
// place between `dark` (black) and `light` (white), so the picture keeps its contrast whatever the two are. The
// alpha stays.
void MapToTwoColours(PngImage& image, std::uint32_t dark, std::uint32_t light);

} // namespace sigilbox
