/*
 * Gathers the settings and the assistant's inputs into a job that serves both mail ways. The body
 * carrying the report is built once and used twice: as the MAPI text without an attached report,
 * and as the source of the mailto URL.
 */
#include "crash/send/mail/ReportMailJob.h"

#include "base/PathName.h"
#include "crash/send/mail/MailtoUrl.h"

namespace sigilbox::crash {
namespace {

std::vector<MailAttachment> AttachmentsOf(const CrashSettings& settings, const MailJobInputs& inputs) {
    std::vector<MailAttachment> attachments;
    if (settings.Flag(u"AttachBugRep") && !inputs.reportPath.empty()) {
        // The `true` sets isReport, by which the sender decides whether the mail text may point to
        // an attachment.
        attachments.push_back({inputs.reportPath, settings.Text(u"BugRepSendAs"), true});
    }
    if (inputs.attachScreenshot && !inputs.screenshotPath.empty()) {
        attachments.push_back({inputs.screenshotPath, settings.Text(u"ScrShotSendAs")});
    }
    return attachments;
}

// Closes a mailto body that had to be cut: where the whole report is.
std::u16string TruncationNote(const CrashSettings& settings, const MailJobInputs& inputs) {
    const std::u16string fileName = FileNameOf(inputs.reportPath);
    return u"(gekürzt – der vollständige Fehler-Report steht in " +
           (fileName.empty() ? settings.Text(u"BugRepSendAs") : fileName) + u")";
}

} // namespace

ReportMailJob BuildReportMailJob(const CrashSettings& settings, const MailJobInputs& inputs) {
    ReportMailJob job;
    job.recipient = settings.Text(u"MailAddr");
    job.subject = settings.Text(u"MailSubj");
    job.text = settings.Text(u"MailBody");
    job.viaMapi = settings.Flag(u"MailViaMapi");
    job.viaMailto = settings.Flag(u"MailViaMailto");
    job.attachments = AttachmentsOf(settings, inputs);
    if (settings.Flag(u"DelBugRepFile")) {
        // The same path string as the attachment's: the sender compares the two before it lets
        // sent reports leave the file.
        job.deleteAfterMapi = inputs.reportPath;
    }
    // Both texts that carry the report start with what the user wrote; the mailto URL is cut at its end.
    job.textWithoutReport = ReportMailBody(inputs.entries, inputs.reportText);
    // MailtoParts holds only views, so recipient, subject and text must be filled in before this
    // call; the temporary note lives until the call returns.
    job.mailtoUrl =
        BuildMailtoUrl({job.recipient, job.subject, job.textWithoutReport, TruncationNote(settings, inputs)});
    return job;
}

SendTexts SendTextsOf(const CrashSettings& settings) {
    return {settings.Text(u"SendBoxTitle"), settings.Text(u"PrepAttMsg"), settings.Text(u"SendMailMsg"),
            settings.Text(u"SendFinalMsg"), settings.Text(u"SendFailMsg")};
}

} // namespace sigilbox::crash
