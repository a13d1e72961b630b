/*
 * Draws the crash pictures and small hand-made shapes into pixel buffers and judges them by
 * probing single pixels or summing alpha, not by comparing whole stored images. Draw makes a Drawn
 * of the asked size, which the tests read by pixel or by a point of the 16-unit square, so one
 * table of probes serves every size. The first tests go over the finished pictures, the later ones
 * over the rasteriser with shapes whose coverage can be worked out by hand. The last two call
 * MakeGreyed and Unpremultiply directly on pixel values.
 */
#include "crash/pictures/VectorPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "crash/pictures/CrashPictures.h"

namespace sigilbox::crash {
namespace {

// The pixel sizes of the button pictures and the error sign at 96, 120, 144 and 192 dpi.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64};

struct Drawn {
    int size = 0;
    std::vector<Pixel> pixels;
    Pixel At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * size + x]; }
    // The pixel under a point of the picture's 16-unit square.
    Pixel AtUnits(float x, float y) const {
        // The cast cuts off the fraction, which picks the pixel the point lies in: 7.1 units at 20
        // px are 8.875, so column 8. Coordinates must stay below 16, as 16 itself would give the
        // index `size`, one past the row.
        return At(static_cast<int>(x * size / kPictureUnits), static_cast<int>(y * size / kPictureUnits));
    }
    // Partly covered pixels count by their share, so the sum divided by 255 is the covered area in
    // pixels.
    double AlphaSum() const {
        double sum = 0;
        for (Pixel p : pixels) {
            sum += AlphaOf(p);
        }
        return sum;
    }
};

Drawn Draw(const Picture& picture, int size) {
    // The filler shows up where DrawPicture leaves a pixel unwritten: its blue, 0xEF, is above its
    // alpha, 0xDE, which premultiplied pixels must not have, and it is not the 0 expected in the
    // corners.
    Drawn d{size, std::vector<Pixel>(static_cast<std::size_t>(size) * size, 0xDEADBEEF)};
    EXPECT_TRUE(DrawPicture(picture, size, d.pixels));
    return d;
}

enum class Look { Clear, Light, Ink, Red, Green, Blue, White };

// What a pixel looks like, judged on its straight colour.
bool Looks(Pixel p, Look look) {
    // Clear is judged on alpha alone. The other looks need an alpha of at least 250, where
    // premultiplied and straight colours are nearly the same, so the channels can be compared as
    // they are. An alpha from 40 to 249 matches no look, so a probe that lands on a soft edge
    // fails.
    const int a = AlphaOf(p);
    if (look == Look::Clear) {
        return a < 40;
    }
    if (a < 250) {
        return false;
    }
    const int r = RedOf(p), g = GreenOf(p), b = BlueOf(p);
    switch (look) {
    case Look::Light:
        return r > 190 && g > 190 && b > 190;
    case Look::Ink:
        return r < 120 && g < 120 && b < 160;
    case Look::Red:
        return r > 2 * g && r > 2 * b;
    case Look::Green:
        return g > r + 40 && g > b + 40;
    case Look::Blue:
        return b > r + 40 && b > g;
    case Look::White:
        return r > 240 && g > 240 && b > 240;
    // Answered before the switch; listed here so that the switch names each look.
    case Look::Clear:
        break;
    }
    return false;
}

struct Probe {
    CrashPictureId picture;
    float x, y; // in units of the 16-unit square
    Look look;
    const char* what;
};

