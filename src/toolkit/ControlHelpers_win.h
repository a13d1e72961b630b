// Small drawing and window helpers shared by the toolkit's controls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/Handles_win.h"

namespace sigilbox {

inline constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

std::wstring WindowText(HWND window);
RECT ClientRect(HWND window);
// Fills what `dc` may paint of `window` in the button-face colour (a WM_ERASEBKGND answer). The DC may be shifted (a
// child painting our background under itself), so the clip box is filled, not the client rectangle.
void FillClipBox(HWND window, HDC dc);
// Button-face background and window-text colour for a WM_CTLCOLOR* answer.
HBRUSH ButtonFaceBackground(HDC dc);
// Per-pixel alpha (premultiplied source) for AlphaBlend.
BLENDFUNCTION PerPixelAlpha();

// A 32-bit top-down DIB section (rows of BGRA pixels, no padding); `bits` receives its pixels, null on failure.
UniqueBitmap CreateTopDownDib(HDC dc, int width, int height, void*& bits);

// A 32-bit top-down DIB section and a memory DC it is selected into.
struct BitmapCanvas {
    UniqueMemoryDc dc;
    UniqueBitmap bitmap;
    std::uint8_t* bits = nullptr;
    HGDIOBJ previous = nullptr;

    BitmapCanvas(HDC compatible, int width, int height);
    ~BitmapCanvas();
    BitmapCanvas(const BitmapCanvas&) = delete;
    BitmapCanvas& operator=(const BitmapCanvas&) = delete;
    bool Valid() const { return dc && bitmap && bits != nullptr; }
};

} // namespace sigilbox
