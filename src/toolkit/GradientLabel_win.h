// The gradient heading label.
#pragma once

#include <windows.h>

#include "toolkit/Control_win.h"

namespace sigilbox {

// Anti-aliased text filled with a vertical gradient, centred both ways on a transparent background.
class TGradientLabel : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::GradientLabel; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    void SetFont(HFONT font) override;
    void SetColors(COLORREF top, COLORREF bottom);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    HFONT font_ = nullptr;
    COLORREF top_ = RGB(0, 0, 128);
    COLORREF bottom_ = RGB(255, 255, 255);
};

} // namespace sigilbox
