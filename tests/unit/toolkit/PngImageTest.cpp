/*
 * Checks DecodePng and the two passes that work on its pixels, PremultiplyAlpha and
 * MapToTwoColours. Nearly every file is built in memory from PngBuilder chunks, so a case can
 * break one rule while its checksums stay correct, and the result is compared with the expected
 * BGRA bytes. Cases sit in tables, and SCOPED_TRACE tells which one failed. Malformed input must
 * end in EPngError; the last test decodes a real file from disk.
 */
#include "toolkit/PngImage.h"

#include "PngBuilder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace sigilbox {
namespace {

using test::Bytes;
using test::Chunk;
using test::Compress;
using test::Filter;
using test::Header;
using test::Png;
using test::SimplePng;

Bytes Decoded(const Bytes& file) {
    return DecodePng(file).bgra;
}

// ---- valid files ----

TEST(PngImage, DecodesEachColourTypeToStraightBgra) {
    // Each scanline starts with its filter byte, 0 for none; the output order is blue, green, red,
    // alpha. Samples below 8 bits are scaled to the full range: 0b00011011 holds 0, 1, 2, 3, and
    // times 85 that is 0, 85, 170, 255. Of a 16-bit sample the high byte stays, 0xABCD giving
    // 0xAB. A pixel equal to the tRNS colour gets alpha 0 but keeps its colour, and a palette
    // entry past the end of tRNS is opaque.
    const struct {
        const char* name;
        Bytes file;
        std::uint32_t width;
        Bytes bgra;
    } cases[] = {
        {"RGBA 8",
         SimplePng(Header(2, 1, 8, 6), {0, 10, 20, 30, 40, 50, 60, 70, 80}),
         2,
         {30, 20, 10, 40, 70, 60, 50, 80}},
        {"RGB 8", SimplePng(Header(1, 1, 8, 2), {0, 1, 2, 3}), 1, {3, 2, 1, 255}},
        {"RGB 8 with colour key",
         SimplePng(Header(2, 1, 8, 2), {0, 1, 2, 3, 4, 5, 6}, {Chunk("tRNS", {0, 4, 0, 5, 0, 6})}),
         2,
         {3, 2, 1, 255, 6, 5, 4, 0}},
        {"grey 8", SimplePng(Header(2, 1, 8, 0), {0, 0, 200}), 2, {0, 0, 0, 255, 200, 200, 200, 255}},
        {"grey 2 scaled",
         SimplePng(Header(4, 1, 2, 0), {0, 0b00011011}),
         4,
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"grey 16", SimplePng(Header(1, 1, 16, 0), {0, 0xAB, 0xCD}), 1, {0xAB, 0xAB, 0xAB, 255}},
        {"grey + alpha 8", SimplePng(Header(1, 1, 8, 4), {0, 9, 128}), 1, {9, 9, 9, 128}},
        {"RGBA 16", SimplePng(Header(1, 1, 16, 6), {0, 1, 0, 2, 0, 3, 0, 4, 0}), 1, {3, 2, 1, 4}},
        {"palette 8 with alpha",
         SimplePng(Header(2, 1, 8, 3), {0, 1, 0}, {Chunk("PLTE", {1, 2, 3, 4, 5, 6}), Chunk("tRNS", {7})}),
         2,
         {6, 5, 4, 255, 3, 2, 1, 7}},
        {"palette 1 bit, partial byte",
         SimplePng(Header(3, 1, 1, 3), {0, 0b10100000}, {Chunk("PLTE", {0, 0, 0, 255, 255, 255})}),
         3,
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PngImage image = DecodePng(c.file);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, 1U);
        EXPECT_EQ(image.bgra, c.bgra);
    }
}

// Encodes the same three rows with each filter type and expects the same picture every time. The
// rows jump between high and low values so that differences wrap modulo 256: under type 1 the
// fifth byte of the first row is 7 - 10, stored as 253, and the decoder has to wrap back to 7.
TEST(PngImage, ReversesEveryRowFilter) {
    const std::vector<Bytes> rows = {{200, 10, 30, 250, 7, 99, 1, 128, 255},
                                     {3, 250, 40, 17, 17, 17, 90, 200, 0},
                                     {255, 255, 255, 0, 0, 0, 128, 64, 32}};
    Bytes expected;
    for (const Bytes& row : rows) {
        // Three bytes a pixel: red and blue change places and the missing alpha becomes 255.
        for (std::size_t i = 0; i < row.size(); i += 3) {
            expected.insert(expected.end(), {row[i + 2], row[i + 1], row[i], 255});
        }
    }
    for (std::uint8_t type = 0; type <= 4; ++type) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_EQ(Decoded(SimplePng(Header(3, 3, 8, 2), Filter(rows, type, 3))), expected);
    }
}

