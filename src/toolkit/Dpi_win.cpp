/*
 * Wraps the DPI-dependent calls of user32 and falls back on older ones where a lookup gives null.
 * Pointers are looked up again on each call, so the functions share no state and need no set-up.
 * ScreenDpi is the common base: the answer when no window dpi is to be had, and the divisor when
 * metrics and the message font are rescaled. EnablePerMonitorDpiAwareness belongs before the first
 * window or dpi query, because Windows fixes the awareness early.
 */
#include "toolkit/Dpi_win.h"

#include "base/Handles_win.h"

namespace sigilbox {

namespace {

// GetModuleHandleW takes no reference, so there is nothing to free. `Function` must match the
// export's exact signature; nothing checks the cast.
template <typename Function> Function LookUp(const wchar_t* module, const char* name) noexcept {
    const HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) {
        return nullptr;
    }
    // GetProcAddress returns a generic function pointer; the cast goes through void* to keep GCC quiet.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDpiAwareFn = BOOL(WINAPI*)();
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; the older headers do not define it.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

UINT ScreenDpi() noexcept {
    const ScopedWindowDc screen(nullptr);
    const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    // Never 0, so callers can divide by it.
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

} // namespace

void EnablePerMonitorDpiAwareness() noexcept {
    if (const auto setContext =
            LookUp<SetProcessDpiAwarenessContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // Fails with ERROR_ACCESS_DENIED when the manifest already set it, which is the same outcome.
        setContext(kPerMonitorAwareV2);
        return;
    }
    if (const auto setAware = LookUp<SetProcessDpiAwareFn>(L"user32.dll", "SetProcessDPIAware")) {
        setAware();
    }
}

UINT WindowDpi(HWND window) noexcept {
    if (const auto getDpi = LookUp<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow"); getDpi && window) {
        // GetDpiForWindow gives 0 for an invalid handle.
        if (const UINT dpi = getDpi(window); dpi != 0) {
            return dpi;
        }
    }
    return ScreenDpi();
}

UINT PrimaryMonitorDpi() noexcept {
    return ScreenDpi();
}

void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) noexcept {
    if (const auto adjust = LookUp<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi")) {
        if (adjust(&rect, style, FALSE, exStyle, dpi)) {
            return;
        }
    }
    // Here `dpi` has no effect; TForm::FitToDesignSize measures the client area afterwards and
    // corrects the difference.
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

int SystemMetricForDpi(int index, UINT dpi) noexcept {
    if (const auto metric = LookUp<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi")) {
        return metric(index, dpi);
    }
    // MulDiv rounds to nearest: 17 at a screen dpi of 96 becomes 26 for 144.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
}

LOGFONTW MessageFontForDpi(UINT dpi) noexcept {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The sign survives scaling: -12 at 96 becomes -18 for 144, still a character height.
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
    return metrics.lfMessageFont;
}

} // namespace sigilbox
