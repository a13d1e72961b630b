// The picture control.
#pragma once

#include <windows.h>

#include "toolkit/Control_win.h"
#include "base/Handles_win.h"
#include "toolkit/PngImage.h"

namespace sigilbox {

// A picture drawn at the top-left corner at the window's scale, with per-pixel alpha: pixel for pixel at 96 dpi,
// resampled smoothly above.
class TImage : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::Image; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    void SetPicture(const PngImage& image);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Makes picture_ for the window's dpi, unless it is made already.
    void PreparePicture();
    PngImage image_;  // as decoded, for drawing it in the system's colours
    PngImage source_; // premultiplied
    UniqueBitmap picture_;
    UINT pictureDpi_ = 0;
    // The size it is drawn at (0 before the first paint after SetPicture).
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
};

} // namespace sigilbox
