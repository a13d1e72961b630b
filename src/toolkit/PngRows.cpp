/*
 * Turns inflated PNG data into BGRA pixels in two passes and holds the rules on which colour types
 * and depths go together. Unfilter rebuilds the row bytes, each from bytes already rebuilt to its
 * left and in the row above, so it runs strictly from top left to bottom right. ConvertRows then
 * takes each pixel's samples out of those rows and passes them through ToBgra. Sizes are not
 * checked here: the buffers must match the header, which the decoder ensures beforehand.
 */
#include "toolkit/PngRows.h"

#include <algorithm>

namespace sigilbox::png {

unsigned ChannelCount(std::uint8_t colorType) {
    switch (colorType) {
    // A palette pixel is a single sample too: its index, not the colours it stands for.
    case kGrey:
    case kPalette:
        return 1;
    case kGreyAlpha:
        return 2;
    case kRgb:
        return 3;
    case kRgba:
        return 4;
    default:
        return 0;
    }
}

// Depths below 8 exist only for the one-sample types. A palette stops at 8 bits, as its table has
// 256 entries.
bool ValidDepth(std::uint8_t colorType, std::uint8_t depth) {
    switch (colorType) {
    case kGrey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

namespace {

// Picks whichever neighbour is nearest to left + up - upper left. With 100, 50 and 60 the estimate
// is 90, the distances are 10, 40 and 30, and the result is 100. Ties go to a, then b, then c;
// another order would decode wrong bytes. The estimate can lie outside 0..255, hence int.
std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// One sample of `depth` bits at sample index `index` of a row.
unsigned Sample(const std::uint8_t* row, std::size_t index, unsigned depth) {
    switch (depth) {
    case 16:
        return ReadBigEndian16(row + index * 2);
    case 8:
        return row[index];
    default: {
        // Samples are packed from the high bit down, and depths 1, 2 and 4 divide 8, so none
        // crosses a byte. Index 5 at depth 2 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, mask
        // 3.
        const std::size_t bit = index * depth;
        const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
        return (row[bit / 8] >> shift) & ((1U << depth) - 1);
    }
    }
}

std::uint8_t ToEightBits(unsigned sample, unsigned depth) {
    switch (depth) {
    case 16:
        // Keeps the high byte and drops the low one.
        return static_cast<std::uint8_t>(sample >> 8);
    case 8:
        return static_cast<std::uint8_t>(sample);
    default:
        // Stretches the range so that the largest sample becomes 255: at depth 4, 7 gives 7 * 255
        // / 15 = 119 and 15 gives 255.
        return static_cast<std::uint8_t>(sample * 255 / ((1U << depth) - 1));
    }
}

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A

// The pixel of colour type `colorType` whose samples (as read, at `depth` bits) are `s`.
Pixel ToBgra(std::uint8_t colorType, const std::array<unsigned, 4>& s, unsigned depth, const Palette& palette,
             const Transparency& transparency) {
    const auto eight = [depth](unsigned sample) { return ToEightBits(sample, depth); };
    switch (colorType) {
    case kGrey: {
        // Compared before the reduction to eight bits: 0x1234 and 0x12FF both become 0x12, yet
        // only an exact match is transparent.
        const bool transparent = transparency.present && s[0] == transparency.grey;
        return {eight(s[0]), eight(s[0]), eight(s[0]), static_cast<std::uint8_t>(transparent ? 0 : 255)};
    }
    case kGreyAlpha:
        return {eight(s[0]), eight(s[0]), eight(s[0]), eight(s[1])};
    case kRgb: {
        const bool transparent = transparency.present && s[0] == transparency.rgb[0] &&
                                 s[1] == transparency.rgb[1] && s[2] == transparency.rgb[2];
        return {eight(s[2]), eight(s[1]), eight(s[0]), static_cast<std::uint8_t>(transparent ? 0 : 255)};
    }
    case kRgba:
        return {eight(s[2]), eight(s[1]), eight(s[0]), eight(s[3])};
    case kPalette: {
        // The depth may allow more indices than the palette has: 4 bits reach 15 even with 10
        // entries.
        if (s[0] >= palette.count) {
            Fail("palette index out of range");
        }
        const auto& entry = palette.entries[s[0]];
        return {entry[2], entry[1], entry[0], entry[3]};
    }
    default:
        Fail("invalid colour type");
    }
}

} // namespace

// Reverses the per-row filters in place; returns the filtered rows without their filter bytes.
std::vector<std::uint8_t> Unfilter(const std::vector<std::uint8_t>& raw, std::size_t rowBytes, std::uint32_t height,
                                   std::size_t bytesPerPixel) {
    std::vector<std::uint8_t> rows(rowBytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t filter = raw[y * (rowBytes + 1)];
        const std::uint8_t* in = raw.data() + y * (rowBytes + 1) + 1;
        std::uint8_t* out = rows.data() + y * rowBytes;
        const std::uint8_t* above = y > 0 ? out - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Neighbours outside the image count as 0. They are read from the rebuilt output, not
            // from `raw`, and "left" means the same byte of the previous pixel, or the previous
            // byte when pixels are smaller than a byte.
            const int left = i >= bytesPerPixel ? out[i - bytesPerPixel] : 0;
            const int up = above != nullptr ? above[i] : 0;
            const int upLeft = (above != nullptr && i >= bytesPerPixel) ? above[i - bytesPerPixel] : 0;
            int predictor = 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                predictor = left;
                break;
            case 2:
                predictor = up;
                break;
            case 3:
                predictor = (left + up) / 2;
                break;
            case 4:
                predictor = Paeth(left, up, upLeft);
                break;
            default:
                Fail("unknown row filter");
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 is stored as 44.
            out[i] = static_cast<std::uint8_t>(in[i] + predictor);
        }
    }
    return rows;
}

void ConvertRows(const Header& header, const std::vector<std::uint8_t>& rows, std::size_t rowBytes,
                 const Palette& palette, const Transparency& transparency, PngImage& image) {
    const unsigned depth = header.bitDepth;
    const unsigned channels = ChannelCount(header.colorType);
    image.bgra.resize(std::size_t{header.width} * header.height * 4);
    std::uint8_t* out = image.bgra.data();
    for (std::uint32_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = rows.data() + y * rowBytes;
        for (std::uint32_t x = 0; x < header.width; ++x, out += 4) {
            std::array<unsigned, 4> samples{};
            for (unsigned c = 0; c < channels; ++c) {
                // Samples are counted from the start of the row, so padding bits at its end are
                // never read. In an RGB row, green of pixel 2 is sample 2 * 3 + 1 = 7.
                samples[c] = Sample(row, std::size_t{x} * channels + c, depth);
            }
            const Pixel pixel = ToBgra(header.colorType, samples, depth, palette, transparency);
            std::copy(pixel.begin(), pixel.end(), out);
        }
    }
}

} // namespace sigilbox::png
