#include "toolkit/GradientLabel_win.h"

#include <algorithm>
#include <array>
#include <string>

#include "toolkit/Accessibility_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Form_win.h"

namespace sigilbox {

namespace {

constexpr wchar_t kGradientLabelClass[] = L"SigilboxGradientLabel";

} // namespace

void TGradientLabel::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kGradientLabelClass, CS_HREDRAW | CS_VREDRAW, nullptr);
    CreateToolkitWindow(0, kGradientLabelClass, definition.caption, kChildStyle, InitialBounds(), parent, definition.id);
}

void TGradientLabel::SetFont(HFONT font) {
    font_ = font;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TGradientLabel::SetColors(COLORREF top, COLORREF bottom) {
    top_ = top;
    bottom_ = bottom;
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TGradientLabel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerGetObject(Handle(), wParam, lParam, {ROLE_SYSTEM_STATICTEXT, AccessibleName()})) {
            return answer;
        }
        return DefaultHandling(message, wParam, lParam);
    case WM_PAINT: {
        ScopedPaint paint(Handle());
        Paint(paint.get());
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return TRUE; // Paint draws the parent's background first
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

void TGradientLabel::Paint(HDC dc) {
    const RECT client = ClientRect(Handle());
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) {
        return;
    }
    // Compose off screen: background, then the text blended on it, then one copy to the window (no flicker).
    BitmapCanvas target(dc, width, height);
    BitmapCanvas mask(dc, width, height);
    if (!target.Valid() || !mask.Valid()) {
        return;
    }
    // High contrast: the heading in window text on the window colour, as the system draws text.
    const bool systemColours = form_ != nullptr && form_->HighContrast();
    const COLORREF top = systemColours ? GetSysColor(COLOR_WINDOWTEXT) : top_;
    const COLORREF bottom = systemColours ? GetSysColor(COLOR_WINDOWTEXT) : bottom_;
    if (systemColours) {
        FillRect(target.dc.get(), &client, GetSysColorBrush(COLOR_WINDOW));
    } else {
        PaintParentBackground(Handle(), target.dc.get());
    }

    // The text as grey-scale coverage: white on black with plain anti-aliasing (ClearType's colour fringes would
    // not survive the gradient). The font carries ANTIALIASED_QUALITY.
    const std::wstring caption = WindowText(Handle());
    RECT textRect = client;
    {
        ScopedSelect selectFont(mask.dc.get(), font_);
        SetBkMode(mask.dc.get(), TRANSPARENT);
        SetTextColor(mask.dc.get(), RGB(255, 255, 255));
        DrawTextW(mask.dc.get(), caption.c_str(), -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        RECT measured{0, 0, width, 0};
        DrawTextW(mask.dc.get(), caption.c_str(), -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        textRect.top = (height - measured.bottom) / 2;
        textRect.bottom = textRect.top + measured.bottom;
    }
    GdiFlush();

    // The gradient runs from the topmost to the bottommost row the glyphs cover, so the top of the tallest letter
    // is the full top colour and the end of the lowest descender the bottom colour.
    std::uint8_t* const pixels = mask.bits;
    const auto rowHasInk = [&](int y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width * 4; ++x) {
            if (row[x] != 0) {
                return true;
            }
        }
        return false;
    };
    int inkTop = textRect.top;
    int inkBottom = textRect.bottom - 1;
    for (int y = 0; y < height; ++y) {
        if (rowHasInk(y)) {
            inkTop = y;
            break;
        }
    }
    for (int y = height - 1; y > inkTop; --y) {
        if (rowHasInk(y)) {
            inkBottom = y;
            break;
        }
    }
    const int gradientTop = inkTop;
    const int gradientHeight = std::max(1, inkBottom - inkTop);
    const auto channel = [](COLORREF color, int shift) { return static_cast<int>((color >> shift) & 0xFF); };
    for (int y = 0; y < height; ++y) {
        const int position = std::clamp(y - gradientTop, 0, gradientHeight);
        std::array<int, 3> rgb{};
        for (int c = 0; c < 3; ++c) {
            const int from = channel(top, c * 8);
            const int to = channel(bottom, c * 8);
            rgb[c] = from + (to - from) * position / gradientHeight;
        }
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, row += 4) {
            const int coverage = std::max({row[0], row[1], row[2]});
            row[0] = static_cast<std::uint8_t>(rgb[2] * coverage / 255);
            row[1] = static_cast<std::uint8_t>(rgb[1] * coverage / 255);
            row[2] = static_cast<std::uint8_t>(rgb[0] * coverage / 255);
            row[3] = static_cast<std::uint8_t>(coverage);
        }
    }
    AlphaBlend(target.dc.get(), 0, 0, width, height, mask.dc.get(), 0, 0, width, height, PerPixelAlpha());
    BitBlt(dc, 0, 0, width, height, target.dc.get(), 0, 0, SRCCOPY);
}

} // namespace sigilbox
