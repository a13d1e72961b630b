/*
 * Builds a popup with a warning sign, a label and one button, disables the window that was active
 * and runs a modal loop until the button or a close request ends it.
 */
#include "crash/windows/SimpleDialog_win.h"

#include "crash/windows/CrashWindow_win.h"

namespace sigilbox::crash {

void ShowSimpleDialog(const std::wstring& title, const std::wstring& text, const std::wstring& buttonText,
                      bool pictures) {
    // Modal to the window of the failed event handler, like a message box.
    const HWND owner = GetActiveWindow();
    UniqueImageList okPicture; // outlives the window and its button
    WindowLogic logic;
    logic.onCommand = [](CrashPopup& window, int id) {
        if (id == IDOK) {
            window.End();
        }
    };
    logic.onClose = [](CrashPopup& window) { window.End(); };
    logic.onDpiChanged = [&](CrashPopup& window, UINT dpi) {
        if (pictures) {
            okPicture = AddButtonPicture(GetDlgItem(window.Handle(), IDOK), CrashPictureId::OkCheck, dpi);
        }
    };
    CrashPopup window(logic);
    window.CreatePopup(title, 360, 110, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    AddSign(window, IDI_WARNING);
    window.CreateControlAt(LabelArgs{{.id = -1}, text}, {60, 16, 284, 44});
    // Centred in the width: (360 - 90) / 2 = 135 units from the left.
    const HWND ok = window.CreateControlAt(PushButtonArgs{{.id = IDOK}, buttonText, true}, {135, 72, 90, 26});
    if (pictures) {
        okPicture = AddButtonPicture(ok, CrashPictureId::OkCheck, window.Dpi());
    }
    DisabledOwner disabled(owner);
    ShowAndActivate(window.Handle());
    SetFocus(ok);
    const std::optional<int> quitCode = window.RunModalLoop();
    // The owner is enabled while the dialog still exists; were the dialog destroyed first, Windows
    // would find the owner disabled and could activate another program's window.
    disabled.Restore();
    if (owner != nullptr) {
        SetActiveWindow(owner);
    }
    if (quitCode) {
        PostQuitMessage(*quitCode); // the program's own loop ends on it
    }
    // Comes last, so that a fault leaves the owner enabled and the quit message posted.
    window.RethrowFault();
}

} // namespace sigilbox::crash
