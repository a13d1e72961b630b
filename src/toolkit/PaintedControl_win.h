// A control that paints its own window in the font it is given: the painting messages, routed once for every such
// control (the gradient heading, the group box).
#pragma once

#include <windows.h>

#include "base/Handles_win.h"
#include "toolkit/Control_win.h"

namespace sigilbox {

template <class Base> class TPaintedControl : public Base {
public:
    void SetFont(HFONT font) override {
        font_ = font;
        InvalidateRect(this->Handle(), nullptr, TRUE);
    }

protected:
    // Draws the whole client area into `dc` (a paint's DC, or the one WM_PRINTCLIENT hands over).
    virtual void Paint(HDC dc) = 0;

    // WM_PAINT and WM_PRINTCLIENT go to Paint, WM_GETFONT answers the font; false for every other message.
    bool HandlePaintMessage(UINT message, WPARAM wParam, LRESULT& result) {
        switch (message) {
        case WM_PAINT: {
            ScopedPaint paint(this->Handle());
            Paint(paint.get());
            result = 0;
            return true;
        }
        case WM_PRINTCLIENT:
            Paint(reinterpret_cast<HDC>(wParam));
            result = 0;
            return true;
        case WM_GETFONT:
            result = reinterpret_cast<LRESULT>(font_);
            return true;
        default:
            return false;
        }
    }

    HFONT font_ = nullptr;
};

} // namespace sigilbox
