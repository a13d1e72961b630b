// The system's colour scheme as the program's windows follow it: high contrast, and the messages that announce a
// new scheme while the program runs.
#pragma once

#include <windows.h>

namespace sigilbox {

// Whether Windows shows a high-contrast scheme (SPI_GETHIGHCONTRAST). The fixed colours of the window definition
// give way to the system's while it is on.
bool HighContrastOn() noexcept;

// Windows sends WM_SYSCOLORCHANGE to top-level windows only: the common controls among the children of `window`
// get it handed on, as they expect.
void HandOnSysColorChange(HWND window, WPARAM wParam, LPARAM lParam) noexcept;

// Repaints a top-level window, its frame and every child with the current colours.
void RepaintWithNewColours(HWND window) noexcept;

} // namespace sigilbox
