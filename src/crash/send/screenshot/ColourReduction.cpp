/*
 * Turns 32-bit pixels into a palette and one byte index per pixel, by one of two routes.
 * ReduceColours checks the size, then tries the exact route, which gives up at the 257th distinct
 * colour; only then does the median-cut route read the pixels again from the start. That route
 * gathers the pixels into a histogram, splits the used bins into boxes, and makes each box's mean
 * a palette entry. It then assigns an entry to each used bin and looks the pixels up by bin. The
 * boxes hold only bin numbers, so the same histogram has to be passed to each step.
 */
#include "crash/send/screenshot/ColourReduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace sigilbox::crash {
namespace {

constexpr std::size_t kMaxColours = 256;
constexpr std::uint32_t kRgbMask = 0x00FFFFFF;

Rgb ToRgb(std::uint32_t pixel) {
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
            static_cast<std::uint8_t>(pixel)};
}

// --- Exact palette ------------------------------------------------------------------------------------------------

// Open addressing over 1024 slots: at most 257 distinct colours are ever inserted, so probes stay short.
class ColourIndexTable {
public:
    // The index of `colour`, adding it when new; nothing once the table would exceed 256 colours.
    std::optional<std::uint8_t> IndexOf(std::uint32_t colour) {
        // Multiplicative hash: the product wraps at 32 bits and its top 10 bits pick a slot from 0
        // to 1023. Colour 1, for example, gives 2654435761 >> 22 = 632. The shift of 22 belongs to
        // a table of 1024 slots, so the two must change together.
        std::size_t slot = (colour * 2654435761u) >> 22;
        while (true) {
            Slot& s = slots_[slot];
            if (!s.used) {
                // Checked only at a free slot, so a full table still finds the colours it knows
                // and refuses just the new ones.
                if (colours_.size() == kMaxColours) {
                    return std::nullopt;
                }
                // The size before push_back is the position the colour is about to take, so the
                // index must be set first.
                s = {true, colour, static_cast<std::uint8_t>(colours_.size())};
                colours_.push_back(colour);
                return s.index;
            }
            if (s.colour == colour) {
                return s.index;
            }
            // Probing wraps at the end of the table. It always ends, because no more than 256 of
            // the 1024 slots are ever used.
            slot = (slot + 1) % slots_.size();
        }
    }
    const std::vector<std::uint32_t>& Colours() const { return colours_; }

private:
    struct Slot {
        bool used = false;
        std::uint32_t colour = 0;
        std::uint8_t index = 0;
    };
    std::array<Slot, 1024> slots_{};
    std::vector<std::uint32_t> colours_;
};

std::optional<PaletteImage> ExactPalette(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                         std::uint32_t height) {
    PaletteImage image{width, height, {}, std::vector<std::uint8_t>(pixels.size())};
    ColourIndexTable table;
    // No masked colour can equal this value, as masking clears the top byte, so the first pixel
    // always goes to the table. After that, a run of equal pixels costs one lookup.
    std::uint32_t lastColour = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t colour = pixels[i] & kRgbMask;
        if (colour != lastColour) {
            const std::optional<std::uint8_t> index = table.IndexOf(colour);
            if (!index) {
                return std::nullopt;
            }
            lastColour = colour;
            lastIndex = *index;
        }
        image.indices[i] = lastIndex;
    }
    // Colours are listed in order of first appearance, which is the order in which their indices
    // were given out.
    for (const std::uint32_t colour : table.Colours()) {
        image.palette.push_back(ToRgb(colour));
    }
    return image;
}

// --- Median cut ---------------------------------------------------------------------------------------------------

constexpr int kBinBits = 5;
constexpr std::size_t kBinCount = 1u << (3 * kBinBits);

