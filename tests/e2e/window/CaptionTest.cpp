// Every caption of the main window shows whole at the session's dpi (96, 120, 144 or 192): each caption's text is
// measured here in its own font, with the check box's square and gap, against what shows of its control inside
// every window it lies in. Labels and buttons hold their text outright. At 96 dpi the check boxes keep the window
// definition's widths, in which their captions just fit as drawn; above, each shows at least what it measures itself
// for its square, its gap and its text (BCM_GETIDEALSIZE), and at least its text and the system's check mark.
#include "MainWindowTest.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace sigilbox::e2e {
namespace {

enum class Kind { CheckBox, Label, Button };

struct Font {
    const wchar_t* face;
    int height; // character height in pixels at 96 dpi
    bool bold;
    bool underline;
};

constexpr Font kForm{L"Tahoma", 11, false, false};
constexpr Font kFreeware{L"Tahoma", 19, false, false};
constexpr Font kLink{L"Tahoma", 16, true, true};

struct Captioned {
    const char* name;
    int id;
    int page; // the page it lies on; -1: below the pages
    Kind kind;
    Font font;
    int shownAt96; // a check box: the width of it that shows at 96 dpi (its own, or up to its group box's edge)
};

constexpr Captioned kCaptioned[] = {
    {"AZUppercaseCheckBox", id::kAZUppercaseCheckBox, 0, Kind::CheckBox, kForm, 37},
    {"azLowercaseCheckBox", id::kazLowercaseCheckBox, 0, Kind::CheckBox, kForm, 39},
    {"NumbersCheckBox", id::kNumbersCheckBox, 0, Kind::CheckBox, kForm, 70},
    {"SpecialCharsCheckBox", id::kSpecialCharsCheckBox, 0, Kind::CheckBox, kForm, 142},
    {"IncludeSimilarCharsCheckBox", id::kIncludeSimilarCharsCheckBox, 0, Kind::CheckBox, kForm, 153},
    {"NoRepeatCheckBox", id::kNoRepeatCheckBox, 0, Kind::CheckBox, kForm, 148},
    {"NoZeroCheckBox", id::kNoZeroCheckBox, 0, Kind::CheckBox, kForm, 199},
    {"LengthLabel", id::kLengthLabel, 0, Kind::Label, kForm, 0},
    {"GeneratePasswordButton", id::kGeneratePasswordButton, 0, Kind::Button, kForm, 0},
    {"ButtonKopieren", id::kButtonKopieren, -1, Kind::Button, kForm, 0},
    {"LabelLaenge", id::kLabelLaenge, 1, Kind::Label, kForm, 0},
    {"LabelVersion", id::kLabelVersion, 2, Kind::Label, kForm, 0},
    {"LabelFreeware", id::kLabelFreeware, 2, Kind::Label, kFreeware, 0},
    {"LabelCopyright", id::kLabelCopyright, 2, Kind::Label, kForm, 0},
    {"LabelWebsite", id::kLabelWebsite, 2, Kind::Label, kLink, 0},
};

struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

OwnedFont MakeFont(const Font& font, int dpi) {
    return OwnedFont(CreateFontW(-MulDiv(font.height, dpi, 96), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE,
                                 font.underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, font.face));
}

// The caption as drawn (an '&' marks the mnemonic and takes no room), in `font`.
SIZE TextSize(const std::wstring& text, HFONT font) {
    HDC screen = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(screen, font);
    RECT bounds{0, 0, 0, 0};
    DrawTextW(screen, text.c_str(), -1, &bounds, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return SIZE{bounds.right, bounds.bottom};
}

// What shows of `control`: its rectangle cut by the client area of every window it lies in, in client coordinates
// of the main window.
RECT VisiblePart(HWND control, HWND main) {
    RECT visible = RectIn(control, main);
    for (HWND parent = GetParent(control); parent != nullptr; parent = GetParent(parent)) {
        RECT client{};
        GetClientRect(parent, &client);
        MapWindowPoints(parent, main, reinterpret_cast<POINT*>(&client), 2);
        IntersectRect(&visible, &visible, &client);
        if (parent == main)
            break;
    }
    return visible;
}

// Whether the last column that shows of a check box holds one colour alone (background, or its group's frame line):
// a caption cut there would leave a part of a glyph in it.
bool LastColumnIsPlain(const RECT& visibleInMain, HWND main) {
    RECT column{visibleInMain.right - 1, visibleInMain.top, visibleInMain.right, visibleInMain.bottom};
    MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&column), 2);
    const ScreenPixels pixels = CaptureScreen(column);
    for (int y = 1; y < pixels.height; ++y) {
        if (pixels.At(0, y) != pixels.At(0, 0))
            return false;
    }
    return true;
}

