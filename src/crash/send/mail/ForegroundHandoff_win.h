// The crash reporter's windows stay above the program's own (they are topmost), but a program the reporter starts
// for the user, the image editor or the mail program, must come up in front of them and stay usable.
#pragma once

#include <windows.h>

namespace sigilbox::crash {

// Takes the topmost state from `window` and from the window that owns it at the root (the error dialog), and
// lets the program started next take the foreground. Nothing for a null window.
void YieldTopmost(HWND window);

} // namespace sigilbox::crash