// Points in units, so they hold for every size: the one at (8, 1.5) is pixel (8, 1) at 16 px and
// (32, 6) at 64 px. They have to keep clear of soft edges even at 16 px, where one pixel is a
// whole unit wide.
const Probe kProbes[] = {
    {CrashPictureId::SendLetter, 8, 6, Look::Light, "the letter's paper above the flap"},
    {CrashPictureId::SendLetter, 8, 1.5F, Look::Clear, "above the letter"},
    {CrashPictureId::SendLetter, 1.5F, 8, Look::Ink, "the letter's left edge"},
    {CrashPictureId::ShowPage, 4.6F, 13.6F, Look::Light, "the page's paper"},
    {CrashPictureId::ShowPage, 7, 7.1F, Look::Blue, "the page's first line"},
    {CrashPictureId::ShowPage, 14.5F, 8, Look::Clear, "right of the page"},
    {CrashPictureId::ShowPage, 12, 2, Look::Clear, "the page's folded corner"},
    {CrashPictureId::ContinueArrow, 4, 8, Look::Green, "the arrow's shaft"},
    {CrashPictureId::ContinueArrow, 11, 8, Look::Green, "the arrow's head"},
    {CrashPictureId::ContinueArrow, 4, 3, Look::Clear, "above the shaft"},
    {CrashPictureId::RestartArrow, 8, 13.5F, Look::Blue, "the bottom of the circle"},
    {CrashPictureId::RestartArrow, 8, 8.5F, Look::Clear, "the circle's middle"},
    {CrashPictureId::RestartArrow, 11.6F, 5, Look::Clear, "the gap the head points into"},
    {CrashPictureId::CloseCross, 8, 8, Look::Red, "where the bars cross"},
    {CrashPictureId::CloseCross, 8, 3, Look::Clear, "between the upper arms"},
    {CrashPictureId::ErrorSign, 8, 8, Look::White, "the sign's white cross"},
    {CrashPictureId::ErrorSign, 8, 2.5F, Look::Red, "the sign's red disc"},
    {CrashPictureId::ErrorSign, 0.5F, 0.5F, Look::Clear, "outside the disc"},
    {CrashPictureId::OkCheck, 6.5F, 11.5F, Look::Green, "the tick's corner"},
    {CrashPictureId::OkCheck, 12, 12, Look::Clear, "below the tick's long arm"},
};

// Each picture shows its parts where they belong at every size: a wrong scale, a flipped axis or a lost shape
// moves or removes one of them.
TEST(CrashPictures, PartsSitWhereTheyBelongAtEverySize) {
    for (const int size : kSizes) {
        // Counts through the ids as integers, so the enumerators must be consecutive from 0, and a
        // picture added behind OkCheck is not drawn until this bound is moved.
        for (int id = 0; id <= static_cast<int>(CrashPictureId::OkCheck); ++id) {
            const Drawn d = Draw(CrashPicture(static_cast<CrashPictureId>(id)), size);
            for (const Probe& probe : kProbes) {
                if (static_cast<int>(probe.picture) != id) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(size) + " px: " + probe.what);
                const Pixel p = d.AtUnits(probe.x, probe.y);
                EXPECT_TRUE(Looks(p, probe.look)) << std::hex << p;
            }
        }
    }
}

// Premultiplied pixels never have a colour above their alpha, and the corners are transparent (the button's face
// shows there).
TEST(CrashPictures, PixelsArePremultipliedWithTransparentCorners) {
    for (int id = 0; id <= static_cast<int>(CrashPictureId::OkCheck); ++id) {
        for (const int size : kSizes) {
            SCOPED_TRACE("picture " + std::to_string(id) + " at " + std::to_string(size) + " px");
            const Drawn d = Draw(CrashPicture(static_cast<CrashPictureId>(id)), size);
            for (const Pixel p : d.pixels) {
                // ASSERT stops at the first bad pixel; a 64 px picture has 4096 of them and could
                // otherwise fill the log.
                ASSERT_LE(RedOf(p), AlphaOf(p));
                ASSERT_LE(GreenOf(p), AlphaOf(p));
                ASSERT_LE(BlueOf(p), AlphaOf(p));
            }
            EXPECT_EQ(d.At(0, 0), 0u);
            EXPECT_EQ(d.At(size - 1, size - 1), 0u);
        }
    }
}

// Drawn per size, not scaled from one bitmap: twice the size covers four times the area.
TEST(CrashPictures, TwiceTheSizeCoversFourTimesTheArea) {
    for (int id = 0; id <= static_cast<int>(CrashPictureId::OkCheck); ++id) {
        for (const int size : {16, 24, 32}) {
            SCOPED_TRACE("picture " + std::to_string(id) + " at " + std::to_string(size) + " px");
            const Picture& picture = CrashPicture(static_cast<CrashPictureId>(id));
            const double ratio = Draw(picture, 2 * size).AlphaSum() / Draw(picture, size).AlphaSum();
            // The tolerance leaves room for lines that snap to whole pixels and so do not grow by
            // exactly two. A bitmap kept at one size would give a ratio near 1.
            EXPECT_NEAR(ratio, 4.0, 0.5);
        }
    }
}

