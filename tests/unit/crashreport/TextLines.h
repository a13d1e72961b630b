// The lines of a report's text (CRLF line ends), for the tests of its sections.
#pragma once

#include <string>
#include <vector>

namespace sigilbox::crash::text_lines {

inline std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find(L"\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::wstring::npos ? text.size() : end + 2;
    }
    return lines;
}

} // namespace sigilbox::crash::text_lines
