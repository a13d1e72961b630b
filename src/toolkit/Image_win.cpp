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

} // namespace

void TImage::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kImageClass, 0, nullptr);
    CreateToolkitWindow(0, kImageClass, L"", kChildStyle, InitialBounds(), parent, definition.id);
}

void TImage::SetPicture(const PngImage& image) {
    source_ = image;
    PremultiplyAlpha(source_);
    picture_.reset();
    pictureDpi_ = 0;
    pictureWidth_ = 0;
    pictureHeight_ = 0;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TImage::PreparePicture() {
    const UINT dpi = form_ != nullptr ? form_->Dpi() : kDesignDpi;
    if (source_.bgra.empty() || (picture_ && pictureDpi_ == dpi)) {
        return;
    }
    const auto scaledSize = [dpi](std::uint32_t size) {
        return static_cast<std::uint32_t>(std::max(1, ScaleForDpi(static_cast<int>(size), dpi)));
    };
    const PngImage scaled =
        dpi == kDesignDpi ? source_ : ScaleSmoothly(source_, scaledSize(source_.width), scaledSize(source_.height));
    const auto width = static_cast<int>(scaled.width);
    const auto height = static_cast<int>(scaled.height);
    void* bits = nullptr;
    ScopedWindowDc screen(nullptr);
    UniqueBitmap bitmap = CreateTopDownDib(screen.get(), width, height, bits);
    if (!bitmap || bits == nullptr) {
        throw std::runtime_error("cannot create the picture bitmap");
    }
    std::copy(scaled.bgra.begin(), scaled.bgra.end(), static_cast<std::uint8_t*>(bits));
    picture_ = std::move(bitmap);
    pictureDpi_ = dpi;
    pictureWidth_ = width;
    pictureHeight_ = height;
}

LRESULT TImage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerGetObject(Handle(), wParam, lParam, {ROLE_SYSTEM_GRAPHIC, AccessibleName()})) {
            return answer;
        }
        return DefaultHandling(message, wParam, lParam);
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
        PreparePicture();
        if (picture_) {
            UniqueMemoryDc source(CreateCompatibleDC(paint.get()));
            ScopedSelect select(source.get(), picture_.get());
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
