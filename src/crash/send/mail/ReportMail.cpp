/*
 * Joins the user's entries and the report into one mail text, and picks between two finished
 * texts.
 */
#include "crash/send/mail/ReportMail.h"

namespace sigilbox::crash {

std::u16string ReportMailBody(const UserEntries& entries, std::u16string_view report) {
    std::u16string body;
    for (const auto& [label, text] : entries.headerLines) {
        body += label + u": " + text + u"\r\n";
    }
    for (const auto& [label, text] : entries.sections) {
        if (!body.empty()) {
            body += u"\r\n";
        }
        body += label + u":\r\n" + text + u"\r\n";
    }
    // The empty line only separates: without entries the text starts directly with the report, and
    // without a report none trails behind the entries.
    if (!body.empty() && !report.empty()) {
        body += u"\r\n";
    }
    body += report;
    return body;
}

std::u16string_view MailTextFor(bool reportAttached, std::u16string_view mailBody, std::u16string_view reportBody) {
    return reportAttached ? mailBody : reportBody;
}

} // namespace sigilbox::crash
