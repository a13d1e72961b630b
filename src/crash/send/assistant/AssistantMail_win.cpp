/*
 * Turns the answers gathered by the send assistant into a request for the background sender.
 * AssistantSend first lets CollectEntries work out the entries and the screenshot choice, then
 * hands the entries to the report callback, and builds the mail from the report text which that
 * callback returns. The callback therefore has to run before the mail job is built.
 */
#include "crash/send/assistant/AssistantMail_win.h"

#include "base/WideText_win.h"
#include "crash/send/assistant/PageItems_win.h"
#include "crash/send/mail/ReportMailJob.h"

namespace sigilbox::crash {
namespace {

// What the user entered, in the form the report takes it.
ReportAdditions ToReportAdditions(const UserEntries& entries) {
    ReportAdditions additions;
    for (const auto& [label, text] : entries.headerLines) {
        additions.headerLines.emplace_back(ToWide(label), ToWide(text));
    }
    for (const auto& [label, text] : entries.sections) {
        additions.sections.emplace_back(ToWide(label), ToWide(text));
    }
    return additions;
}

BackgroundSend BackgroundSendOf(ReportMailJob mail, const SendTexts& texts) {
    BackgroundSend send;
    send.job.mail = std::move(mail);
    send.title = ToWide(texts.title);
    send.prepareText = ToWide(texts.prepare);
    send.sendText = ToWide(texts.send);
    send.finishText = ToWide(texts.finish);
    send.failMessage = ToWide(texts.failMessage);
    return send;
}

} // namespace

// A null owner has no window text to borrow, so the assistant's own title stands in.
std::wstring FailCaption(HWND owner, const std::wstring& assistantTitle) {
    return owner != nullptr ? WindowTextOf(owner) : assistantTitle;
}

BackgroundSend AssistantSend(const SendAssistantArgs& args, const CrashSettings& settings, const std::wstring& title,
                             const std::vector<AssistantPage>& pages, const std::vector<PageEntries>& entries) {
    const CollectedEntries collected = CollectEntries(pages, entries);
    // The callback is optional: without one the mail job gets an empty report text, while the
    // collected entries still reach it through the inputs below.
    const std::wstring reportText =
        args.addToReport ? args.addToReport(ToReportAdditions(collected.entries)) : std::wstring{};
    const MailJobInputs inputs{ToU16(args.bugReportPath), ToU16(args.screenshotPath), collected.attachScreenshot,
                               collected.entries, ToU16(reportText)};
    BackgroundSend send = BackgroundSendOf(BuildReportMailJob(settings, inputs), SendTextsOf(settings));
    // BackgroundSendOf fills in just the mail and the texts, so the fields that come from the
    // caller's arguments are set here.
    send.job.parent = args.owner;
    send.job.removeSentReports = args.removeSentReports;
    send.failCaption = FailCaption(args.owner, title);
    return send;
}

} // namespace sigilbox::crash
