// The window base class of the toolkit's own window classes. Its window procedure stores `this` at WM_NCCREATE,
// routes every message to HandleMessage and catches everything: no exception crosses into user32.
#pragma once

#include <windows.h>

namespace sigilbox {

class TWindow {
public:
    TWindow() = default;
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND Handle() const noexcept { return handle_; }

protected:
    // Registers a window class of this toolkit once per process; the window procedure is the shared router.
    static void RegisterToolkitClass(const wchar_t* className, UINT classStyle, HCURSOR cursor);
    // Creates the window of a toolkit class; HandleMessage sees it from WM_NCCREATE on.
    void CreateToolkitWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
                             int width, int height, HWND parent, int id);
    // Takes over a handle created elsewhere (a system control); the toolkit's procedure is not involved.
    void AttachHandle(HWND handle) noexcept { handle_ = handle; }

    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);
    // Hands the notifications of child controls (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*) to the top-level window,
    // which knows every control; containers call it so a control's events reach it whatever its parent.
    static bool ForwardChildNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    HWND handle_ = nullptr;
};

} // namespace sigilbox
