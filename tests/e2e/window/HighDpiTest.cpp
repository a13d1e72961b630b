// The main window in a Wine session at 144 dpi: every height of the window definition grows by half, every width and
// horizontal position by at least half and all by the same factor (as much more as the captions need).
#include "MainWindowTest.h"

namespace sigilbox::e2e {
namespace {

using HighDpiTest = MainWindowTest;

int Scaled(int pixelsAt96) {
    return MulDiv(pixelsAt96, 144, 96);
}

constexpr int kClientWidthAt96 = 493;

TEST_F(HighDpiTest, TheSessionRunsAt144Dpi) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, 144) << "the Wine prefix was not created with LogPixels 144";
}

TEST_F(HighDpiTest, HeightsScaleBy1Point5AndWidthsTogetherByAtLeastThat) {
    const SIZE client = ClientSize(Main());
    EXPECT_GE(client.cx, 740);
    EXPECT_LE(client.cx, 2 * 740) << "widened for the captions, within reason";
    EXPECT_NEAR(client.cy, 374, 1);
    const auto scaledX = [&](int pixelsAt96) { return MulDiv(pixelsAt96, client.cx, kClientWidthAt96); };

    const struct {
        const char* name;
        int id;
        RECT at96; // left, top, right, bottom
    } controls[] = {
        {"PageControl", id::kPageControl, {8, 8, 489, 174}},
        {"GeneratePasswordButton", id::kGeneratePasswordButton, {11, 180, 120, 205}},
        {"PasswordEdit", id::kPasswordEdit, {8, 211, 485, 242}},
        {"ButtonKopieren", id::kButtonKopieren, {344, 184, 485, 209}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        const RECT rc = RectIn(Control(c.id), Main());
        EXPECT_NEAR(rc.left, scaledX(c.at96.left), 2);
        EXPECT_NEAR(rc.top, Scaled(c.at96.top), 1);
        EXPECT_NEAR(rc.right, scaledX(c.at96.right), 2);
        EXPECT_NEAR(rc.bottom, Scaled(c.at96.bottom), 1);
    }
}

} // namespace
} // namespace sigilbox::e2e
