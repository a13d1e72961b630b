// The texts of a report mail. A mail that carries the report in its body (the mailto way, or MAPI when the report
// file could not go along) puts the user's entries first: mail programs and the shell cut long mailto URLs at the
// end, and what the user wrote is the part the reader needs most. The mail text of the settings only points to
// the attached report, so it is used only when the report is attached.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sigilbox::crash {

// A label and its text, e.g. {"contact email", "anna@example.com"} or {"error details", "..."}.
using LabelledText = std::pair<std::u16string, std::u16string>;

// What the user entered in the send assistant.
struct UserEntries {
    std::vector<LabelledText> headerLines; // one line each: "label: text"
    std::vector<LabelledText> sections;    // "label:" on a line of its own, then the text
};

// The user's entries, then the report, separated by an empty line. Line breaks are CR LF.
std::u16string ReportMailBody(const UserEntries& entries, std::u16string_view report);

// `mailBody` when the report file goes along as an attachment, else the body that carries the report itself.
std::u16string_view MailTextFor(bool reportAttached, std::u16string_view mailBody, std::u16string_view reportBody);

} // namespace sigilbox::crash
