// Writes the PNG fuzz target's seeds into the folder it is given: a small image of every colour type and bit depth,
// each with all five row filters, once plain and once interlaced (Adam7), the transparency chunk of each colour
// type that can carry one, and a few broken files (short image data, a bad filter byte, a bad checksum, ...).
//   fuzz-seeds-png FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../unit/toolkit/PngBuilder.h"
#include "../SeedFile.h"

namespace {

using namespace sigilbox::test;

constexpr std::uint32_t kWidth = 5; // odd, so rows of small depths end in a partly used byte
constexpr std::uint32_t kHeight = 5;

struct Kind {
    const char* name;
    std::uint8_t colorType;
    unsigned channels;
    std::uint8_t depth;
};

constexpr Kind kKinds[] = {
    {"grey", 0, 1, 1},    {"grey", 0, 1, 2},      {"grey", 0, 1, 4},       {"grey", 0, 1, 8},    {"grey", 0, 1, 16},
    {"rgb", 2, 3, 8},     {"rgb", 2, 3, 16},      {"palette", 3, 1, 1},    {"palette", 3, 1, 2}, {"palette", 3, 1, 4},
    {"palette", 3, 1, 8}, {"greyalpha", 4, 2, 8}, {"greyalpha", 4, 2, 16}, {"rgba", 6, 4, 8},    {"rgba", 6, 4, 16},
};

unsigned SampleAt(const Kind& kind, std::uint32_t x, std::uint32_t y, unsigned channel) {
    const unsigned limit = kind.colorType == 3 ? (1U << kind.depth) : (kind.depth == 16 ? 65536U : 1U << kind.depth);
    return (x * 37 + y * 71 + channel * 113 + x * y * 5) % limit;
}

// One row of the pixels at x = x0, x0 + step, ... packed at the kind's depth.
Bytes PackRow(const Kind& kind, std::uint32_t y, std::uint32_t x0, std::uint32_t step) {
    Bytes row;
    unsigned bits = 0;
    unsigned used = 0;
    for (std::uint32_t x = x0; x < kWidth; x += step) {
        for (unsigned c = 0; c < kind.channels; ++c) {
            const unsigned s = SampleAt(kind, x, y, c);
            if (kind.depth >= 8) {
                if (kind.depth == 16) {
                    row.push_back(static_cast<std::uint8_t>(s >> 8));
                }
                row.push_back(static_cast<std::uint8_t>(s));
                continue;
            }
            bits = (bits << kind.depth) | s;
            used += kind.depth;
            if (used == 8) {
                row.push_back(static_cast<std::uint8_t>(bits));
                bits = used = 0;
            }
        }
    }
    if (used > 0) {
        row.push_back(static_cast<std::uint8_t>(bits << (8 - used)));
    }
    return row;
}

std::size_t BytesPerPixel(const Kind& kind) {
    const std::size_t bits = std::size_t{kind.channels} * kind.depth;
    return bits < 8 ? 1 : bits / 8;
}

// The rows filtered with filter (first + y) % 5 each, so every filter appears in every image.
Bytes FilteredRows(const Kind& kind, const std::vector<Bytes>& rows, unsigned first) {
    std::vector<Bytes> byFilter;
    for (std::uint8_t type = 0; type <= 4; ++type) {
        byFilter.push_back(Filter(rows, type, BytesPerPixel(kind)));
    }
    Bytes out;
    std::size_t at = 0;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const Bytes& source = byFilter[(first + y) % 5];
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                   source.begin() + static_cast<std::ptrdiff_t>(at + 1 + rows[y].size()));
        at += 1 + rows[y].size();
    }
    return out;
}

Bytes PlainScanlines(const Kind& kind) {
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        rows.push_back(PackRow(kind, y, 0, 1));
    }
    return FilteredRows(kind, rows, 0);
}

// The seven Adam7 passes one after the other, each a small image of its own with its own filtered rows.
Bytes InterlacedScanlines(const Kind& kind) {
    struct Pass {
        std::uint32_t x0, y0, xStep, yStep;
    };
    constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Bytes out;
    unsigned passIndex = 0;
    for (const Pass& pass : kPasses) {
        std::vector<Bytes> rows;
        for (std::uint32_t y = pass.y0; y < kHeight && pass.x0 < kWidth; y += pass.yStep) {
            rows.push_back(PackRow(kind, y, pass.x0, pass.xStep));
        }
        const Bytes filtered = FilteredRows(kind, rows, passIndex++);
        out.insert(out.end(), filtered.begin(), filtered.end());
    }
    return out;
}

