// The caption check finds the cuts it is there for, and only those: one control per case in a window of its own, in
// the window's font, under the session's Common Controls 6.
#include "CaptionCheck_win.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Handles_win.h"

namespace sigilbox::test {
namespace {

// Visible, because the check passes over hidden controls; the hidden case spells out its style
// without WS_VISIBLE.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

struct Case {
    const char* what;
    const wchar_t* windowClass;
    DWORD style;
    const wchar_t* text;
    SIZE size; // 0 width: as wide as the text alone measures
    bool inPanel; // inside a 60-pixel-wide panel, at its left edge
    int measured;
    bool cut;
};

// The two panel cases differ in width only: a label of 200 pixels at the left edge of the 60-pixel
// panel shows 60 of them, one of 50 shows whole. The one-line label has height enough for wrapped
// text, but SS_CENTERIMAGE keeps it on one line, so its 80 pixels of width decide.
const Case kCases[] = {
    {"a label with room", L"Static", kChild | SS_LEFT, L"Ihr Name:", {200, 20}, false, 1, false},
    {"a word longer than its label", L"Static", kChild | SS_LEFT, L"Einstellungen", {30, 60}, false, 1, true},
    {"wrapped lines in the height of one", L"Static", kChild | SS_LEFT, L"In welcher Situation trat der Fehler auf?",
     {120, 16}, false, 1, true},
    {"a one-line label that would only fit wrapped", L"Static", kChild | SS_LEFT | SS_CENTERIMAGE,
     L"Bereite Anh\u00e4nge vor...", {80, 60}, false, 1, true},
    {"a label that fits but runs out of its panel", L"Static", kChild | SS_LEFT, L"Ihre E-Mail-Adresse:", {200, 20},
     true, 1, true},
    {"a label whose panel holds it", L"Static", kChild | SS_LEFT, L"Name:", {50, 20}, true, 1, false},
    {"a button with room", L"Button", kChild | BS_PUSHBUTTON, L"Weiter", {104, 26}, false, 1, false},
    {"a button narrower than its text", L"Button", kChild | BS_PUSHBUTTON, L"\u00dcberspringen", {40, 26}, false, 1,
     true},
    {"a check box with room", L"Button", kChild | BS_AUTOCHECKBOX, L"Einstellungen speichern", {300, 20}, false, 1,
     false},
    {"a check box as wide as its text alone", L"Button", kChild | BS_AUTOCHECKBOX, L"Einstellungen speichern",
     {0, 20}, false, 1, true},
    {"a radio button as wide as its text alone", L"Button", kChild | BS_AUTORADIOBUTTON, L"Anh\u00e4ngen", {0, 20},
     false, 1, true},
    {"a hidden label is not measured", L"Static", WS_CHILD | SS_LEFT, L"Einstellungen", {10, 10}, false, 0, false},
    {"a picture is not measured", L"Static", kChild | SS_OWNERDRAW, L"Einstellungen", {10, 10}, false, 0, false},
};

// Gives the bare width of the text on one line. A check box or radio button made this wide has
// nothing left for its square or circle, which is the cut those cases expect.
LONG TextWidth(const wchar_t* text, HFONT font) {
    const ScopedWindowDc screen(nullptr);
    // Without the font selected, the width would be that of the device context's default font.
    // Declared after `screen`, it is undone before the context is released.
    const ScopedSelect select(screen.get(), font);
    SIZE size{};
    GetTextExtentPoint32W(screen.get(), text, lstrlenW(text), &size);
    return size.cx;
}

class CaptionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        font_.reset(CreateFontIndirectW(&metrics.lfMessageFont));
    }

    // A shown window holding the case's control, alone or inside a panel.
    UniqueWindow WindowWith(const Case& c) const {
        // Shown as well, since a child counts as visible only while its parents are. Owning this
        // window is enough: destroying it destroys the panel and the control too.
        UniqueWindow window(CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 200, nullptr,
                                            nullptr, GetModuleHandleW(nullptr), nullptr));
        HWND parent = window.get();
        int left = 10;
        if (c.inPanel) {
            // Without a border its client area is the full 60 pixels. Its own text is empty, so it
            // does not add to the measured count.
            parent = CreateWindowExW(0, L"Static", L"", kChild, 10, 10, 60, 100, parent, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
            left = 0;
        }
        const LONG width = c.size.cx != 0 ? c.size.cx : TextWidth(c.text, font_.get());
        const HWND control = CreateWindowExW(0, c.windowClass, c.text, c.style, left, 10, width, c.size.cy, parent,
                                             nullptr, GetModuleHandleW(nullptr), nullptr);
        // The check asks the control for its font with WM_GETFONT, so it must be the one TextWidth
        // measured with. The control does not own the font; the fixture's `font_` outlives each
        // window.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        return window;
    }

    UniqueFont font_;
};

TEST_F(CaptionCheckTest, FindsTheCutCaptionsAndPassesTheWholeOnes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const UniqueWindow window = WindowWith(c);
        const CaptionFindings findings = FindCutCaptions(window.get());
        // Compared apart from the cuts, because a control that was wrongly passed over would also
        // have none.
        EXPECT_EQ(findings.measured, c.measured);
        // Only whether something is cut is compared, not how many lines were written: one control
        // can miss several requirements at once.
        EXPECT_EQ(!findings.cuts.empty(), c.cut) << (findings.cuts.empty() ? "" : findings.cuts.front());
    }
}

} // namespace
} // namespace sigilbox::test
