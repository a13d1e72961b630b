/*
 * Shows a picture with per-pixel alpha over its parent's background. SetPicture stores the picture
 * twice, as given and premultiplied, and drops the cached bitmap; the next paint has
 * PreparePicture rebuild it for the form's dpi. In high contrast the paint derives a two-colour
 * bitmap from the unpremultiplied copy, but still draws it at the cached bitmap's size. Drawing is
 * composed off screen and copied to the window once.
 */
#include "toolkit/Image_win.h"

#include <algorithm>
#include <stdexcept>

#include "toolkit/Accessibility_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Dpi_win.h"
#include "toolkit/Form_win.h"
#include "toolkit/ImageScale.h"

namespace sigilbox {

namespace {

constexpr wchar_t kImageClass[] = L"SigilboxImage";

// The premultiplied picture at the scale of `dpi`: pixel for pixel at 96 dpi, resampled smoothly above.
UniqueBitmap BitmapAtDpi(const PngImage& premultiplied, UINT dpi, int& width, int& height) {
    const auto scaledSize = [dpi](std::uint32_t size) {
        // At least 1, because ScaleSmoothly throws when asked for a size of 0.
        return static_cast<std::uint32_t>(std::max(1, ScaleForDpi(static_cast<int>(size), dpi)));
    };
    const PngImage scaled = dpi == kDesignDpi ? premultiplied
                                              : ScaleSmoothly(premultiplied, scaledSize(premultiplied.width),
                                                              scaledSize(premultiplied.height));
    width = static_cast<int>(scaled.width);
    height = static_cast<int>(scaled.height);
    void* bits = nullptr;
    ScopedWindowDc screen(nullptr);
    UniqueBitmap bitmap = CreateTopDownDib(screen.get(), width, height, bits);
    if (!bitmap || bits == nullptr) {
        throw std::runtime_error("cannot create the picture bitmap");
    }
    // Copied as one run, which relies on the bitmap's rows being top-down, four bytes a pixel and
    // without padding, like those of bgra.
    std::copy(scaled.bgra.begin(), scaled.bgra.end(), static_cast<std::uint8_t*>(bits));
    return bitmap;
}

// COLORREF keeps red in the low byte, while the result has it in the third: 0x00112233 becomes
// 0x00332211.
std::uint32_t ToRgb(COLORREF colour) {
    return (std::uint32_t{GetRValue(colour)} << 16) | (std::uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
}

// The picture in window text (its dark parts) and the window colour (its light parts), at the scale of `dpi`.
UniqueBitmap SystemColourBitmap(PngImage image, UINT dpi) {
    // The colours are mapped before alpha is multiplied in, since premultiplied values would look
    // darker than the picture is. `image` is a copy, so the caller's picture stays as it was.
    MapToTwoColours(image, ToRgb(GetSysColor(COLOR_WINDOWTEXT)), ToRgb(GetSysColor(COLOR_WINDOW)));
    PremultiplyAlpha(image);
    int width = 0;
    int height = 0;
    // The size is dropped: the same picture at the same dpi comes out as large as the cached
    // bitmap.
    return BitmapAtDpi(image, dpi, width, height);
}

} // namespace

void TImage::CreateHandle(HWND parent, const ControlDefinition& definition) {
    // Without CS_HREDRAW and CS_VREDRAW a resize doesn't invalidate the whole window; the picture
    // stays at the top-left corner anyway.
    RegisterToolkitClass(kImageClass, 0, nullptr);
    CreateToolkitWindow(0, kImageClass, L"", kChildStyle, InitialBounds(), parent, definition.id);
}

void TImage::SetPicture(const PngImage& image) {
    image_ = image;
    source_ = image;
    PremultiplyAlpha(source_);
    // Otherwise PreparePicture would find a bitmap at the right dpi and keep showing the old
    // picture.
    picture_.reset();
    pictureDpi_ = 0;
    pictureWidth_ = 0;
    pictureHeight_ = 0;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TImage::PreparePicture() {
    const UINT dpi = form_ != nullptr ? form_->Dpi() : kDesignDpi;
    // With no picture set, picture_ stays empty and the paint shows just the background. After a
    // dpi change the bitmap is made again from source_, not from the scaled one, so blur doesn't
    // add up.
    if (source_.bgra.empty() || (picture_ && pictureDpi_ == dpi)) {
        return;
    }
    picture_ = BitmapAtDpi(source_, dpi, pictureWidth_, pictureHeight_);
    // Set after the bitmap exists: if making it throws, the old dpi stays and a later paint tries
    // again.
    pictureDpi_ = dpi;
}

LRESULT TImage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerGetObject(Handle(), wParam, lParam, {ROLE_SYSTEM_GRAPHIC, AccessibleName()})) {
            return answer;
        }
        return DefaultHandling(message, wParam, lParam);
    case WM_ERASEBKGND:
        // Reports the background as erased; WM_PAINT covers the client area itself, so erasing
        // first would only flicker.
        return TRUE;
    case WM_NCHITTEST:
        // Lets mouse input through to the window beneath, if it belongs to the same thread.
        return HTTRANSPARENT;
    case WM_PAINT: {
        // Begun before the early return below, so the update region is validated even when no
        // canvas could be made.
        ScopedPaint paint(Handle());
        const RECT client = ClientRect(Handle());
        BitmapCanvas target(paint.get(), client.right, client.bottom);
        if (!target.Valid()) {
            return 0;
        }
        PaintParentBackground(Handle(), target.dc.get());
        // Has to come before the drawing, which uses the bitmap, dpi and size set here.
        PreparePicture();
        if (picture_) {
            // High contrast: the fixed colours of the picture give way to the system's, drawn afresh for the
            // scheme of the moment.
            const UniqueBitmap systemColours =
                form_ != nullptr && form_->HighContrast() ? SystemColourBitmap(image_, pictureDpi_) : UniqueBitmap();
            // Locals are destroyed in reverse order: the selection is undone, then the context
            // deleted, and last the system-colour bitmap, which by then is no longer selected.
            UniqueMemoryDc source(CreateCompatibleDC(paint.get()));
            ScopedSelect select(source.get(), systemColours ? systemColours.get() : picture_.get());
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
