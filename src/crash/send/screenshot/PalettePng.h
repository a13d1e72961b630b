// A PNG writer for palette images (colour type 3, 8 bits per pixel): the format of the crash reporter's
// screenshots. Chunks IHDR, PLTE, IDAT (zlib deflate, filter "none" per row, which suits palette data best) and
// IEND, each with its CRC.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sigilbox::crash {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Rows top to bottom, one palette index per pixel.
struct PaletteImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgb> palette;          // 1..256 entries
    std::vector<std::uint8_t> indices; // width * height entries, each < palette.size()
};

class PngEncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws PngEncodeError for an image the format cannot hold (empty, too large, palette size outside 1..256, an
// index beyond the palette, the wrong number of indices) or when deflate fails.
std::vector<std::uint8_t> EncodePalettePng(const PaletteImage& image);

} // namespace sigilbox::crash
