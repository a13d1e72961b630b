// A report as text rows before it is rendered: the header rows and the titled sections, in order. Portable: the
// facts arrive as text, gathered by the Windows half (CrashReport_win.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sigilbox::crash {

using ReportRow = std::pair<std::wstring, std::wstring>; // label and value, or title and body

// A report under construction. The send assistant adds header rows and sections to it.
struct ReportDocument {
    std::string key;
    std::vector<ReportRow> header;
    std::vector<ReportRow> sections;
    // The text: padded header rows (the count of occurrences after the exception address), then the sections.
    std::wstring Render(int count) const;
};

// What the header of a report states, as text.
struct HeaderFacts {
    std::wstring dateTime;
    std::wstring executable;
    std::wstring version;
    std::wstring build;
    std::wstring windowsVersion;
    std::wstring exceptionClass;
    std::wstring exceptionMessage;
    std::wstring threadId;
    std::wstring exceptionAddress; // "-" when there is none
    bool trace = false;            // a snapshot of all threads: no exception, so no class, message or address
};

std::vector<ReportRow> HeaderRows(const HeaderFacts& facts);

} // namespace sigilbox::crash
