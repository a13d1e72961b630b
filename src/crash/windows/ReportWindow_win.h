// The report window: the report's text, read-only, in a resizable window of its own.
#pragma once

#include <string>

namespace sigilbox::crash {

// Shows `text` under `title` until the user closes the window. A fault of the window is thrown on from here.
void ShowReportWindow(const std::wstring& title, const std::wstring& text);

} // namespace sigilbox::crash
