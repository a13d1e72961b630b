/*
 * Shows a text in a popup whose one control, a read-only view, is kept as large as the client
 * area, and runs a modal loop until the window is closed.
 */
#include "crash/windows/ReportWindow_win.h"

#include "crash/windows/CrashWindow_win.h"

namespace sigilbox::crash {

namespace {

UniqueFont ReportFont(UINT dpi) {
    // A negative height asks for the character height without internal leading: -12 at 96 dpi, -18
    // at 144.
    return UniqueFont(CreateFontW(-ScaleForDpi(12, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                                  L"Courier New"));
}

} // namespace

void ShowReportWindow(const std::wstring& title, const std::wstring& text) {
    HWND view = nullptr;
    WindowLogic logic;
    logic.onClose = [](CrashPopup& window) { window.End(); };
    // WM_SIZE can arrive while the window is being created, before there is a view to move.
    logic.onSize = [&view](CrashPopup&, int width, int height) {
        if (view != nullptr) {
            MoveWindow(view, 0, 0, width, height, TRUE);
        }
    };
    CrashPopup window(logic, ReportFont);
    window.CreatePopup(title, 760, 520, WS_OVERLAPPEDWINDOW);
    view = window.CreateControlAt(TextViewArgs{{}, text}, {});
    RECT client{};
    GetClientRect(window.Handle(), &client);
    MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
    ShowAndActivate(window.Handle());
    window.RunModalLoop();
    window.RethrowFault();
}

} // namespace sigilbox::crash
