// Reduction of a 32-bit screenshot to a palette of at most 256 colours, for the 8-bit PNG the crash reporter
// attaches. A picture with 256 colours or fewer keeps them exactly (the usual case for dialogs and flat UI);
// otherwise the colours are grouped by median cut on a 5-5-5 bit histogram, each palette entry is the mean of its
// group, and every pixel takes the nearest entry. No dithering: screenshots of text read better without it.
#pragma once

#include "crash/send/screenshot/PalettePng.h"

#include <cstdint>
#include <span>

namespace sigilbox::crash {

// `pixels` holds width * height values 0x00RRGGBB (the byte order of a 32-bit DIB read as little-endian words),
// rows top to bottom; the top byte is ignored. Throws std::invalid_argument when the count does not match.
PaletteImage ReduceColours(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height);

} // namespace sigilbox::crash
