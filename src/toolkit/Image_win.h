// The picture control.
#pragma once

#include <windows.h>

#include "toolkit/Control_win.h"
#include "base/Handles_win.h"
#include "toolkit/PngImage.h"

namespace sigilbox {

// A picture drawn unscaled at the top-left corner, with per-pixel alpha.
class TImage : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::Image; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    void SetPicture(const PngImage& image);
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    UniqueBitmap picture_;
    PngImage image_; // as decoded, for drawing it in the system's colours
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
};

} // namespace sigilbox
