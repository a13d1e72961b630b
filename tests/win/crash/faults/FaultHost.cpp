#include "FaultHost.h"

#include <windows.h>

#include "base/UnhandledException.h"

namespace sigilbox::crashtest {

namespace {

void (*theFault)() = nullptr;
constexpr UINT kRunFault = WM_APP + 1;

LRESULT CALLBACK FaultWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunFault) {
        GuardedCall([] { theFault(); });
#ifdef FAULT_REPEAT
        PostMessageW(hwnd, kRunFault, 0, 0); // once the user continues, the same handler fails again
#endif
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

int RunFaultProgram(void (*fault)()) {
    theFault = fault;
    WNDCLASSW wc{};
    wc.lpfnWndProc = FaultWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SigilboxFaultHost";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowW(wc.lpszClassName, L"Fault host", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    PostMessageW(hwnd, kRunFault, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

} // namespace sigilbox::crashtest
