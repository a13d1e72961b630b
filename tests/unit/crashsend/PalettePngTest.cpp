/*
 * Checks the two steps that turn a screen capture into a small PNG: reducing 32-bit pixels to a
 * palette of at most 256 colours, and writing palette and indices as a PNG. The encoder's output
 * is examined twice, once chunk by chunk against the layout of the format and once through the
 * decoder, pixel by pixel. The reduction must be exact while the colours fit into the palette and
 * close on average when they don't. Its result is also passed to the encoder, since the two have
 * to agree on what a valid image is.
 */
#include "crash/send/screenshot/ColourReduction.h"
#include "crash/send/screenshot/PalettePng.h"
#include "toolkit/PngImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

namespace sigilbox::crash {
namespace {

std::uint32_t BigEndian(const std::vector<std::uint8_t>& data, std::size_t at) {
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           data[at + 3];
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// Walks the chunks and checks every CRC, independently of the decoder.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& png) {
    std::vector<Chunk> chunks;
    // The first chunk follows the 8-byte signature. Each chunk needs 12 bytes besides its data: 4
    // for the length, 4 for the type and 4 for the CRC.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = BigEndian(png, at);
        Chunk chunk{std::string(png.begin() + at + 4, png.begin() + at + 8),
                    std::vector<std::uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)};
        // The CRC covers the type and the data but not the length field, so it starts 4 bytes into
        // the chunk and runs over length + 4 bytes.
        const uLong crc = crc32(0L, png.data() + at + 4, length + 4);
        EXPECT_EQ(BigEndian(png, at + 8 + length), crc) << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    // Fails when bytes are left over after the last whole chunk.
    EXPECT_EQ(at, png.size());
    return chunks;
}

// Builds an image with the given number of different colours; red equals the index, so no two
// entries match and a wrong index shows up as a wrong colour. The generator is seeded from the
// size, which makes every run use the same pixels. At most 256 colours make sense here, because
// both index and red are single bytes.
PaletteImage Pattern(std::uint32_t width, std::uint32_t height, std::size_t colours) {
    PaletteImage image{width, height, {}, {}};
    for (std::size_t i = 0; i < colours; ++i) {
        image.palette.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    }
    std::mt19937 random(width * 31 + height);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        image.indices.push_back(static_cast<std::uint8_t>(random() % colours));
    }
    return image;
}

void ExpectDecodesTo(const std::vector<std::uint8_t>& png, const PaletteImage& image) {
    // The decoder returns four bytes per pixel with blue first, hence the reversed order below. A
    // failed ASSERT leaves only this helper, not the calling test.
    const PngImage decoded = DecodePng(png);
    ASSERT_EQ(decoded.width, image.width);
    ASSERT_EQ(decoded.height, image.height);
    for (std::size_t i = 0; i < image.indices.size(); ++i) {
        const Rgb& expected = image.palette[image.indices[i]];
        const std::uint8_t* bgra = &decoded.bgra[i * 4];
        ASSERT_EQ((Rgb{bgra[2], bgra[1], bgra[0]}), expected) << "pixel " << i;
        ASSERT_EQ(bgra[3], 255);
    }
}