// Keeps the top five bits of each channel: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4.
// 0x00FF8040 gives 31, 16 and 8, so bin 31 * 1024 + 16 * 32 + 8 = 32264. The masks also drop the
// pixel's top byte.
std::uint16_t BinOf(std::uint32_t pixel) {
    return static_cast<std::uint16_t>(((pixel >> 9) & 0x7C00) | ((pixel >> 6) & 0x03E0) | ((pixel >> 3) & 0x001F));
}
int BinComponent(std::uint16_t bin, int axis) {
    return (bin >> (kBinBits * (2 - axis))) & 0x1F;
}

// The sums keep the full 8-bit channel values, so a mean is finer than the 5-bit bin. They need 64
// bits: a 32-bit sum would overflow after about 16.8 million white pixels.
struct Bin {
    std::uint32_t count = 0;
    std::uint64_t sum[3] = {0, 0, 0};
};

// A set of used bins. The other three fields are derived from `bins` by Measure and are stale as
// soon as `bins` changes.
struct Box {
    std::vector<std::uint16_t> bins;
    std::uint64_t count = 0;
    int longestAxis = 0;
    int longestSide = 0;
};

// Green weighs most and blue least in how far apart two colours look.
constexpr int kAxisWeight[3] = {3, 4, 2};

// Recomputes the population and the longest weighted side. Extents of 10 red, 8 green and 14 blue
// steps weigh 30, 32 and 28, so green is the axis to cut. On a tie the earlier axis stays.
void Measure(Box& box, const std::vector<Bin>& histogram) {
    int low[3] = {31, 31, 31};
    int high[3] = {0, 0, 0};
    box.count = 0;
    for (const std::uint16_t bin : box.bins) {
        box.count += histogram[bin].count;
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], BinComponent(bin, axis));
            high[axis] = std::max(high[axis], BinComponent(bin, axis));
        }
    }
    // Starting below zero lets the first axis win even with side 0, so a one-bin box ends with
    // side 0 instead of a value left from before a split.
    box.longestSide = -1;
    for (int axis = 0; axis < 3; ++axis) {
        const int side = (high[axis] - low[axis]) * kAxisWeight[axis];
        if (side > box.longestSide) {
            box.longestSide = side;
            box.longestAxis = axis;
        }
    }
}

// Splits `box` at the population median of its longest axis; the upper half is returned.
Box Split(Box& box, const std::vector<Bin>& histogram) {
    const int axis = box.longestAxis;
    std::sort(box.bins.begin(), box.bins.end(),
              [axis](std::uint16_t a, std::uint16_t b) { return BinComponent(a, axis) < BinComponent(b, axis); });
    std::uint64_t running = 0;
    std::size_t cut = 1;
    // `running` is the population of the first `cut` bins. Counts 5, 1, 1, 1 stop at once with cut
    // 1, since 5 * 2 >= 8.
    for (; cut < box.bins.size(); ++cut) {
        running += histogram[box.bins[cut - 1]].count;
        if (running * 2 >= box.count) {
            break;
        }
    }
    // When the last bin holds most pixels the loop runs out: counts 1, 1, 1, 5 leave cut at 4,
    // which becomes 3 so that the upper half is not empty. The box must hold at least two bins, or
    // the bounds would cross; MedianCut picks no smaller one.
    cut = std::clamp<std::size_t>(cut, 1, box.bins.size() - 1);
    Box upper;
    upper.bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
    box.bins.resize(cut);
    Measure(box, histogram);
    Measure(upper, histogram);
    return upper;
}

std::vector<Box> MedianCut(const std::vector<Bin>& histogram) {
    Box all;
    for (std::size_t bin = 0; bin < kBinCount; ++bin) {
        if (histogram[bin].count != 0) {
            all.bins.push_back(static_cast<std::uint16_t>(bin));
        }
    }
    Measure(all, histogram);
    std::vector<Box> boxes;
    boxes.push_back(std::move(all));
    while (boxes.size() < kMaxColours) {
        // The box whose pixels are spread furthest: many pixels over a wide range lose most when left whole.
        auto widest = boxes.end();
        double widestScore = 0;
        for (auto it = boxes.begin(); it != boxes.end(); ++it) {
            // The square root damps the population: side 10 with 900 pixels scores 300 and is
            // split before side 20 with 100 pixels, which scores 200.
            const double score = static_cast<double>(it->longestSide) * std::sqrt(static_cast<double>(it->count));
            if (it->bins.size() > 1 && score > widestScore) {
                widestScore = score;
                widest = it;
            }
        }
        // Every box is down to a single bin, so the palette ends up with fewer than 256 entries.
        if (widest == boxes.end()) {
            break;
        }
        Box upper = Split(*widest, histogram);
        // This may reallocate the vector, so `widest` must not be used afterwards.
        boxes.push_back(std::move(upper));
    }
    return boxes;
}

