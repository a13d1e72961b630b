#include "FaultHost.h"

#include <windows.h>

#include <cstdio>

#include "base/Handles_win.h"
#include "base/Module_win.h"
#include "base/PathName.h"
#include "base/RecoveryPoint_win.h"

namespace sigilbox::crashtest {

namespace {

void (*theFault)() = nullptr;
long (*theProbe)() = nullptr;
constexpr UINT kRunFault = WM_APP + 1;
static_assert(kProbeMessage == WM_APP + 2);

// FAULT_ONCE: the fault runs only while kArmedFileName lies beside the program, which removes it first, so the
// instance that "Anwendung neu starten" starts runs without it.
bool Armed() {
#ifdef FAULT_ONCE
    return DeleteFileW((FolderOf(ModulePath()) + L"\\" + kArmedFileName).c_str()) != 0;
#else
    return true;
#endif
}

LRESULT CALLBACK FaultWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunFault) {
        if (Armed()) {
            GuardedCallWithRecovery([] { theFault(); });
        }
#ifdef FAULT_REPEAT
        PostMessageW(hwnd, kRunFault, 0, 0); // once the user continues, the same handler fails again
#endif
        return 0;
    }
    if (msg == kProbeMessage) {
        return theProbe != nullptr ? theProbe() : 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A folder that cannot be written (one test runs a copy in such a folder) leaves the file out.
void WriteImageBase() {
    const std::wstring path = FolderOf(ModulePath()) + L"\\" + kImageBaseFileName;
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                                reinterpret_cast<unsigned long long>(GetModuleHandleW(nullptr)));
    DWORD written = 0;
    if (file && n > 0) {
        WriteFile(file.get(), text, static_cast<DWORD>(n), &written, nullptr);
    }
}

} // namespace

int RunFaultProgram(void (*fault)(), long (*probe)()) {
    theFault = fault;
    theProbe = probe;
    WriteImageBase();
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
