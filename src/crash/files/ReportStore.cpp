#include "crash/files/ReportStore.h"

#include <algorithm>
#include <charconv>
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
    return line == kReportBeginLine || line == kReportEndLine || line == kUserEntriesLine;
}

std::string_view Unescaped(std::string_view line) {
    return !line.empty() && line.front() == kEscape && LooksLikeFrameLine(line) ? line.substr(1) : line;
}

void AppendForeign(std::vector<StoredReport>& out, std::string_view line) {
    if (out.empty() || !out.back().key.empty()) {
        out.push_back(StoredReport{"", 1, "", {}});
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

std::vector<std::string> UnescapedLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::vector<std::string> unescaped;
    for (std::size_t i = from; i < to; ++i) {
        unescaped.emplace_back(Unescaped(lines[i]));
    }
    return unescaped;
}

std::string JoinBodyLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text.append(Unescaped(lines[i])).append(kLineEnd);
    }
    return text;
}

// --- Typed entries below kUserEntriesLine ---
// The header lines as a report writes its rows ("contact name       : Anna"), up to the first empty line; then each
// section as an empty line, its title with ':' and its text. A text line that would read as the next section's
// title (an empty line, then one ending in ':') is written with a '>' in front and read back without it.

constexpr std::size_t kLabelWidth = 19;

std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

bool ReadsAsTitleAfter(std::string_view previous, std::string_view line) {
    return previous.empty() && line.ends_with(':');
}

std::string FormatTypedEntries(const TypedEntries& entries) {
    std::string out;
    for (const auto& [label, text] : entries.headerLines) {
        std::string row = OneLine(label);
        if (row.size() < kLabelWidth) {
            row.resize(kLabelWidth, ' ');
        }
        out.append(row).append(": ").append(OneLine(text)).append(kLineEnd);
    }
    for (const auto& [title, text] : entries.sections) {
        out.append(kLineEnd).append(OneLine(title)).append(":").append(kLineEnd);
        std::string_view previous = ":"; // the title line
        for (const std::string_view line : SplitLines(text)) {
            if (ReadsAsTitleAfter(previous, line)) {
                out.push_back(kEscape);
            }
            out.append(line).append(kLineEnd);
            previous = line;
        }
    }
    return out;
}

// Where a row's label ends. The first ": " unless that is a label's own ':' before its padding ("a:" padded reads
// "a:                 : text").
std::size_t RowSeparator(std::string_view row) {
    const std::size_t first = row.find(": ");
    const bool padded = first < kLabelWidth && row.size() >= kLabelWidth + 2 && row.substr(kLabelWidth, 2) == ": " &&
                        row.find_first_not_of(' ', first + 1) == kLabelWidth;
    return padded ? kLabelWidth : first;
}

// `lines` without their frame escapes.
TypedEntries ParseTypedEntries(const std::vector<std::string>& lines) {
    TypedEntries entries;
    std::size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        // Read as written: a lone CR inside the line is a blank, as it becomes when written again.
        const std::string line = OneLine(lines[i]);
        const std::size_t colon = RowSeparator(line);
        std::string label = line.substr(0, colon);
        label.erase(label.find_last_not_of(' ') + 1);
        entries.headerLines.emplace_back(std::move(label),
                                         colon == std::string::npos ? std::string{} : line.substr(colon + 2));
    }
    for (; i < lines.size(); ++i) {
        const std::string_view previous = i == 0 ? std::string_view{} : std::string_view(lines[i - 1]);
        const std::string_view next = i + 1 < lines.size() ? std::string_view(lines[i + 1]) : std::string_view{};
        if (lines[i].empty() && i + 1 < lines.size() && ReadsAsTitleAfter(lines[i], next) && next.front() != kEscape) {
            entries.sections.emplace_back(OneLine(std::string(next.substr(0, next.size() - 1))), std::string{});
            ++i;
            continue;
        }
        if (entries.sections.empty()) {
            entries.sections.emplace_back(); // text of no section (a file edited by hand): kept all the same
        }
        const bool escaped = ReadsAsTitleAfter(previous, lines[i]) && lines[i].front() == kEscape;
        entries.sections.back().second.append(escaped ? lines[i].substr(1) : lines[i]).append(kLineEnd);
    }
    return entries;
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
    if (!report.entries.headerLines.empty() || !report.entries.sections.empty()) {
        out.append(kUserEntriesLine).append(kLineEnd);
        AppendEscapedLines(out, FormatTypedEntries(report.entries));
    }
    out.append(kReportEndLine).append(kLineEnd);
    return out;
}

