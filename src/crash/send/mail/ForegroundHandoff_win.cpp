#include "crash/send/mail/ForegroundHandoff_win.h"

#include <initializer_list>

namespace sigilbox::crash {

void YieldTopmost(HWND window) {
    if (window == nullptr || !::IsWindow(window)) {
        return;
    }
    // A topmost window stays above every normal one, the started program's windows included; once off, it is
    // an ordinary window that the started program can cover.
    for (HWND w : {window, ::GetAncestor(window, GA_ROOTOWNER)}) {
        if (w != nullptr && (::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {
            ::SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    // The started program asks for the foreground from a process of its own.
    ::AllowSetForegroundWindow(ASFW_ANY);
}

} // namespace sigilbox::crash
