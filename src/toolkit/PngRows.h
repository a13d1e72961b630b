// The rows of a PNG image once inflated: the per-row filters reversed, then every pixel turned into BGRA with
// straight alpha. Internal to the decoder (PngImage.cpp), which has checked the header before any of this runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/PngImage.h"

namespace sigilbox::png {

enum ColorType : std::uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

[[noreturn]] inline void Fail(const std::string& what) {
    throw EPngError("PNG: " + what);
}

inline std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colorType = 0;
};

struct Palette {
    std::array<std::array<std::uint8_t, 4>, 256> entries{}; // R, G, B, A
    unsigned count = 0;
};

struct Transparency {
    bool present = false;
    std::uint16_t grey = 0;
    std::array<std::uint16_t, 3> rgb{};
};

// Samples per pixel of a colour type; 0 for an unknown one.
unsigned ChannelCount(std::uint8_t colorType);
// Whether a colour type allows a bit depth.
bool ValidDepth(std::uint8_t colorType, std::uint8_t depth);

// Reverses the per-row filters of `raw` (each row led by its filter byte); returns the rows without those bytes.
std::vector<std::uint8_t> Unfilter(const std::vector<std::uint8_t>& raw, std::size_t rowBytes, std::uint32_t height,
                                   std::size_t bytesPerPixel);
// Fills image.bgra from the unfiltered rows.
void ConvertRows(const Header& header, const std::vector<std::uint8_t>& rows, std::size_t rowBytes,
                 const Palette& palette, const Transparency& transparency, PngImage& image);

} // namespace sigilbox::png