TEST(PalettePngTest, RoundTripsThroughTheDecoder) {
    const struct {
        std::uint32_t width, height;
        // Sizes above 255 make the second-lowest byte of the header fields count: 640 is stored as
        // 0, 0, 2, 128.
        std::size_t colours;
    } cases[] = {{1, 1, 1}, {3, 2, 2}, {17, 5, 16}, {256, 3, 256}, {1, 300, 100}, {640, 480, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PaletteImage image = Pattern(c.width, c.height, c.colours);
        const std::vector<std::uint8_t> png = EncodePalettePng(image);
        ASSERT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1A\n", 8));
        const std::vector<Chunk> chunks = Chunks(png);
        ASSERT_EQ(chunks.size(), 4u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        // IHDR holds width and height as 4 bytes each, then bit depth 8, colour type 3 (palette),
        // and zeros for compression, filter method and no interlacing.
        EXPECT_EQ(chunks[0].data, (std::vector<std::uint8_t>{0, 0, static_cast<std::uint8_t>(c.width >> 8),
                                                             static_cast<std::uint8_t>(c.width), 0, 0,
                                                             static_cast<std::uint8_t>(c.height >> 8),
                                                             static_cast<std::uint8_t>(c.height), 8, 3, 0, 0, 0}));
        EXPECT_EQ(chunks[1].type, "PLTE");
        EXPECT_EQ(chunks[1].data.size(), c.colours * 3);
        EXPECT_EQ(chunks[2].type, "IDAT");
        EXPECT_EQ(chunks[3].type, "IEND");
        ExpectDecodesTo(png, image);
    }
}

TEST(PalettePngTest, RefusesImagesTheFormatCannotHold) {
    // Each refused image is the good one with a single flaw, and the good one is encoded at the
    // end, so a refusal can only come from that flaw.
    PaletteImage good = Pattern(4, 4, 4);
    PaletteImage empty = good;
    empty.width = 0;
    // Zero width means zero pixels; clearing the indices keeps the count consistent, so that the
    // empty size itself is the reason for the refusal.
    empty.indices.clear();
    PaletteImage noPalette = good;
    noPalette.palette.clear();
    PaletteImage bigPalette = Pattern(4, 4, 4);
    bigPalette.palette.resize(257);
    PaletteImage beyondPalette = good;
    // Four palette entries allow the indices 0 to 3, so 4 is the first one out of range.
    beyondPalette.indices[5] = 4;
    PaletteImage shortPixels = good;
    shortPixels.indices.pop_back();
    for (const PaletteImage* bad : {&empty, &noPalette, &bigPalette, &beyondPalette, &shortPixels}) {
        EXPECT_THROW(EncodePalettePng(*bad), PngEncodeError);
    }
    EXPECT_NO_THROW(EncodePalettePng(good));
}

// Turns the indices back into 0x00RRGGBB values, the layout of the input pixels with the top byte
// zero.
std::vector<std::uint32_t> Pixels(const PaletteImage& image) {
    std::vector<std::uint32_t> pixels;
    for (const std::uint8_t index : image.indices) {
        const Rgb& c = image.palette[index];
        pixels.push_back((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
    }
    return pixels;
}

TEST(ColourReductionTest, KeepsUpTo256ColoursExactly) {
    for (const std::size_t colours : {1u, 2u, 255u, 256u}) {
        SCOPED_TRACE(colours);
        std::vector<std::uint32_t> pixels(300 * 200);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Alpha bytes are noise in a screen capture and must not count as colours.
            pixels[i] = (static_cast<std::uint32_t>(i % 3) << 24) |
                        static_cast<std::uint32_t>((i * 2654435761u) % colours) * 0x010101u;
        }
        const PaletteImage image = ReduceColours(pixels, 300, 200);
        // With 256 greys and three different top bytes there are 768 distinct 32-bit values, so
        // counting the top byte would overflow the palette.
        EXPECT_EQ(image.palette.size(), colours);
        const std::vector<std::uint32_t> back = Pixels(image);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_EQ(back[i], pixels[i] & 0xFFFFFF) << i;
        }
    }
}

TEST(ColourReductionTest, ManyColoursStayCloseToTheOriginal) {
    // A smooth gradient of 65536 colours and random noise: at most 256 entries, and each pixel near its colour.
    const std::uint32_t width = 256, height = 256;
    std::vector<std::uint32_t> gradient(width * height);
    std::vector<std::uint32_t> noise(width * height);
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Red is x and green is y, which alone makes all 65536 pixels different.
            gradient[y * width + x] = (x << 16) | (y << 8) | ((x + y) / 2);
            noise[y * width + x] = random() & 0xFFFFFF;
        }
    }
    const struct {
        const char* name;
        const std::vector<std::uint32_t>& pixels;
        // Largest allowed difference per channel, averaged over the whole image; a single pixel
        // may be further off. Noise fills the whole colour cube, so 256 entries cover it far more
        // thinly than the smooth gradient and its limit is wider.
        double meanLimit;
    } cases[] = {{"gradient", gradient, 6.0}, {"noise", noise, 30.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PaletteImage image = ReduceColours(c.pixels, width, height);
        ASSERT_LE(image.palette.size(), 256u);
        ASSERT_GE(image.palette.size(), 200u) << "the palette should be used";
        const std::vector<std::uint32_t> back = Pixels(image);
        double total = 0;
        for (std::size_t i = 0; i < back.size(); ++i) {
            for (const int shift : {0, 8, 16}) {
                total += std::abs(static_cast<int>((back[i] >> shift) & 0xFF) -
                                  static_cast<int>((c.pixels[i] >> shift) & 0xFF));
            }
        }
        EXPECT_LT(total / (back.size() * 3), c.meanLimit);
        EXPECT_NO_THROW(EncodePalettePng(image));
    }
}

TEST(ColourReductionTest, RefusesAMismatchedSize) {
    const std::vector<std::uint32_t> pixels(10);
    EXPECT_THROW(ReduceColours(pixels, 3, 3), std::invalid_argument);
    // Here the pixel count does match the size, 0 for 0 x 0, so an empty image has to be refused
    // for its own sake.
    EXPECT_THROW(ReduceColours({}, 0, 0), std::invalid_argument);
}

} // namespace
} // namespace sigilbox::crash
