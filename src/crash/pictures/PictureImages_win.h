// The crash reporter's pictures as Windows images: bitmaps, icons and the image lists of picture buttons. Each is
// drawn at the pixel size the caller's dpi needs, never scaled from another size.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "base/Handles_win.h"
#include "crash/pictures/VectorPicture.h"

namespace sigilbox::crash {

// A top-down 32-bit DIB section of `size` x `size` pixels with the picture drawn into it (greyed on request), its
// colours straight, not premultiplied: icons and image lists take them so (ImageList_Draw multiplies itself). The
// pixels live in the section's own memory, not on the program's heap.
UniqueBitmap DrawPictureBitmap(const Picture& picture, int size, bool greyed = false);

// An icon of `size` x `size` pixels with the picture's transparency.
UniqueIcon DrawPictureIcon(const Picture& picture, int size);

// The image list a push button shows beside its text: the picture at kButtonPictureSize scaled to `dpi`, one image
// per button state, the disabled state greyed.
UniqueImageList DrawButtonImageList(const Picture& picture, UINT dpi);

// Shows `images` at the left of `button`'s text. The button does not own the list: it must outlive the button.
// False when the button cannot show one (buttons without Common Controls 6).
bool SetButtonImageList(HWND button, HIMAGELIST images, UINT dpi);

} // namespace sigilbox::crash
