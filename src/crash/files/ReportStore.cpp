#include "crash/files/ReportStore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "base/TextLines.h"

namespace sigilbox::crash {

namespace {

constexpr std::string_view kKeyPrefix = "duplicate key      : ";
constexpr std::string_view kCountPrefix = "count              : ";
constexpr std::string_view kLineEnd = "\r\n";
// Stands in for a report's key when none was given: an empty key would make the report indistinguishable from
// foreign text, which carries no key.
constexpr std::string_view kMissingKey = "(no key)";
constexpr char kEscape = '>';

// A body line that would read as a frame line, after any number of escape characters in front of it. Escaping
// such lines with one more character (and only those) keeps every other line of a report as it was typed.
bool LooksLikeFrameLine(std::string_view line) {
    const std::size_t start = line.find_first_not_of(kEscape);
    if (start == std::string_view::npos) {
        return false;
    }
    line.remove_prefix(start);
    return line == kReportBeginLine || line == kReportEndLine;
}

std::string_view Unescaped(std::string_view line) {
    return !line.empty() && line.front() == kEscape && LooksLikeFrameLine(line) ? line.substr(1) : line;
}

void AppendForeign(std::vector<StoredReport>& out, std::string_view line) {
    if (out.empty() || !out.back().key.empty()) {
        out.push_back(StoredReport{"", 1, ""});
    }
    out.back().body.append(Unescaped(line)).append(kLineEnd);
}

// Body lines as written: a line that would read as a frame line gets one escape character more.
void AppendEscapedLines(std::string& out, std::string_view text) {
    for (const std::string_view line : SplitLines(text)) {
        if (LooksLikeFrameLine(line)) {
            out.push_back(kEscape);
        }
        out.append(line).append(kLineEnd);
    }
}

std::string JoinBodyLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text.append(Unescaped(lines[i])).append(kLineEnd);
    }
    return text;
}

// Counts beyond what an int holds are read as the largest one: the report is still ours.
bool ParseCount(std::string_view text, int& count) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, count);
    if (ec == std::errc::result_out_of_range && ptr == end && text.front() != '-') {
        count = kMaxReportCount;
        return true;
    }
    return ec == std::errc{} && ptr == end && count >= 1;
}

int SaturatingAdd(int a, int b) {
    return a > kMaxReportCount - b ? kMaxReportCount : a + b;
}

std::string NormalisedKey(std::string_view key) {
    std::string normalised(key.empty() ? kMissingKey : key);
    for (char& c : normalised) {
        if (c == '\r' || c == '\n') {
            c = ' '; // the key is one line of the frame
        }
    }
    return normalised;
}

bool IsFramed(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end, int& count) {
    return end < lines.size() && lines[end] == kReportEndLine && end >= begin + 3 &&
           lines[begin + 1].starts_with(kKeyPrefix) && lines[begin + 1].size() > kKeyPrefix.size() &&
           lines[begin + 2].starts_with(kCountPrefix) &&
           ParseCount(lines[begin + 2].substr(kCountPrefix.size()), count);
}

std::string FormatEntry(const StoredReport& report) {
    std::string out;
    if (report.key.empty()) {
        // Foreign text is escaped as a body is: once a merge takes out the report between two pieces of it, a
        // frame line left over from a report cut off while being written could otherwise pair with one of the
        // next piece and read as a report of its own, with a key the file already holds.
        AppendEscapedLines(out, report.body);
        return out;
    }
    out.reserve(report.body.size() + 96);
    out.append(kReportBeginLine).append(kLineEnd);
    out.append(kKeyPrefix).append(NormalisedKey(report.key)).append(kLineEnd);
    out.append(kCountPrefix).append(std::to_string(report.count)).append(kLineEnd);
    AppendEscapedLines(out, report.body);
    out.append(kReportEndLine).append(kLineEnd);
    return out;
}

