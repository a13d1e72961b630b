// Text read as lines, as the files and tool outputs we parse are written: '\n' ends a line, a '\r' before it is
// part of the line end, and a last line without '\n' counts too.
#pragma once

#include <string_view>
#include <vector>

namespace sigilbox {

inline std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

} // namespace sigilbox
