// Per-monitor DPI support. The newer DPI functions are looked up at run time so the exe still loads on systems
// that lack them; there the system DPI applies.
#pragma once

#include <windows.h>

namespace sigilbox {

inline constexpr UINT kDesignDpi = 96;

// Coordinates and font heights are designed for 96 dpi and scaled with MulDiv.
inline int ScaleForDpi(int value, UINT dpi) {
    return MulDiv(value, static_cast<int>(dpi), kDesignDpi);
}

// Per-monitor v2 awareness for the process (the manifest asks for it too; this covers loaders that ignore it).
void EnablePerMonitorDpiAwareness() noexcept;
// The DPI a window is shown at: its monitor's under per-monitor awareness, else the system's.
UINT WindowDpi(HWND window) noexcept;
// The DPI of the primary monitor, for a window that does not exist yet.
UINT PrimaryMonitorDpi() noexcept;
// AdjustWindowRectEx for a given DPI (the non-client area scales with the monitor under per-monitor v2).
void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) noexcept;
int SystemMetricForDpi(int index, UINT dpi) noexcept;
// The system's message font for `dpi` (SPI_GETNONCLIENTMETRICS gives it at the system dpi).
LOGFONTW MessageFontForDpi(UINT dpi) noexcept;

} // namespace sigilbox