TEST(PngImage, JoinsSplitImageDataAndSkipsAncillaryChunks) {
    const Bytes compressed = Compress({0, 1, 2, 3, 0, 4, 5, 6});
    // The cut falls behind the two-byte zlib header and one byte of deflate data, so neither part
    // is a stream of its own. The decoder has to treat the IDAT contents as one stream, with the
    // empty chunk between them adding nothing.
    const Bytes first(compressed.begin(), compressed.begin() + 3);
    const Bytes second(compressed.begin() + 3, compressed.end());
    const Bytes file = Png({Chunk("IHDR", Header(1, 2, 8, 2)), Chunk("tEXt", {'a', 0, 'b'}), Chunk("IDAT", first),
                            Chunk("IDAT", {}), Chunk("IDAT", second), Chunk("IEND", {})});
    EXPECT_EQ(Decoded(file), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
}

// Each colour becomes colour * alpha / 255: 200 * 128 / 255 is 100.4, hence 100. With alpha 0 the
// colours become 0 too, whatever they were.
TEST(PngImage, PremultipliesAlpha) {
    PngImage image;
    image.width = 2;
    image.height = 1;
    image.bgra = {200, 100, 50, 128, 10, 20, 30, 0};
    PremultiplyAlpha(image);
    EXPECT_EQ(image.bgra, (Bytes{100, 50, 25, 128, 0, 0, 0, 0}));
}

// ---- malformed and unsupported files ----

Bytes WithByte(Bytes file, std::size_t offset, std::uint8_t value) {
    // at() throws for an offset outside the file, so a mistaken offset in a case cannot write past
    // the buffer. The file is a copy; the caller's stays as it was.
    file.at(offset) = value;
    return file;
}

// High contrast: a pixel's brightness picks its place between the scheme's two colours, here yellow text on
// black, which turns the picture's light and dark around; the alpha stays.
TEST(PngImage, MapsToTwoColoursByBrightness) {
    struct Case {
        std::uint8_t b, g, r;
        std::uint8_t expectedB, expectedG, expectedR;
    };
    // The first colour passed to MapToTwoColours is where brightness 0 ends up, the second where
    // 255 does. Between yellow and black, red and green are 255 minus the luma and blue stays 0:
    // pure red has luma 76, so 255 - 76 = 179.
    const Case cases[] = {
        {0, 0, 0, 0, 255, 255},       // black: the dark colour
        {255, 255, 255, 0, 0, 0},     // white: the light colour
        {128, 128, 128, 0, 127, 127}, // grey: half way
        {0, 0, 255, 0, 179, 179},     // red is dark (a luma of 76)
        {0, 255, 0, 0, 105, 105},     // green is light (150)
    };
    PngImage image{static_cast<std::uint32_t>(std::size(cases)), 1, {}};
    for (const Case& c : cases) {
        // An alpha other than 0 and 255 shows whether the mapping leaves it alone.
        image.bgra.insert(image.bgra.end(), {c.b, c.g, c.r, 77});
    }
    MapToTwoColours(image, 0xFFFF00, 0x000000);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // One step of tolerance leaves the rounding of the luma open.
        EXPECT_NEAR(image.bgra[i * 4], c.expectedB, 1);
        EXPECT_NEAR(image.bgra[i * 4 + 1], c.expectedG, 1);
        EXPECT_NEAR(image.bgra[i * 4 + 2], c.expectedR, 1);
        EXPECT_EQ(image.bgra[i * 4 + 3], 77);
    }
}

