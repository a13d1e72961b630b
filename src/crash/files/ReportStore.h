// The error-report file's contents: a sequence of reports, each framed by a begin and an end line and carrying the
// key that identifies a repeated exception and how often it occurred. Pure text in, text out; the Windows half
// (ReportStore_win.cpp) reads the file and replaces it safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sigilbox::crash {

inline constexpr std::string_view kReportBeginLine = "--- report begin ---";
inline constexpr std::string_view kReportEndLine = "--- report end ---";
// Inside a report's frame: what follows is what the user typed in the send assistant.
inline constexpr std::string_view kUserEntriesLine = "--- user entries ---";
// Occurrences stop counting here instead of wrapping around.
inline constexpr int kMaxReportCount = std::numeric_limits<int>::max();

using LabelledEntry = std::pair<std::string, std::string>; // label and text, UTF-8

// What the user typed in the send assistant for one report, stored apart from the report's text so that a later
// occurrence of the same exception, which brings a new text, keeps it.
struct TypedEntries {
    std::vector<LabelledEntry> headerLines; // "contact name", "contact email": one line each
    std::vector<LabelledEntry> sections;    // "error details": a text of several lines
    bool operator==(const TypedEntries&) const = default;
};

// `newer` over `older`: an entry of `newer` takes the place of every entry of `older` with its label; the labels
// only `older` has stay, before the entries of `newer`.
TypedEntries MergedEntries(const TypedEntries& older, const TypedEntries& newer);

struct StoredReport {
    std::string key; // empty for text that is not a complete report of ours (damaged or foreign)
    int count = 1;
    std::string body;     // the report without its frame, key and count lines; for foreign text: the text itself
    TypedEntries entries; // written after the body, below kUserEntriesLine
};

// Splits a file into reports. Text outside a complete frame (a report cut off by a crash while writing, text
// someone else put there) is kept as a foreign entry in its place, so nothing is lost. A line of a report or of
// foreign text that would read as a frame line (a user typing "--- report end ---", the begin line of a cut-off
// report) is written with a ">" in front and read back without it, so no frame forms where none was read.
std::vector<StoredReport> ParseReportFile(std::string_view content);
std::string FormatReportFile(const std::vector<StoredReport>& reports);

enum class StoreMode {
    NewOccurrence, // an exception happened: merge with an earlier report of the same key (count + 1) or append
    Update,        // the same occurrence got more text (entries of the send assistant): replace, keep the count
};

struct StoreResult {
    std::string content; // the new file contents
    int count = 1;       // occurrences of this report's key, this one included
};

// Adds the report with `key` and `body` to the file contents. A merged report moves to the end (it is the newest);
// several reports of one key (an older file) become one that carries all their occurrences and the newest of each
// of their typed entries, and counts saturate at kMaxReportCount. An empty key is stored as a key of its own, so it
// never matches foreign text. Above `sizeLimit` bytes the oldest entries are dropped, never the one just stored.
// The stored report's typed entries are MergedEntries of those of the earlier reports of its key, oldest first,
// and `entries`: a new occurrence, which brings none, keeps what the user typed, and a send's entries take the
// place of the last send's. Linear in the size of the file: this runs inside the crash handler.
StoreResult StoreReport(std::string_view content, std::string_view key, std::string_view body, StoreMode mode,
                        std::size_t sizeLimit, const TypedEntries& entries = {});
// The same for a body that names the report's count of occurrences: it is made once, with the count the merge
// gives it.
using BodyOfCount = std::function<std::string(int count)>;
StoreResult StoreReport(std::string_view content, std::string_view key, const BodyOfCount& body, StoreMode mode,
                        std::size_t sizeLimit, const TypedEntries& entries = {});

// The file contents without the reports that went out by mail: each entry of `sent` (the file as the mail program
// got it) is taken out of `current` once, where it is still there unchanged. What was stored since stays: a new
// report, and one that merged another occurrence since (its count or text changed), so nothing unsent is lost. Empty
// when nothing is left.
std::string WithoutSentReports(std::string_view current, std::string_view sent);

} // namespace sigilbox::crash
