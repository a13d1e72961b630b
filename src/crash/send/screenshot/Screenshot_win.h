// The screenshot that goes with a crash report, taken when the reporter handles an exception.
#pragma once

#include <string>

namespace sigilbox::crash {

// Takes the screenshot of the whole screen as a palette PNG at `pngPath`, with the program's own edit controls
// blanked. Returns false when no picture could be stored.
bool TakeScreenshot(const std::wstring& pngPath);

} // namespace sigilbox::crash
