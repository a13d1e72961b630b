#include "toolkit/Application_win.h"

#include <commctrl.h>

#include <string>

#include "base/RecoveryPoint_win.h"
#include "base/StartupTrace_win.h"
#include "base/UnhandledException.h"
#include "toolkit/Dpi_win.h"
#include "toolkit/MessageBox_win.h"
#include "base/WideText_win.h"

namespace sigilbox {

namespace {

// The plain error message shown for an unhandled exception until the crash reporter installs its handler.
void ShowDefaultUnhandledExceptionMessage(const std::string& utf8Message) noexcept {
    const std::wstring text = Utf8ToWide(utf8Message);
    const HWND owner = Application().MainForm() != nullptr ? Application().MainForm()->Handle() : nullptr;
    const std::wstring& title = Application().Title();
    MessageBoxW(owner != nullptr && IsWindow(owner) ? owner : nullptr, text.c_str(),
                title.empty() ? L"Fehler" : title.c_str(), MB_OK | MB_ICONERROR);
}

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

} // namespace

TApplication::~TApplication() {
    forms_.clear();
    com_.reset();
}

void TApplication::Initialize() {
    SetDefaultExceptionMessage(&ShowDefaultUnhandledExceptionMessage);
    EnablePerMonitorDpiAwareness();
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS;
    InitCommonControlsEx(&controls);
}

void TApplication::EnterComApartment() {
    if (!com_) {
        com_.emplace();
    }
}

void TApplication::CreateDeferredControls() {
    GuardedCall([&] { mainForm_->CreateDeferredControls(); });
    StartupMark("app: hidden pages created");
}

int TApplication::Run() {
    if (mainForm_ == nullptr) {
        return 0;
    }
    mainForm_->ShowCentered(SW_SHOWDEFAULT);
    MSG message{};
    for (;;) {
        // Once nothing waits (the window has painted), the controls of the hidden pages are made. A queue status
        // query, unlike a peek, does not count as the program waiting for input.
        if (mainForm_->HasDeferredControls() && HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0) {
            StartupMark("app: queue empty");
            CreateDeferredControls();
        }
        const BOOL status = GetMessageW(&message, nullptr, 0, 0);
        if (status == 0 || status == -1) {
            break;
        }
        if (mainForm_->HasDeferredControls() && IsInputMessage(message.message)) {
            CreateDeferredControls(); // the keyboard rules and the mouse see every control
        }
        bool handled = false;
        // The keyboard rules run on this stack (no system frame between here and a handler), but a handler they
        // call may still fail: the exception goes to the unhandled-exception handler and the loop goes on.
        GuardedCallWithRecovery(
            [&] { handled = mainForm_->Handle() != nullptr && mainForm_->PreTranslateMessage(message); });
        if (!handled) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

TApplication& Application() {
    static TApplication application;
    return application;
}

} // namespace sigilbox
