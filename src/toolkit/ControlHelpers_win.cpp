/*
 * Reads window texts and client rectangles, supplies button-face colours and brushes, and makes
 * 32-bit bitmaps to draw on off screen. BitmapCanvas gets its pixels from CreateTopDownDib and
 * keeps the bitmap selected in its own memory DC until it is destroyed. Creation failures show as
 * null members, so Valid() has to be checked before drawing.
 */
#include "toolkit/ControlHelpers_win.h"

namespace sigilbox {

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The extra character is for the terminating null: a length of 5 needs a buffer of 6. The
    // resize below drops it again, and leaves an empty string when nothing was copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

HBRUSH ButtonFaceBackground(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // A system brush: the caller must not delete it.
    return GetSysColorBrush(COLOR_BTNFACE);
}

RECT ClientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

void FillClipBox(HWND window, HDC dc) {
    RECT rect = ClientRect(window);
    GetClipBox(dc, &rect);
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
}

BLENDFUNCTION PerPixelAlpha() {
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    return blend;
}

UniqueBitmap CreateTopDownDib(HDC dc, int width, int height, void*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: the first row is the top one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bits = nullptr;
    return UniqueBitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
}

BitmapCanvas::BitmapCanvas(HDC compatible, int width, int height) : dc(CreateCompatibleDC(compatible)) {
    void* pixels = nullptr;
    bitmap = CreateTopDownDib(compatible, width, height, pixels);
    bits = static_cast<std::uint8_t*>(pixels);
    if (dc && bitmap) {
        previous = SelectObject(dc.get(), bitmap.get());
    }
}

BitmapCanvas::~BitmapCanvas() {
    // The bitmap must leave the DC before either is deleted, and the members are destroyed only
    // after this body.
    if (previous != nullptr) {
        SelectObject(dc.get(), previous);
    }
}

} // namespace sigilbox
