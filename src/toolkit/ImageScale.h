// Smooth resizing of a picture, so a picture drawn at a higher dpi keeps its shapes instead of its pixels.
#pragma once

#include <cstdint>

#include "toolkit/PngImage.h"

namespace sigilbox {

// `image` resampled bilinearly to `width` x `height` pixels (each at least 1). The source should be premultiplied:
// mixing premultiplied pixels gives no dark fringe where a transparent pixel meets an opaque one.
PngImage ScaleSmoothly(const PngImage& image, std::uint32_t width, std::uint32_t height);

} // namespace sigilbox
