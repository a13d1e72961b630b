// The gradient heading label.
#pragma once

#include <windows.h>

#include "toolkit/PaintedControl_win.h"

namespace sigilbox {

// Anti-aliased text filled with a vertical gradient, centred both ways on a transparent background.
class TGradientLabel : public TPaintedControl<TControl> {
public:
    ControlKind Kind() const override { return ControlKind::GradientLabel; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    void SetColors(COLORREF top, COLORREF bottom);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc) override;

private:
    // Draws the caption as coverage into `mask`, centred in `client`; returns the box of the text's rows.
    RECT DrawCoverage(HDC mask, const RECT& client) const;
    COLORREF top_ = RGB(0, 0, 128);
    COLORREF bottom_ = RGB(255, 255, 255);
};

} // namespace sigilbox
