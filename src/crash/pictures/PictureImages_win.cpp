#include "crash/pictures/PictureImages_win.h"

#include "crash/pictures/CrashPictures.h"
#include "toolkit/Dpi_win.h"

namespace sigilbox::crash {

namespace {

// BCM_SETIMAGELIST takes one image per PUSHBUTTONSTATES value, PBS_NORMAL (1) to PBS_STYLUSHOT (6), in that order.
constexpr int kButtonStates = 6;
constexpr int kDisabledState = 4; // PBS_DISABLED

} // namespace

UniqueBitmap DrawPictureBitmap(const Picture& picture, int size, bool greyed) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size; // top-down, as the rasteriser writes its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        return {};
    }
    const std::span<Pixel> pixels(static_cast<Pixel*>(bits), static_cast<std::size_t>(size) * size);
    if (!DrawPicture(picture, size, pixels)) {
        return {};
    }
    if (greyed) {
        MakeGreyed(pixels);
    }
    Unpremultiply(pixels);
    GdiFlush(); // the section's bits are written behind GDI's back
    return bitmap;
}

UniqueIcon DrawPictureIcon(const Picture& picture, int size) {
    UniqueBitmap colour = DrawPictureBitmap(picture, size);
    // A 32-bit colour bitmap with alpha makes the mask unused, but CreateIconIndirect still wants one.
    UniqueBitmap mask(CreateBitmap(size, size, 1, 1, nullptr));
    if (!colour || !mask) {
        return {};
    }
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour.get();
    info.hbmMask = mask.get();
    return UniqueIcon(CreateIconIndirect(&info)); // copies both bitmaps
}

UniqueImageList DrawButtonImageList(const Picture& picture, UINT dpi) {
    const int size = ScaleForDpi(kButtonPictureSize, dpi);
    UniqueImageList list(ImageList_Create(size, size, ILC_COLOR32, kButtonStates, 0));
    const UniqueBitmap normal = DrawPictureBitmap(picture, size);
    const UniqueBitmap disabled = DrawPictureBitmap(picture, size, true);
    if (!list || !normal || !disabled) {
        return {};
    }
    for (int state = 1; state <= kButtonStates; ++state) {
        if (ImageList_Add(list.get(), state == kDisabledState ? disabled.get() : normal.get(), nullptr) < 0) {
            return {};
        }
    }
    return list;
}

bool SetButtonImageList(HWND button, HIMAGELIST images, UINT dpi) {
    BUTTON_IMAGELIST settings{};
    settings.himl = images;
    settings.margin = {ScaleForDpi(6, dpi), 0, 0, 0};
    settings.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    return SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&settings)) != FALSE;
}

} // namespace sigilbox::crash
