// What the start-up yardsticks share: their top-level window (a class of its own that quits when the window goes)
// and their message loop, with the dialog keys of a window with child controls.
#pragma once

#include <windows.h>

namespace sigilbox::bench {

inline LRESULT CALLBACK QuitOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window of `style` whose frame is `width` x `height` pixels.
inline HWND CreateYardstickWindow(HINSTANCE instance, const wchar_t* className, const wchar_t* title, DWORD style,
                                  int width, int height) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = QuitOnDestroy;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, title, style, CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr,
                           instance, nullptr);
}

inline int RunMessageLoop(HWND window) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}

} // namespace sigilbox::bench
