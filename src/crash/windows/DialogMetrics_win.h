// What a crash window's layout is measured in: its dpi, its font and the height of a line of text in it. Measured
// once per window (and again when its dpi changes), so a layout scales with a number it already has.
#pragma once

#include <windows.h>

#include "base/Handles_win.h"
#include "toolkit/Dpi_win.h"

namespace sigilbox::crash {

using FontForDpi = UniqueFont (*)(UINT dpi);

// The system's message font at `dpi`: the font of every crash window but the report window.
UniqueFont MessageFont(UINT dpi);

struct DialogMetrics {
    UINT dpi = kDesignDpi;
    UniqueFont font;
    int lineHeight = 16; // a line of text in `font`, with its leading and two (96-dpi) pixels of air

    int Scale(int value) const { return ScaleForDpi(value, dpi); }
};

// The metrics of a window at `dpi` whose controls show the font `fontFor` makes.
DialogMetrics MeasureDialogMetrics(UINT dpi, FontForDpi fontFor = MessageFont);

} // namespace sigilbox::crash