// --- The rasteriser ---------------------------------------------------------------------------------------------

constexpr Point kCentre[] = {{8, 8}};

TEST(VectorPicture, ADiscCoversItsAreaWithSoftEdges) {
    const Shape disc[] = {Disc(kCentre, 5, Flat(Rgb(0x000000)))};
    for (const int size : {16, 24, 48}) {
        SCOPED_TRACE(size);
        const Drawn d = Draw({disc}, size);
        const double radius = 5.0 * size / kPictureUnits;
        // At 16 px the radius is 5 and the area about 78.5 pixels, with 0.25 allowed either way.
        // An edge without partial coverage could miss that by whole pixels.
        EXPECT_NEAR(d.AlphaSum() / 255, std::numbers::pi * radius * radius, 0.01 * radius * radius);
        EXPECT_EQ(AlphaOf(d.At(size / 2, size / 2)), 255);
        // The point on the circle at 45 degrees. At 16 px it falls in pixel (11, 11), whose near
        // corner is 4.24 from the centre and whose far corner is 5.66, so the radius of 5 cuts
        // through it.
        const Pixel edge =
            d.AtUnits(8 + 5 * std::numbers::sqrt2_v<float> / 2, 8 + 5 * std::numbers::sqrt2_v<float> / 2);
        EXPECT_GT(AlphaOf(edge), 0);
        EXPECT_LT(AlphaOf(edge), 255);
    }
}

// Count of rows holding any ink, and whether each of them is inked in full (no half-covered rows).
struct Rows {
    int inked = 0;
    bool allSolid = true;
};

// Looks down one column only, so the column has to cross the line away from its ends.
Rows InkedRows(const Drawn& d, int column) {
    Rows rows;
    for (int y = 0; y < d.size; ++y) {
        const int a = AlphaOf(d.At(column, y));
        rows.inked += a > 0 ? 1 : 0;
        rows.allSolid = rows.allSolid && (a == 0 || a == 255);
    }
    return rows;
}

// A snapped line stays sharp at 120 and 144 dpi: whole pixel rows, as wide as the size allows; unsnapped, the same
// line falls between pixels.
TEST(VectorPicture, SnappedLinesCoverWholePixels) {
    constexpr Point kLine[] = {{2, 7.5F}, {14, 7.5F}};
    const Shape snapped[] = {Stroke(kLine, 1, Flat(Rgb(0x204080)), true)};
    const Shape loose[] = {Stroke(kLine, 1, Flat(Rgb(0x204080)), false)};
    struct Case {
        int size;
        int rows;
    };
    // The width is one unit, size / 16 pixels, rounded to whole rows: 1.25 at 20 px gives 1, and
    // 1.5 at 24 px gives 2.
    for (const Case c : {Case{16, 1}, Case{20, 1}, Case{24, 2}, Case{32, 2}, Case{48, 3}}) {
        SCOPED_TRACE(c.size);
        const Rows rows = InkedRows(Draw({snapped}, c.size), c.size / 2);
        EXPECT_EQ(rows.inked, c.rows);
        EXPECT_TRUE(rows.allSolid);
    }
    // Unsnapped at 20 px the line runs from 8.75 to 10, which covers row 8 by a quarter only.
    EXPECT_FALSE(InkedRows(Draw({loose}, 20), 10).allSolid);
}

TEST(VectorPicture, LaterShapesPaintOverEarlierOnesAndGradientsRunDownwards) {
    constexpr Point kSquare[] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    constexpr Point kMiddle[] = {{6, 6}, {10, 6}, {10, 10}, {6, 10}};
    const Shape shapes[] = {Fill(kSquare, {Rgb(0xff0000), Rgb(0x0000ff)}), Fill(kMiddle, Flat(Rgb(0x00ff00)))};
    const Drawn d = Draw({shapes}, 16);
    // The first and last rows need not hold the pure end colours: being a sixteenth of the way
    // along still leaves 239 of 255, above the bound of 230.
    EXPECT_GT(RedOf(d.At(1, 0)), 230);
    EXPECT_GT(BlueOf(d.At(1, 15)), 230);
    // The exact value shows that the later opaque shape replaces the gradient and does not mix
    // with it.
    EXPECT_EQ(d.At(8, 8), 0xFF00FF00u);
}

