/*
 * Lays a report out as text: header rows first, then the titled sections, both in the order they
 * were stored. HeaderRows supplies the rows, and Render relies on one of its labels to place the
 * occurrence count, so the two must agree on that wording. The duplicate key is built separately
 * and does not appear in the rendered text.
 */
#include "crash/report/ReportDocument.h"

#include <cstdio>

namespace sigilbox::crash {

namespace {

// Longer labels are not cut, they only push the colon out. "exception address" has 17 characters
// and gets two spaces.
constexpr std::size_t kLabelWidth = 19;

std::wstring Section(const std::wstring& title, const std::wstring& body) {
    std::wstring text = L"\r\n" + title + L":\r\n" + body;
    // Bodies that already end in a line break get no second one, and an empty body leaves just the
    // title.
    if (!body.empty() && body.back() != L'\n') {
        text += L"\r\n";
    }
    return text;
}

} // namespace

std::wstring ReportDocument::Render(int count) const {
    std::wstring text;
    for (const auto& [label, value] : header) {
        text += LabelledRow(label, value);
        // Matched by text: a changed label would silently drop the count. A trace keeps this row
        // with "-", so it shows the count as well.
        if (label == L"exception address") {
            text += LabelledRow(L"occurrences", std::to_wstring(count));
        }
    }
    for (const auto& [title, body] : sections) {
        text += Section(title, body);
    }
    return text;
}

std::wstring LabelledRow(const std::wstring& label, const std::wstring& value) {
    std::wstring padded = label;
    if (padded.size() < kLabelWidth) {
        padded.resize(kLabelWidth, L' ');
    }
    return padded + L": " + value + L"\r\n";
}

std::vector<ReportRow> HeaderRows(const HeaderFacts& facts) {
    std::vector<ReportRow> rows = {
        {L"date/time", facts.dateTime}, {L"executable", facts.executable},          {L"version", facts.version},
        {L"build", facts.build},        {L"windows version", facts.windowsVersion},
    };
    if (!facts.trace) {
        rows.emplace_back(L"exception class", facts.exceptionClass);
        rows.emplace_back(L"exception message", facts.exceptionMessage);
    }
    rows.emplace_back(L"thread id", facts.threadId);
    rows.emplace_back(L"exception address", facts.trace ? std::wstring(L"-") : facts.exceptionAddress);
    return rows;
}

std::string MakeDuplicateKey(std::string_view kind, std::string_view module, std::uint32_t relativeAddress,
                             std::string_view build) {
    // Eight hex digits and the terminator fit. Kind "abort", module "app.exe", address 0x1230 and
    // build "7" give "abort @ app.exe+00001230 / 7".
    char address[16];
    std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(relativeAddress));
    std::string key;
    key.append(kind).append(" @ ").append(module).append("+").append(address).append(" / ").append(build);
    return key;
}

} // namespace sigilbox::crash