TEST(PngImage, RejectsMalformedAndUnsupportedFiles) {
    const Bytes rgbRow = {0, 1, 2, 3};
    const Bytes good = SimplePng(Header(1, 1, 8, 2), rgbRow);
    const Bytes goodIdat = Chunk("IDAT", Compress(rgbRow));
    const Bytes ihdr = Chunk("IHDR", Header(1, 1, 8, 2));
    const Bytes iend = Chunk("IEND", {});
    const Bytes palette = Chunk("PLTE", {1, 2, 3});
    Bytes huge = good;
    huge[8 + 3] = 0x7F; // IHDR length field: far beyond the file

    // Apart from the edits and cuts of `good`, the chunks carry valid checksums, so the named
    // defect is met and not a checksum error. Offset 8 + 8 + 4 skips the signature, the length and
    // type, and the width: the height changes while its CRC stays. The cut stream takes four bytes
    // from goodIdat + 8, behind length and type.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"signature only in part", Bytes(good.begin(), good.begin() + 5)},
        {"wrong signature", WithByte(good, 1, 'X')},
        {"signature and nothing else", Bytes(good.begin(), good.begin() + 8)},
        {"chunk header cut", Bytes(good.begin(), good.begin() + 14)},
        {"chunk length past the end", huge},
        {"checksum mismatch", WithByte(good, 8 + 8 + 4, 0xEE)},
        {"data before the header", Png({goodIdat, ihdr, iend})},
        {"header of the wrong length", Png({Chunk("IHDR", Bytes(12, 1)), goodIdat, iend})},
        {"zero width", SimplePng(Header(0, 1, 8, 2), rgbRow)},
        {"width over the limit", SimplePng(Header(kMaxPngDimension + 1, 1, 8, 2), rgbRow)},
        {"too many pixels", SimplePng(Header(kMaxPngDimension, kMaxPngDimension, 8, 2), rgbRow)},
        {"RGB with 4 bits", SimplePng(Header(1, 1, 4, 2), rgbRow)},
        {"palette with 16 bits", SimplePng(Header(1, 1, 16, 3), rgbRow, {palette})},
        {"unknown colour type", SimplePng(Header(1, 1, 8, 5), rgbRow)},
        {"interlaced", SimplePng(Header(1, 1, 8, 2, 1), rgbRow)},
        {"unknown compression", Png({Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 1, 0, 0}), goodIdat, iend})},
        {"second header", Png({ihdr, ihdr, goodIdat, iend})},
        {"palette image without a palette", SimplePng(Header(1, 1, 8, 3), {0, 0})},
        {"palette index out of range", SimplePng(Header(1, 1, 8, 3), {0, 1}, {palette})},
        {"palette length not a multiple of 3", SimplePng(Header(1, 1, 8, 3), {0, 0}, {Chunk("PLTE", {1, 2})})},
        {"transparency longer than the palette",
         SimplePng(Header(1, 1, 8, 3), {0, 0}, {palette, Chunk("tRNS", {1, 2})})},
        {"transparency for an image with alpha",
         SimplePng(Header(1, 1, 8, 6), {0, 1, 2, 3, 4}, {Chunk("tRNS", {0, 0})})},
        {"no image data", Png({ihdr, iend})},
        {"image data too short", SimplePng(Header(1, 2, 8, 2), rgbRow)},
        {"image data too long", SimplePng(Header(1, 1, 8, 2), {0, 1, 2, 3, 0, 4, 5, 6})},
        {"corrupt zlib stream", Png({ihdr, Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), iend})},
        {"zlib stream cut", Png({ihdr, Chunk("IDAT", Bytes(goodIdat.begin() + 8, goodIdat.begin() + 12)), iend})},
        {"unknown row filter", SimplePng(Header(1, 1, 8, 2), {5, 1, 2, 3})},
        {"no end chunk", Png({ihdr, goodIdat})},
        {"unknown critical chunk", SimplePng(Header(1, 1, 8, 2), rgbRow, {Chunk("ABCD", {})})},
        {"image data chunks apart", Png({ihdr, goodIdat, Chunk("tEXt", {'a', 0}), goodIdat, iend})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An unrelated exception such as std::bad_alloc fails the case just as no exception does.
        EXPECT_THROW(DecodePng(c.file), EPngError);
    }
    // The unchanged base file decodes, so the rejections of its variants come from what each case
    // changes.
    EXPECT_NO_THROW(DecodePng(good));
}

TEST(PngImage, DecodesTheInfoPageBadge) {
    // The badge the window embeds, decoded as at window creation.
    const std::string path = std::string(SIGILBOX_TESTDATA_DIR) + "/../../res/ImageBadge.png";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    Bytes data;
    // fgetc returns an int, which keeps EOF apart from a data byte 0xFF; with a char the read
    // could end early.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        data.push_back(static_cast<std::uint8_t>(c));
    }
    // Closed before decoding, since DecodePng can throw.
    std::fclose(file);
    const PngImage image = DecodePng(data);
    EXPECT_EQ(image.width, 156U);
    EXPECT_EQ(image.height, 64U);
    // Index 3 is the alpha of the first pixel, the top left one.
    EXPECT_EQ(image.bgra[3], 0) << "the corners are transparent";
}

} // namespace
} // namespace sigilbox
