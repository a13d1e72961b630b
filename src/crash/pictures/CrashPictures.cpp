/*
 * Describes seven small pictures as constant vector data, in units of a 16 by 16 square, and hands
 * them out by id. Each picture is a list of shapes over shared point arrays, ordered from back to
 * front: fills come before their outlines, and wide dark strokes before the narrower bright ones
 * that leave a rim showing.
 */
#include "crash/pictures/CrashPictures.h"

namespace sigilbox::crash {

namespace {

// Straight edges lie on half units: with a one-pixel outline at 16 pixels they fill whole pixels.

namespace letter {
// The first point is repeated at the end, so the outline made from the same points has its left
// side too. A one-unit stroke along y = 3.5 covers 3 to 4.
constexpr Point kBody[] = {{1.5F, 3.5F}, {14.5F, 3.5F}, {14.5F, 12.5F}, {1.5F, 12.5F}, {1.5F, 3.5F}};
constexpr Point kFlap[] = {{1.5F, 3.5F}, {8.0F, 9.0F}, {14.5F, 3.5F}};
constexpr Colour kInk = Rgb(0x34557e);
constexpr Shape kShapes[] = {
    Fill(kBody, {Rgb(0xffffff), Rgb(0xd3e2f4)}, true),
    Stroke(kFlap, 1, Flat(kInk), true),
    Stroke(kBody, 1, Flat(kInk), true),
};
} // namespace letter

namespace page {
constexpr Point kSheet[] = {{3.5F, 1.5F}, {9.5F, 1.5F}, {12.5F, 4.5F}, {12.5F, 14.5F}, {3.5F, 14.5F}, {3.5F, 1.5F}};
// Its ends are the two ends of the sheet's cut corner, (9.5, 1.5) and (12.5, 4.5); change them
// together with kSheet.
constexpr Point kFold[] = {{9.5F, 1.5F}, {9.5F, 4.5F}, {12.5F, 4.5F}};
constexpr Point kLine1[] = {{5.5F, 7.0F}, {10.5F, 7.0F}};
constexpr Point kLine2[] = {{5.5F, 9.5F}, {10.5F, 9.5F}};
constexpr Point kLine3[] = {{5.5F, 12.0F}, {8.5F, 12.0F}};
constexpr Colour kInk = Rgb(0x56606e);
constexpr Paint kText = Flat(Rgb(0x3f78c0));
constexpr Shape kShapes[] = {
    Fill(kSheet, {Rgb(0xffffff), Rgb(0xe6eaf0)}, true),
    Fill(kFold, Flat(Rgb(0xcdd4de)), true),
    Stroke(kLine1, 1, kText, true),
    Stroke(kLine2, 1, kText, true),
    Stroke(kLine3, 1, kText, true),
    Stroke(kFold, 1, Flat(kInk), true),
    Stroke(kSheet, 1, Flat(kInk), true),
};
} // namespace page

namespace forward {
constexpr Point kArrow[] = {{1.5F, 6.0F},  {8.0F, 6.0F},  {8.0F, 2.5F},  {14.5F, 8.0F},
                            {8.0F, 13.5F}, {8.0F, 10.0F}, {1.5F, 10.0F}, {1.5F, 6.0F}};
constexpr Shape kShapes[] = {
    Fill(kArrow, {Rgb(0x7ad66a), Rgb(0x2c952c)}, true),
    Stroke(kArrow, 1, Flat(Rgb(0x1d6a1d)), true),
};
} // namespace forward

namespace restart {
// With radius 5 the top of the arc lies at (8, 3.5), level with the head's tip at (11.8, 3.5), so
// centre, radius and head must move together.
constexpr Point kCentre[] = {{8.0F, 8.5F}};
// The arc runs clockwise from the upper right round to the top, where the head points on into the gap.
constexpr Point kHead[] = {{7.0F, 0.6F}, {11.8F, 3.5F}, {7.0F, 6.4F}};
constexpr Paint kBlue = {Rgb(0x4a8ee0), Rgb(0x1c56a8)};
constexpr Shape kShapes[] = {
    Arc(kCentre, 5.0F, 3.4F, -25, 295, Flat(Rgb(0x143f7c))),
    Fill(kHead, Flat(Rgb(0x143f7c))),
    Arc(kCentre, 5.0F, 2.2F, -25, 295, kBlue),
};
} // namespace restart

namespace cross {
constexpr Point kDown[] = {{4.5F, 4.5F}, {11.5F, 11.5F}};
constexpr Point kUp[] = {{11.5F, 4.5F}, {4.5F, 11.5F}};
constexpr Paint kRim = Flat(Rgb(0x8c1b13));
constexpr Paint kRed = {Rgb(0xf0664f), Rgb(0xb8271d)};
// Both rims come before both red bars; otherwise the second rim would cut across the first bar.
// Widths of 3.6 and 2.2 leave 0.7 of rim on each side.
constexpr Shape kShapes[] = {
    Stroke(kDown, 3.6F, kRim),
    Stroke(kUp, 3.6F, kRim),
    Stroke(kDown, 2.2F, kRed),
    Stroke(kUp, 2.2F, kRed),
};
} // namespace cross

namespace sign {
constexpr Point kCentre[] = {{8.0F, 8.0F}};
constexpr Point kDown[] = {{5.4F, 5.4F}, {10.6F, 10.6F}};
constexpr Point kUp[] = {{10.6F, 5.4F}, {5.4F, 10.6F}};
constexpr Paint kWhite = Flat(Rgb(0xffffff));
// The ring reaches from 6.9 to 7.5, half its width of 0.6 either side of 7.2, and so ends flush
// with the disc.
constexpr Shape kShapes[] = {
    Disc(kCentre, 7.5F, {Rgb(0xf25c4c), Rgb(0xc0241a)}),
    Arc(kCentre, 7.2F, 0.6F, 0, 360, Flat(Rgb(0x8c1b13))),
    Stroke(kDown, 1.9F, kWhite),
    Stroke(kUp, 1.9F, kWhite),
};
} // namespace sign

namespace check {
constexpr Point kTick[] = {{3.0F, 8.5F}, {6.5F, 12.0F}, {13.0F, 4.5F}};
constexpr Shape kShapes[] = {
    Stroke(kTick, 3.6F, Flat(Rgb(0x1d6a1d))),
    Stroke(kTick, 2.2F, {Rgb(0x7ad66a), Rgb(0x2c952c)}),
};
} // namespace check

// Indexed by the value of CrashPictureId, so the order here must follow that enumeration.
constexpr Picture kPictures[] = {
    {letter::kShapes}, {page::kShapes}, {forward::kShapes}, {restart::kShapes},
    {cross::kShapes},  {sign::kShapes}, {check::kShapes},
};

} // namespace

const Picture& CrashPicture(CrashPictureId id) {
    // The id's value must lie between 0 and 6. The table is static, so the returned reference
    // stays valid.
    return kPictures[static_cast<int>(id)];
}

} // namespace sigilbox::crash
