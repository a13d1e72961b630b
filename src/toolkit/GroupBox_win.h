// The captioned group box: a container window that draws the (themed) group frame and its caption.
#pragma once

#include <windows.h>

#include "toolkit/PaintedControl_win.h"

namespace sigilbox {

// A captioned group frame that is the real parent of its controls.
class TGroupBox : public TPaintedControl<TContainer> {
public:
    ControlKind Kind() const override { return ControlKind::GroupBox; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc) override;
};

} // namespace sigilbox
