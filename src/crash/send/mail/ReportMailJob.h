// What goes into the mail of a report, decided from the settings record and what the send assistant collected:
// recipient, subject, text, attachments, the mailto URL of the second way, and the texts of the progress window.
// The Windows half only hands the job to the sender.
#pragma once

#include "crash/resources/CrashSettings.h"
#include "crash/send/mail/ReportMail.h"

#include <string>
#include <vector>

namespace sigilbox::crash {

struct MailAttachment {
    std::u16string path;   // the file on disk
    std::u16string name;   // the name the recipient sees
    bool isReport = false; // the error-report file
    friend bool operator==(const MailAttachment&, const MailAttachment&) = default;
};

struct ReportMailJob {
    std::u16string recipient; // MailAddr
    std::u16string subject;   // MailSubj
    std::u16string text;      // MailBody: points to the attached report, used only when it goes along
    // The user's entries, then the report: the mail text when the report file cannot go along.
    std::u16string textWithoutReport;
    std::vector<MailAttachment> attachments;
    bool viaMapi = true;
    bool viaMailto = true;
    std::u16string mailtoUrl;       // already cut to what mail programs accept
    std::u16string deleteAfterMapi; // the report file when DelBugRepFile is set; empty: nothing is deleted
};

// The texts of the progress window and of the failure message.
struct SendTexts {
    std::u16string title;       // SendBoxTitle
    std::u16string prepare;     // PrepAttMsg
    std::u16string send;        // SendMailMsg
    std::u16string finish;      // SendFinalMsg
    std::u16string failMessage; // SendFailMsg
};

struct MailJobInputs {
    std::u16string reportPath;     // where the error-report file was written; empty: it was not
    std::u16string screenshotPath; // empty: no screenshot was taken
    bool attachScreenshot = false; // "AttachCheck" stayed ticked
    UserEntries entries;
    std::u16string reportText; // the report without the entries
};

ReportMailJob BuildReportMailJob(const CrashSettings& settings, const MailJobInputs& inputs);
SendTexts SendTextsOf(const CrashSettings& settings);

} // namespace sigilbox::crash