// Angles run clockwise from the x axis, as y runs downwards: a quarter from 0 degrees is the lower right.
TEST(VectorPicture, AnArcCoversOnlyItsSweep) {
    const Shape quarter[] = {Arc(kCentre, 5, 2, 0, 90, Flat(Rgb(0x000000)))};
    const Drawn d = Draw({quarter}, 32);
    // 3.54 is 5 * sqrt(2) / 2, so the three points lie on the arc's radius, on the diagonals of
    // their quadrants. The centre is probed as well because a filled wedge would cover it.
    EXPECT_EQ(AlphaOf(d.AtUnits(8 + 3.54F, 8 + 3.54F)), 255) << "lower right";
    EXPECT_EQ(AlphaOf(d.AtUnits(8 - 3.54F, 8 + 3.54F)), 0) << "lower left";
    EXPECT_EQ(AlphaOf(d.AtUnits(8 + 3.54F, 8 - 3.54F)), 0) << "upper right";
    EXPECT_EQ(AlphaOf(d.AtUnits(8, 8)), 0) << "the middle";
}

TEST(VectorPicture, RefusesWhatItCannotDrawAndLeavesThePixelsAlone) {
    constexpr Point kMany[kMaxShapePoints + 1] = {};
    const Shape tooMany[] = {Fill(kMany, Flat(Rgb(0)))};
    const Shape disc[] = {Disc(kCentre, 5, Flat(Rgb(0)))};
    struct Case {
        const char* what;
        Picture picture;
        int size;
        std::size_t buffer;
    };
    // Each row breaks one condition. The negative size comes with 16 pixels because -4 * -4 is 16:
    // a check of the buffer against size * size alone would let it through.
    const Case cases[] = {
        {"a buffer one pixel short", {disc}, 16, 16 * 16 - 1},
        {"size 0", {disc}, 0, 16},
        {"a negative size", {disc}, -4, 16},
        {"a shape with too many points", {tooMany}, 16, 16 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Pixel> pixels(c.buffer, 0x12345678);
        EXPECT_FALSE(DrawPicture(c.picture, c.size, pixels));
        // The whole buffer is compared, so a refusal has to come before the first pixel is
        // written.
        EXPECT_EQ(pixels, std::vector<Pixel>(c.buffer, 0x12345678));
    }
}

TEST(VectorPicture, GreyedPixelsAreGreyAndFainter) {
    std::vector<Pixel> pixels = {0xFFFF0000, 0xFF00FF00, 0x80400000, 0x00000000, 0xFFFFFFFF};
    const std::vector<Pixel> before = pixels;
    MakeGreyed(pixels);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        const Pixel p = pixels[i];
        EXPECT_EQ(RedOf(p), GreenOf(p));
        EXPECT_EQ(GreenOf(p), BlueOf(p));
        // Integer division rounds down: 0xFF becomes 127 and 0x80 becomes 64. The colours have to
        // shrink along with the alpha, or the pixel would no longer be premultiplied.
        EXPECT_EQ(AlphaOf(p), AlphaOf(before[i]) / 2);
        EXPECT_LE(RedOf(p), AlphaOf(p));
    }
    EXPECT_GT(RedOf(pixels[1]), RedOf(pixels[0])) << "green is brighter than red";
}

TEST(VectorPicture, UnpremultiplyGivesStraightColours) {
    struct Case {
        Pixel premultiplied;
        Pixel straight;
    };
    // Each colour is scaled by 255 / alpha: in the third row 0x40 gives 64 * 255 / 128 = 127.5,
    // rounded up to 0x80. With alpha 0 there is nothing to divide by, and the pixel stays 0.
    const Case cases[] = {
        {0xFF102030, 0xFF102030}, // opaque: unchanged
        {0x00000000, 0x00000000}, // transparent
        {0x80400080, 0x808000FF}, // half: doubled, capped at 255
        {0x01010101, 0x01FFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<Pixel> pixels = {c.premultiplied};
        Unpremultiply(pixels);
        EXPECT_EQ(pixels[0], c.straight) << std::hex << c.premultiplied;
    }
}

} // namespace
} // namespace sigilbox::crash
