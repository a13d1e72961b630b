#include "toolkit/Image_win.h"

#include <algorithm>
#include <stdexcept>

#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Form_win.h"

namespace sigilbox {

namespace {

constexpr wchar_t kImageClass[] = L"SigilboxImage";

UniqueBitmap PictureBitmap(const PngImage& image) {
    PngImage premultiplied = image;
    PremultiplyAlpha(premultiplied);
    void* bits = nullptr;
    ScopedWindowDc screen(nullptr);
    UniqueBitmap bitmap = CreateTopDownDib(screen.get(), static_cast<int>(premultiplied.width),
                                           static_cast<int>(premultiplied.height), bits);
    if (!bitmap || bits == nullptr) {
        throw std::runtime_error("cannot create the picture bitmap");
    }
    std::copy(premultiplied.bgra.begin(), premultiplied.bgra.end(), static_cast<std::uint8_t*>(bits));
    return bitmap;
}

std::uint32_t ToRgb(COLORREF colour) {
    return (std::uint32_t{GetRValue(colour)} << 16) | (std::uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
}

// The picture in window text (its dark parts) and the window colour (its light parts).
UniqueBitmap SystemColourBitmap(PngImage image) {
    MapToTwoColours(image, ToRgb(GetSysColor(COLOR_WINDOWTEXT)), ToRgb(GetSysColor(COLOR_WINDOW)));
    return PictureBitmap(image);
}

} // namespace

void TImage::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kImageClass, 0, nullptr);
    CreateToolkitWindow(0, kImageClass, L"", kChildStyle, InitialBounds(), parent, definition.id);
}

void TImage::SetPicture(const PngImage& image) {
    picture_ = PictureBitmap(image);
    image_ = image;
    pictureWidth_ = static_cast<int>(image.width);
    pictureHeight_ = static_cast<int>(image.height);
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TImage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_PAINT: {
        ScopedPaint paint(Handle());
        const RECT client = ClientRect(Handle());
        BitmapCanvas target(paint.get(), client.right, client.bottom);
        if (!target.Valid()) {
            return 0;
        }
        PaintParentBackground(Handle(), target.dc.get());
        if (picture_) {
            // High contrast: the fixed colours of the picture give way to the system's, drawn afresh for the
            // scheme of the moment.
            const UniqueBitmap systemColours =
                form_ != nullptr && form_->HighContrast() ? SystemColourBitmap(image_) : UniqueBitmap();
            UniqueMemoryDc source(CreateCompatibleDC(paint.get()));
            ScopedSelect select(source.get(), systemColours ? systemColours.get() : picture_.get());
            // Unscaled at every DPI: the picture keeps its pixel size, drawn at the top-left corner.
            AlphaBlend(target.dc.get(), 0, 0, pictureWidth_, pictureHeight_, source.get(), 0, 0, pictureWidth_,
                       pictureHeight_, PerPixelAlpha());
        }
        BitBlt(paint.get(), 0, 0, client.right, client.bottom, target.dc.get(), 0, 0, SRCCOPY);
        return 0;
    }
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

} // namespace sigilbox
