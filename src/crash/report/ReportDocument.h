// A report as text rows before it is rendered: the header rows and the titled sections, in order. Portable: the
// facts arrive as text, built by ReportSections.h and FaultText.h from what the Windows half gathered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// A report's key: for a repeated exception of a repeated exception: the same kind at the same module-relative place in the same build.
std::string MakeDuplicateKey(std::string_view kind, std::string_view module, std::uint32_t relativeAddress,
                             std::string_view build);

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

// "label              : value" with its line break: the label padded to the width of every header row.
std::wstring LabelledRow(const std::wstring& label, const std::wstring& value);

} // namespace sigilbox::crash
