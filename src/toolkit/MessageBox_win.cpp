#include "toolkit/MessageBox_win.h"

#include <string>

#include "base/Handles_win.h"

namespace sigilbox {

namespace {

// MessageBoxW centres its box on the owner; a CBT hook for the length of the call moves it to the centre of the
// screen (the owner's monitor) when it is first activated, and fixes the button text.
thread_local bool tMessageBoxPlaced = false;

void PlaceMessageBox(HWND box) {
    RECT rect{};
    GetWindowRect(box, &rect);
    const HWND owner = GetWindow(box, GW_OWNER);
    const HMONITOR monitor = owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                                              : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    const RECT& screen = info.rcMonitor;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    SetWindowPos(box, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The one button reads "OK" whatever the system's language ("OK" is also the German text).
    SetDlgItemTextW(box, IDOK, L"OK");
}

LRESULT CALLBACK CenteringHook(int code, WPARAM wParam, LPARAM lParam) noexcept {
    if (code == HCBT_ACTIVATE && !tMessageBoxPlaced) {
        const auto box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(box, className, 16);
        if (std::wstring_view(className) == L"#32770") {
            tMessageBoxPlaced = true;
            PlaceMessageBox(box);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

void ShowMessageBox(HWND owner, MessageKind kind, std::wstring_view text) {
    const std::wstring message(text);
    const bool information = kind == MessageKind::Information;
    const UINT type = MB_OK | MB_APPLMODAL | (information ? MB_ICONINFORMATION : MB_ICONQUESTION);
    tMessageBoxPlaced = false;
    UniqueWindowsHook hook(SetWindowsHookExW(WH_CBT, &CenteringHook, nullptr, GetCurrentThreadId()));
    MessageBoxW(owner, message.c_str(), information ? kInformationCaption : kConfirmationCaption, type);
}

} // namespace sigilbox
