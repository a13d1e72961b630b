// The yardstick of the start-up benchmark: the smallest Win32 program with one window and a tab control, using the
// same Common Controls 6 manifest and static run-time as Sigilbox.exe.
#include <windows.h>

#include <commctrl.h>

#include "MinimalWindow_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    HWND window = sigilbox::bench::CreateYardstickWindow(instance, L"StartupMinimalWindow", L"Startup minimal",
                                                         WS_OVERLAPPEDWINDOW, 520, 400);
    HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 8, 8, 490, 340, window,
                                nullptr, instance, nullptr);
    const wchar_t* captions[] = {L"Eins", L"Zwei", L"Drei"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(captions[i]);
        SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    ShowWindow(window, show);
    UpdateWindow(window);
    return sigilbox::bench::RunMessageLoop(window);
}
