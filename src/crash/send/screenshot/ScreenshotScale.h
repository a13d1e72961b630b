// Fitting a screen capture into what the program's own picture decoder accepts. A virtual screen of several large
// monitors (three 4K screens side by side are 24.9 million pixels) is scaled down, aspect kept, so the send
// assistant can show the picture and attach it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sigilbox::crash {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// `size` itself when it holds at most `maxSide` pixels per side and `maxPixels` in all; otherwise the largest
// size within both limits with (nearly) the same aspect, at least one pixel per side.
PixelSize FitWithin(PixelSize size, std::uint32_t maxSide, std::uint64_t maxPixels);

// Scales 0x00RRGGBB pixels (rows top to bottom) down to `to`, each target pixel the mean of the source pixels it
// covers, so an area of one colour keeps exactly that colour. `to` is no larger than `from` on either side.
std::vector<std::uint32_t> ScaleDown(std::span<const std::uint32_t> pixels, PixelSize from, PixelSize to);

} // namespace sigilbox::crash