// The width from the first to the last column that holds ink (a dark pixel) in the rows and columns of `pixels`
// inside `inset` of its edges; 0 for none. The tab's border and face are light, its caption black.
int InkWidth(const ScreenPixels& pixels, int inset) {
    int first = pixels.width;
    int last = -1;
    for (int y = inset; y < pixels.height - inset; ++y) {
        for (int x = inset; x < pixels.width - inset; ++x) {
            const std::uint32_t p = pixels.At(x, y);
            if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return last >= first ? last - first + 1 : 0;
}

// The ink width of `text` drawn whole, unclipped, in `font` on white, as this process draws it.
int DrawnInkWidth(const std::wstring& text, HFONT font) {
    const SIZE size = TextSize(text, font);
    constexpr int kMargin = 8; // room for glyphs that draw wider than they measure
    const int width = size.cx + 2 * kMargin;
    const int height = size.cy + 2 * kMargin;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT at{kMargin, kMargin, kMargin + size.cx, kMargin + size.cy};
    DrawTextW(dc, text.c_str(), -1, &at, DT_SINGLELINE | DT_NOCLIP);
    ScreenPixels pixels;
    pixels.width = width;
    pixels.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            pixels.pixels.push_back((std::uint32_t{GetRValue(c)} << 16) | (std::uint32_t{GetGValue(c)} << 8) |
                                    GetBValue(c));
        }
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return InkWidth(pixels, 0);
}

using CaptionTest = MainWindowTest;

TEST_F(CaptionTest, EveryCaptionShowsWholeInItsControl) {
    const int dpi = ScreenDpi();
    SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
    for (int page : {0, 1, 2}) {
        SelectPage(page);
        for (const Captioned& c : kCaptioned) {
            if (c.page != page && !(c.page == -1 && page == 0))
                continue;
            SCOPED_TRACE(c.name);
            const HWND control = Control(c.id);
            const OwnedFont font = MakeFont(c.font, dpi);
            const SIZE text = TextSize(WindowText(control), font.get());
            const RECT visible = VisiblePart(control, Main());
            const int shown = visible.right - visible.left;
            if (c.kind == Kind::CheckBox) {
                EXPECT_TRUE(LastColumnIsPlain(visible, Main())) << "the caption as drawn reaches the edge: it is cut";
            }
            EXPECT_GE(visible.bottom - visible.top, text.cy);
            if (c.kind == Kind::CheckBox && dpi == 96) {
                EXPECT_EQ(shown, c.shownAt96) << "the window definition's width";
            } else if (c.kind == Kind::CheckBox) {
                EXPECT_GE(shown, ButtonIdealSize(control).cx) << "its square, its gap and its text";
                EXPECT_GE(shown, text.cx + GetSystemMetrics(SM_CXMENUCHECK));
            } else if (c.kind == Kind::Button) {
                EXPECT_GE(shown, text.cx + 2 * MulDiv(3, dpi, 96)) << "the border and the focus rectangle's inset";
            } else {
                EXPECT_GE(shown, text.cx);
            }
        }
    }
}



// Each tab header shows its caption whole, whichever page is selected (the selected header is drawn larger): the ink
// of the caption in the header spans as wide as the caption drawn alone in the same font. At 96 dpi the headers keep
// their widths.
TEST_F(CaptionTest, EveryTabHeaderShowsItsCaptionWhole) {
    const int dpi = ScreenDpi();
    SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
    constexpr int kHeaderWidthAt96[] = {105, 104, 54};
    const HWND tab = Control(id::kPageControl);
    const OwnedFont font = MakeFont(kForm, dpi);
    ASSERT_EQ(TabCount(tab), 3);
    for (int selected : {0, 1, 2}) {
        SelectPage(selected);
        // The focus rectangle of a focused tab strip is drawn in the header: the focus goes elsewhere first.
        Click(Control(id::kPasswordEdit));
        ASSERT_TRUE(WaitUntil([&] { return Focus() == id::kPasswordEdit; }));
        Settle(Main());
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE("tab " + std::to_string(page) + " with tab " + std::to_string(selected) + " selected");
            const std::wstring caption = TabItemText(tab, page);
            RECT header = TabItemRect(tab, page);
            if (dpi == 96) {
                EXPECT_EQ(header.right - header.left, kHeaderWidthAt96[page]) << "the header's width at 96 dpi";
            }
            MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&header), 2);
            EXPECT_EQ(InkWidth(CaptureScreen(header), 1), DrawnInkWidth(caption, font.get()))
                << "the header cuts its caption";
        }
    }
}

} // namespace
} // namespace sigilbox::e2e
