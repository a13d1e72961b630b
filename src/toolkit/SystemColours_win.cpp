/*
 * Asks Windows whether high contrast is on, passes a colour change down to child windows and
 * repaints a window tree, keeping no state of its own.
 */
#include "toolkit/SystemColours_win.h"

namespace sigilbox {

namespace {

struct SysColorChange {
    WPARAM wParam;
    LPARAM lParam;
};

BOOL CALLBACK HandOnTo(HWND child, LPARAM data) {
    const auto* change = reinterpret_cast<const SysColorChange*>(data);
    SendMessageW(child, WM_SYSCOLORCHANGE, change->wParam, change->lParam);
    // TRUE continues the enumeration, which also reaches nested children.
    return TRUE;
}

} // namespace

bool HighContrastOn() noexcept {
    HIGHCONTRASTW contrast{};
    // The call fails unless cbSize is set; a failure reads as high contrast off.
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void HandOnSysColorChange(HWND window, WPARAM wParam, LPARAM lParam) noexcept {
    SysColorChange change{wParam, lParam};
    EnumChildWindows(window, HandOnTo, reinterpret_cast<LPARAM>(&change));
}

void RepaintWithNewColours(HWND window) noexcept {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

} // namespace sigilbox
