/*
 * Makes the font for a dpi and measures its line height by selecting it into the screen's DC.
 */
#include "crash/windows/DialogMetrics_win.h"

namespace sigilbox::crash {

UniqueFont MessageFont(UINT dpi) {
    const LOGFONTW font = MessageFontForDpi(dpi);
    return UniqueFont(::CreateFontIndirectW(&font));
}

DialogMetrics MeasureDialogMetrics(UINT dpi, FontForDpi fontFor) {
    DialogMetrics metrics;
    metrics.dpi = dpi;
    metrics.font = fontFor(dpi);
    const ScopedWindowDc screen(nullptr);
    const ScopedSelect select(screen.get(), metrics.font.get());
    TEXTMETRICW text{};
    ::GetTextMetricsW(screen.get(), &text);
    // At 96 dpi a font 15 high with no external leading gives 15 + 0 + 2 = 17.
    metrics.lineHeight = text.tmHeight + text.tmExternalLeading + metrics.Scale(2);
    return metrics;
}

} // namespace sigilbox::crash
