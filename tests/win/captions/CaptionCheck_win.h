// Whether every caption of a window shows whole: each static text, push button, check box, radio button and group
// box among the window's descendants is measured in its control's own font and compared with what shows of the
// control inside every window it lies in. Free of GoogleTest assertions, so a driver thread can call it and hand the
// findings to the test's thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace sigilbox::test {

struct CaptionFindings {
    int measured = 0;               // the visible captions that were measured
    std::vector<std::string> cuts;  // one line (UTF-8) per caption that does not show whole
};

CaptionFindings FindCutCaptions(HWND window);

// The dpi the windows of this session open at (the Wine prefix's LogPixels).
int SessionDpi();

} // namespace sigilbox::test
