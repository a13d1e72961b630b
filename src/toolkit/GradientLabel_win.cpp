#include "toolkit/GradientLabel_win.h"

#include <cstdint>
#include <span>
#include <string>

#include "toolkit/Accessibility_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Form_win.h"
#include "toolkit/GradientLabel.h"

namespace sigilbox {

namespace {

constexpr wchar_t kGradientLabelClass[] = L"SigilboxGradientLabel";

} // namespace

void TGradientLabel::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kGradientLabelClass, CS_HREDRAW | CS_VREDRAW, nullptr);
    CreateToolkitWindow(0, kGradientLabelClass, definition.caption, kChildStyle, InitialBounds(), parent, definition.id);
}

void TGradientLabel::SetColors(COLORREF top, COLORREF bottom) {
    top_ = top;
    bottom_ = bottom;
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TGradientLabel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0; HandlePaintMessage(message, wParam, result)) {
        return result;
    }
    switch (message) {
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerGetObject(Handle(), wParam, lParam, {ROLE_SYSTEM_STATICTEXT, AccessibleName()})) {
            return answer;
        }
        return DefaultHandling(message, wParam, lParam);
    case WM_ERASEBKGND:
        return TRUE; // Paint draws the parent's background first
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

    const RECT textRect = DrawCoverage(mask.dc.get(), client);
    GdiFlush();
    // The gradient runs from the topmost to the bottommost row the glyphs cover, so the top of the tallest letter
    // is the full top colour and the end of the lowest descender the bottom colour.
    const std::span<std::uint8_t> pixels(mask.bits, static_cast<std::size_t>(width) * height * 4);
    const InkRows ink = FindInkRows(pixels, width, height, textRect.top, textRect.bottom);
    ColourCoverage(pixels, width, height, ink, top, bottom);
    AlphaBlend(target.dc.get(), 0, 0, width, height, mask.dc.get(), 0, 0, width, height, PerPixelAlpha());
    BitBlt(dc, 0, 0, width, height, target.dc.get(), 0, 0, SRCCOPY);
}

RECT TGradientLabel::DrawCoverage(HDC mask, const RECT& client) const {
    // The text as grey-scale coverage: white on black with plain anti-aliasing (ClearType's colour fringes would
    // not survive the gradient). The font carries ANTIALIASED_QUALITY.
    const std::wstring caption = WindowText(Handle());
    RECT textRect = client;
    ScopedSelect selectFont(mask, font_);
    SetBkMode(mask, TRANSPARENT);
    SetTextColor(mask, RGB(255, 255, 255));
    DrawTextW(mask, caption.c_str(), -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RECT measured{0, 0, client.right, 0};
    DrawTextW(mask, caption.c_str(), -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    textRect.top = (client.bottom - measured.bottom) / 2;
    textRect.bottom = textRect.top + measured.bottom;
    return textRect;
}

} // namespace sigilbox
