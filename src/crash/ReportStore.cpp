/*
 * Converts between a text of framed crash reports and a list of records, and adds one report to
 * such a text under a size limit. StoreReport parses the old text, takes out the record with the
 * same key, appends the new one at the end and formats the list again, so trimming from the front
 * drops the least recently stored first. Text outside a complete frame is kept as records with an
 * empty key and written back without a frame.
 */
#include "crash/ReportStore.h"

#include <charconv>
#include <cstdio>

namespace sigilbox::crash {

namespace {

constexpr std::string_view kKeyPrefix = "duplicate key      : ";
constexpr std::string_view kCountPrefix = "count              : ";

// Lines without their terminator; a final line without '\n' counts too.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The views point into the caller's buffer, which must outlive them. Without a newline,
        // end is npos and substr takes the rest.
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

void AppendForeign(std::vector<StoredReport>& out, std::string_view line) {
    // Adjacent foreign lines share one record; a new one opens only at the start or after a keyed
    // report, which preserves file order.
    if (out.empty() || !out.back().key.empty()) {
        out.push_back(StoredReport{"", 1, ""});
    }
    out.back().body.append(line);
    out.back().body.append("\r\n");
}

std::string JoinLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text.append(lines[i]);
        text.append("\r\n");
    }
    return text;
}

bool ParseCount(std::string_view text, int& count) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Parsing stops at the first non-digit, so the pointer check rejects "3x"; a value too big for
    // int fails through ec.
    return ec == std::errc{} && ptr == text.data() + text.size() && count >= 1;
}

} // namespace

std::vector<StoredReport> ParseReportFile(std::string_view content) {
    const std::vector<std::string_view> lines = SplitLines(content);
    std::vector<StoredReport> out;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i] != kReportBeginLine) {
            AppendForeign(out, lines[i++]);
            continue;
        }
        // A frame is complete when its end line comes before the next begin line.
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end] != kReportEndLine && lines[end] != kReportBeginLine) {
            ++end;
        }
        int count = 0;
        // Begin, key and count lines occupy i to i + 2, so the end line comes at i + 3 at the
        // earliest, giving an empty body. An empty key is refused because it marks foreign text.
        const bool framed = end < lines.size() && lines[end] == kReportEndLine && end >= i + 3 &&
                            lines[i + 1].starts_with(kKeyPrefix) && lines[i + 1].size() > kKeyPrefix.size() &&
                            lines[i + 2].starts_with(kCountPrefix) &&
                            ParseCount(lines[i + 2].substr(kCountPrefix.size()), count);
        if (!framed) {
            for (std::size_t k = i; k < end; ++k) {
                AppendForeign(out, lines[k]);
            }
            // The line at end is not consumed: a begin line there gets its own chance to open a
            // frame.
            i = end;
            continue;
        }
        out.push_back(
            StoredReport{std::string(lines[i + 1].substr(kKeyPrefix.size())), count, JoinLines(lines, i + 3, end)});
        i = end + 1;
    }
    return out;
}

std::string FormatReportFile(const std::vector<StoredReport>& reports) {
    std::string out;
    for (const StoredReport& r : reports) {
        if (r.key.empty()) {
            out.append(r.body);
            continue;
        }
        out.append(kReportBeginLine).append("\r\n");
        out.append(kKeyPrefix).append(r.key).append("\r\n");
        out.append(kCountPrefix).append(std::to_string(r.count)).append("\r\n");
        out.append(r.body);
        // Without this break the end line would be glued to the last body line and the frame would
        // not parse again.
        if (!r.body.empty() && !r.body.ends_with('\n')) {
            out.append("\r\n");
        }
        out.append(kReportEndLine).append("\r\n");
    }
    return out;
}

StoreResult StoreReport(std::string_view content, std::string_view key, std::string_view body, StoreMode mode,
                        std::size_t sizeLimit) {
    std::vector<StoredReport> reports = ParseReportFile(content);
    int count = 1;
    for (auto it = reports.begin(); it != reports.end(); ++it) {
        if (it->key == key) {
            count = mode == StoreMode::NewOccurrence ? it->count + 1 : it->count;
            reports.erase(it);
            break;
        }
    }
    reports.push_back(StoredReport{std::string(key), count, std::string(body)});
    std::string text = FormatReportFile(reports);
    // The newest report is never dropped, so the result can exceed sizeLimit when that report
    // alone is too big.
    while (text.size() > sizeLimit && reports.size() > 1) {
        reports.erase(reports.begin());
        text = FormatReportFile(reports);
    }
    return StoreResult{std::move(text), count};
}

std::string MakeDuplicateKey(std::string_view kind, std::string_view module, std::uint32_t relativeAddress,
                             std::string_view build) {
    char address[16];
    // Pads to eight hex digits, so 0x1A2B becomes 00001A2B and equal addresses give equal keys.
    std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(relativeAddress));
    std::string key;
    key.append(kind).append(" @ ").append(module).append("+").append(address).append(" / ").append(build);
    return key;
}

} // namespace sigilbox::crash
