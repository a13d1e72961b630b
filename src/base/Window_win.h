// The window base class of every window class of this program. Its window procedure stores `this` at
// WM_NCCREATE, routes every message to HandleMessage under GuardedCall: no exception crosses into user32.
#pragma once

#include <windows.h>

namespace sigilbox {

// A window class whose procedure is the shared router.
struct WindowClassArgs {
    const wchar_t* name = nullptr;
    UINT style = 0;
    HCURSOR cursor = nullptr; // null: the arrow
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
};

// Registers the class once per process; a class of that name registered before is kept.
void RegisterWindowClass(const WindowClassArgs& args);

class TWindow {
public:
    TWindow() = default;
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND Handle() const noexcept { return handle_; }

protected:
    // Whether the windows of a class show the program's icon: a top-level window does, a control has none to show.
    enum class ClassIcon { None, Program };
    // Registers a window class once per process; the window procedure is the shared router.
    static void RegisterToolkitClass(const wchar_t* className, UINT classStyle, HCURSOR cursor,
                                     ClassIcon icon = ClassIcon::None);
    // Creates the window of a class registered above; HandleMessage sees it from WM_NCCREATE on. Throws when the
    // system refuses.
    void CreateToolkitWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
                             int width, int height, HWND parent, int id);
    void CreateToolkitWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                             const RECT& bounds, HWND parent, int id) {
        CreateToolkitWindow(exStyle, className, text, style, bounds.left, bounds.top, bounds.right - bounds.left,
                            bounds.bottom - bounds.top, parent, id);
    }
    // Takes over a handle created elsewhere (a system control); the toolkit's procedure is not involved.
    void AttachHandle(HWND handle) noexcept { handle_ = handle; }

    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the last message (WM_NCDESTROY), when the window is gone: an object the window owns may end
    // itself here.
    virtual void OnFinalMessage() {}
    // Hands the notifications of child controls (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*) to the top-level window,
    // which knows every control; containers call it so a control's events reach it whatever its parent.
    static bool ForwardChildNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    friend void RegisterWindowClass(const WindowClassArgs& args);
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    HWND handle_ = nullptr;
};

} // namespace sigilbox