// Mean weighted by pixel count, rounded to nearest: sum 5 over 2 pixels gives (5 + 1) / 2 = 3. The
// bins must hold at least one pixel between them, or this divides by zero; both callers pass only
// used bins.
Rgb MeanColour(const std::vector<std::uint16_t>& bins, const std::vector<Bin>& histogram) {
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint64_t count = 0;
    for (const std::uint16_t bin : bins) {
        count += histogram[bin].count;
        for (int axis = 0; axis < 3; ++axis) {
            sum[axis] += histogram[bin].sum[axis];
        }
    }
    auto mean = [count](std::uint64_t s) { return static_cast<std::uint8_t>((s + count / 2) / count); };
    return {mean(sum[0]), mean(sum[1]), mean(sum[2])};
}

// Weighted squared distance, good only for comparing. Its largest value, 9 * 255 * 255 = 585225,
// fits an int easily.
int Distance(const Rgb& a, const Rgb& b) {
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return kAxisWeight[0] * dr * dr + kAxisWeight[1] * dg * dg + kAxisWeight[2] * db * db;
}

// Needs a palette that is not empty. The lowest index wins a tie, and an exact match ends the
// search early.
std::uint8_t NearestEntry(const Rgb& colour, const std::vector<Rgb>& palette) {
    std::size_t best = 0;
    int bestDistance = Distance(colour, palette[0]);
    for (std::size_t i = 1; i < palette.size() && bestDistance != 0; ++i) {
        const int d = Distance(colour, palette[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

PaletteImage MedianCutPalette(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) {
    std::vector<Bin> histogram(kBinCount);
    for (const std::uint32_t pixel : pixels) {
        Bin& bin = histogram[BinOf(pixel)];
        ++bin.count;
        bin.sum[0] += (pixel >> 16) & 0xFF;
        bin.sum[1] += (pixel >> 8) & 0xFF;
        bin.sum[2] += pixel & 0xFF;
    }
    PaletteImage image{width, height, {}, std::vector<std::uint8_t>(pixels.size())};
    for (const Box& box : MedianCut(histogram)) {
        image.palette.push_back(MeanColour(box.bins, histogram));
    }
    // Each used bin maps to the entry nearest its own mean, which may lie in a neighbouring box.
    std::vector<std::uint8_t> entryOfBin(kBinCount);
    // The palette search runs once per used bin, not once per pixel, which leaves a plain table
    // lookup for each pixel below.
    for (std::size_t bin = 0; bin < kBinCount; ++bin) {
        if (histogram[bin].count != 0) {
            entryOfBin[bin] = NearestEntry(MeanColour({static_cast<std::uint16_t>(bin)}, histogram), image.palette);
        }
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        image.indices[i] = entryOfBin[BinOf(pixels[i])];
    }
    return image;
}

} // namespace

PaletteImage ReduceColours(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) {
    // The width is widened before multiplying, so a 64-bit size_t holds the whole product. An
    // empty picture is refused even when its size matches, because it would yield a palette
    // without entries.
    if (pixels.size() != static_cast<std::size_t>(width) * height || pixels.empty()) {
        throw std::invalid_argument("ReduceColours: pixel count does not match the size");
    }
    if (std::optional<PaletteImage> exact = ExactPalette(pixels, width, height)) {
        return std::move(*exact);
    }
    return MedianCutPalette(pixels, width, height);
}

} // namespace sigilbox::crash