// One entry per key: the latest entry of a key stays in its place and carries the occurrences of all of them.
// The entries of `storedKey` all go; their occurrences are returned.
int MergeDuplicates(std::vector<StoredReport>& reports, const std::string& storedKey) {
    std::unordered_map<std::string, std::pair<std::size_t, int>> latest; // key -> index of the latest, total count
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (!reports[i].key.empty()) {
            auto [it, added] = latest.try_emplace(reports[i].key, i, reports[i].count);
            if (!added) {
                it->second = {i, SaturatingAdd(it->second.second, reports[i].count)};
            }
        }
    }
    std::vector<StoredReport> kept;
    kept.reserve(reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        StoredReport& report = reports[i];
        if (report.key.empty()) {
            kept.push_back(std::move(report));
        } else if (const auto& [index, total] = latest.at(report.key); index == i && report.key != storedKey) {
            report.count = total;
            kept.push_back(std::move(report));
        }
    }
    reports = std::move(kept);
    const auto stored = latest.find(storedKey);
    return stored == latest.end() ? 0 : stored->second.second;
}

// Drops the oldest entries while the file is above `sizeLimit`; the last entry always stays.
std::string JoinWithinLimit(const std::vector<StoredReport>& reports, std::size_t sizeLimit) {
    std::vector<std::string> texts;
    texts.reserve(reports.size());
    std::size_t total = 0;
    for (const StoredReport& report : reports) {
        texts.push_back(FormatEntry(report));
        total += texts.back().size();
    }
    std::size_t first = 0;
    while (total > sizeLimit && first + 1 < texts.size()) {
        total -= texts[first++].size();
    }
    std::string out;
    out.reserve(total);
    for (std::size_t i = first; i < texts.size(); ++i) {
        out.append(texts[i]);
    }
    return out;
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
        if (!IsFramed(lines, i, end, count)) {
            for (std::size_t k = i; k < end; ++k) {
                AppendForeign(out, lines[k]);
            }
            i = end;
            continue;
        }
        // Read as it is written: a lone '\r' inside the key line would otherwise make a key that matches nothing
        // stored, and is written back as the key of another report.
        out.push_back(
            StoredReport{NormalisedKey(lines[i + 1].substr(kKeyPrefix.size())), count, JoinBodyLines(lines, i + 3, end)});
        i = end + 1;
    }
    return out;
}

std::string FormatReportFile(const std::vector<StoredReport>& reports) {
    return JoinWithinLimit(reports, std::numeric_limits<std::size_t>::max());
}

StoreResult StoreReport(std::string_view content, std::string_view key, std::string_view body, StoreMode mode,
                        std::size_t sizeLimit) {
    std::vector<StoredReport> reports = ParseReportFile(content);
    const std::string storedKey = NormalisedKey(key);
    const int earlier = MergeDuplicates(reports, storedKey);
    int count = 1;
    if (earlier > 0) {
        count = mode == StoreMode::NewOccurrence ? SaturatingAdd(earlier, 1) : earlier;
    }
    reports.push_back(StoredReport{storedKey, count, std::string(body)});
    return StoreResult{JoinWithinLimit(reports, sizeLimit), count};
}

std::string WithoutSentReports(std::string_view current, std::string_view sent) {
    std::vector<StoredReport> left = ParseReportFile(current);
    for (const StoredReport& gone : ParseReportFile(sent)) {
        const auto same = std::find_if(left.begin(), left.end(), [&](const StoredReport& r) {
            return r.key == gone.key && r.count == gone.count && r.body == gone.body;
        });
        if (same != left.end()) {
            left.erase(same);
        }
    }
    return FormatReportFile(left);
}

std::string MakeDuplicateKey(std::string_view kind, std::string_view module, std::uint32_t relativeAddress,
                             std::string_view build) {
    char address[16];
    std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(relativeAddress));
    std::string key;
    key.append(kind).append(" @ ").append(module).append("+").append(address).append(" / ").append(build);
    return key;
}

} // namespace sigilbox::crash