// One entry per key: the latest entry of a key stays in its place and carries the occurrences of all of them and
// the newest of each of their typed entries. The entries of `storedKey` all go; what they carried is returned.
struct KeyTotal {
    std::size_t latest = 0;
    int count = 0;
    TypedEntries entries;
};

KeyTotal MergeDuplicates(std::vector<StoredReport>& reports, const std::string& storedKey) {
    std::unordered_map<std::string, KeyTotal> totals;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (!reports[i].key.empty()) {
            auto [it, added] = totals.try_emplace(reports[i].key, KeyTotal{i, reports[i].count, reports[i].entries});
            if (!added) {
                it->second = {i, SaturatingAdd(it->second.count, reports[i].count),
                              MergedEntries(it->second.entries, reports[i].entries)};
            }
        }
    }
    std::vector<StoredReport> kept;
    kept.reserve(reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        StoredReport& report = reports[i];
        if (report.key.empty()) {
            kept.push_back(std::move(report));
        } else if (KeyTotal& total = totals.at(report.key); total.latest == i && report.key != storedKey) {
            report.count = total.count;
            report.entries = std::move(total.entries);
            kept.push_back(std::move(report));
        }
    }
    reports = std::move(kept);
    const auto stored = totals.find(storedKey);
    return stored == totals.end() ? KeyTotal{} : std::move(stored->second);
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
        const std::size_t entriesLine =
            static_cast<std::size_t>(std::find(lines.begin() + static_cast<std::ptrdiff_t>(i + 3),
                                               lines.begin() + static_cast<std::ptrdiff_t>(end), kUserEntriesLine) -
                                     lines.begin());
        out.push_back(StoredReport{NormalisedKey(lines[i + 1].substr(kKeyPrefix.size())), count,
                                   JoinBodyLines(lines, i + 3, entriesLine),
                                   ParseTypedEntries(UnescapedLines(lines, entriesLine + 1, end))});
        i = end + 1;
    }
    return out;
}

std::string FormatReportFile(const std::vector<StoredReport>& reports) {
    return JoinWithinLimit(reports, std::numeric_limits<std::size_t>::max());
}

StoreResult StoreReport(std::string_view content, std::string_view key, std::string_view body, StoreMode mode,
                        std::size_t sizeLimit, const TypedEntries& entries) {
    return StoreReport(
        content, key, [body](int) { return std::string(body); }, mode, sizeLimit, entries);
}

StoreResult StoreReport(std::string_view content, std::string_view key, const BodyOfCount& body, StoreMode mode,
                        std::size_t sizeLimit, const TypedEntries& entries) {
    std::vector<StoredReport> reports = ParseReportFile(content);
    const std::string storedKey = NormalisedKey(key);
    const KeyTotal earlier = MergeDuplicates(reports, storedKey);
    int count = 1;
    if (earlier.count > 0) {
        count = mode == StoreMode::NewOccurrence ? SaturatingAdd(earlier.count, 1) : earlier.count;
    }
    reports.push_back(StoredReport{storedKey, count, body(count), MergedEntries(earlier.entries, entries)});
    return StoreResult{JoinWithinLimit(reports, sizeLimit), count};
}

std::string WithoutSentReports(std::string_view current, std::string_view sent) {
    std::vector<StoredReport> left = ParseReportFile(current);
    for (const StoredReport& gone : ParseReportFile(sent)) {
        const auto same = std::find_if(left.begin(), left.end(), [&](const StoredReport& r) {
            return r.key == gone.key && r.count == gone.count && r.body == gone.body && r.entries == gone.entries;
        });
        if (same != left.end()) {
            left.erase(same);
        }
    }
    return FormatReportFile(left);
}

TypedEntries MergedEntries(const TypedEntries& older, const TypedEntries& newer) {
    const auto merged = [](const std::vector<LabelledEntry>& old, const std::vector<LabelledEntry>& young) {
        std::vector<LabelledEntry> out;
        for (const LabelledEntry& entry : old) {
            const bool replaced =
                std::any_of(young.begin(), young.end(), [&](const LabelledEntry& y) { return y.first == entry.first; });
            if (!replaced) {
                out.push_back(entry);
            }
        }
        out.insert(out.end(), young.begin(), young.end());
        return out;
    };
    return TypedEntries{merged(older.headerLines, newer.headerLines), merged(older.sections, newer.sections)};
}

} // namespace sigilbox::crash