Bytes PaletteOf(const Kind& kind) {
    Bytes palette;
    for (unsigned i = 0; i < (1U << kind.depth); ++i) {
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                       static_cast<std::uint8_t>(i * 3 + 1)});
    }
    return palette;
}

// The transparency chunk of the kind: alpha per palette entry, or the colour that is transparent.
Bytes TransparencyOf(const Kind& kind) {
    Bytes data;
    if (kind.colorType == 3) {
        for (unsigned i = 0; i < (1U << kind.depth) && i < 5; ++i) {
            data.push_back(static_cast<std::uint8_t>(i * 60));
        }
        return data;
    }
    for (unsigned c = 0; c < kind.channels; ++c) {
        const unsigned s = SampleAt(kind, 1, 1, c);
        data.insert(data.end(), {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)});
    }
    return data;
}

Bytes Image(const Kind& kind, bool interlaced, bool transparency) {
    std::vector<Bytes> before;
    if (kind.colorType == 3) {
        before.push_back(Chunk("PLTE", PaletteOf(kind)));
    }
    if (transparency) {
        before.push_back(Chunk("tRNS", TransparencyOf(kind)));
    }
    return SimplePng(Header(kWidth, kHeight, kind.depth, kind.colorType, interlaced ? 1 : 0),
                     interlaced ? InterlacedScanlines(kind) : PlainScanlines(kind), before);
}

// Files that must be refused, each a step away from a good one.
std::vector<std::pair<std::string, Bytes>> BrokenFiles() {
    const Kind rgb = kKinds[5];
    const Bytes scanlines = PlainScanlines(rgb);
    const Bytes compressed = Compress(scanlines);
    const Bytes ihdr = Chunk("IHDR", Header(kWidth, kHeight, 8, 2));
    const Bytes iend = Chunk("IEND", {});
    Bytes badFilter = scanlines;
    badFilter[scanlines.size() / kHeight] = 5; // the second row's filter byte
    Bytes badChecksum = Image(rgb, false, false);
    badChecksum[8 + 8 + 13] ^= 0x01; // IHDR's checksum
    const Kind palette = kKinds[10];
    Bytes badIndex = Png({Chunk("IHDR", Header(kWidth, kHeight, 8, 3)), Chunk("PLTE", {1, 2, 3, 4, 5, 6}),
                          Chunk("IDAT", Compress(PlainScanlines(palette))), iend});
    return {
        {"broken-short-idat.png",
         Png({ihdr, Chunk("IDAT", Bytes(compressed.begin(), compressed.begin() + compressed.size() / 2)), iend})},
        {"broken-bad-filter.png", SimplePng(Header(kWidth, kHeight, 8, 2), badFilter)},
        {"broken-checksum.png", badChecksum},
        {"broken-palette-index.png", badIndex},
        {"broken-no-iend.png", Png({ihdr, Chunk("IDAT", compressed)})},
        {"split-idat-text.png",
         Png({ihdr, Chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'}),
              Chunk("IDAT", Bytes(compressed.begin(), compressed.begin() + 5)), Chunk("IDAT", {}),
              Chunk("IDAT", Bytes(compressed.begin() + 5, compressed.end())), iend})},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds-png FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    for (const Kind& kind : kKinds) {
        const std::string name = folder + "/" + kind.name + "-" + std::to_string(kind.depth);
        ok = WriteSeed(name + ".png", Image(kind, false, false)) && ok;
        ok = WriteSeed(name + "-adam7.png", Image(kind, true, false)) && ok;
        if (kind.colorType == 0 || kind.colorType == 2 || kind.colorType == 3) {
            ok = WriteSeed(name + "-trns.png", Image(kind, false, true)) && ok;
        }
    }
    for (const auto& [name, bytes] : BrokenFiles()) {
        ok = WriteSeed(folder + "/" + name, bytes) && ok;
    }
    return ok ? 0 : 1;
}
