/*
 * Checks how the crash settings and the facts of one crash are combined into a finished plan for
 * sending the report. The plan holds recipient, texts, attachments, the allowed ways of sending
 * and the file to delete afterwards. Each test starts from the same complete inputs and changes
 * only what it is about, either through a settings text or by emptying a path. An empty path
 * stands for a file that doesn't exist.
 */
#include "crash/send/mail/ReportMailJob.h"

#include "crash/send/mail/MailtoUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace sigilbox::crash {
namespace {

constexpr char16_t kReportPath[] = u"C:\\Users\\anna\\AppData\\Local\\Tarnwick\\Sigilbox\\bugreport.txt";
constexpr char16_t kShotPath[] = u"C:\\Users\\anna\\AppData\\Local\\Temp\\Sigilbox\\1234-screenshot.png";

// The full case: both files exist and the screenshot is wanted. The two groups of entries are laid
// out differently in the mail, the first as "name: value" lines, the second with the value below
// its name.
MailJobInputs Inputs() {
    MailJobInputs inputs;
    inputs.reportPath = kReportPath;
    inputs.screenshotPath = kShotPath;
    inputs.attachScreenshot = true;
    inputs.entries = {{{u"contact email", u"anna@example.com"}}, {{u"error details", u"Beim Kopieren."}}};
    inputs.reportText = u"Fehler-Report\r\n";
    return inputs;
}

TEST(ReportMailJob, ShippedSettingsSendBothFilesToTheMaker) {
    const ReportMailJob job = BuildReportMailJob(CrashSettings(), Inputs());
    EXPECT_EQ(job.recipient, u"fehler-report@tarnwick.de");
    EXPECT_EQ(job.subject, u"Fehler-Report");
    EXPECT_EQ(job.text, u"Bitte den angehängten Fehlerreport beachten");
    // The report comes first, and the attachment names come from the settings rather than from the
    // paths: 1234-screenshot.png goes out as screenshot.png.
    EXPECT_EQ(job.attachments, (std::vector<MailAttachment>{{kReportPath, u"bugreport.txt", true},
                                                            {kShotPath, u"screenshot.png", false}}));
    EXPECT_TRUE(job.viaMapi);
    EXPECT_TRUE(job.viaMailto);
    EXPECT_EQ(job.deleteAfterMapi, kReportPath);
    const std::u16string words = u"contact email: anna@example.com\r\n\r\nerror details:\r\nBeim Kopieren.\r\n\r\n";
    EXPECT_EQ(job.textWithoutReport, words + u"Fehler-Report\r\n");
    // The body is the text without attachment, percent-encoded. The "@" stays plain in the
    // recipient but becomes %40 in the body.
    EXPECT_EQ(job.mailtoUrl, u"mailto:fehler-report@tarnwick.de?subject=Fehler-Report&body="
                             u"contact%20email%3A%20anna%40example.com%0D%0A%0D%0A"
                             u"error%20details%3A%0D%0ABeim%20Kopieren.%0D%0A%0D%0AFehler-Report%0D%0A");
}

// Which files go along, and whether the report file is deleted after a MAPI mail.
TEST(ReportMailJob, AttachmentsFollowTheSettingsAndWhatExists) {
    struct Case {
        const char* name;
        // Settings text that overrides single values; an empty one leaves the shipped settings in
        // force.
        std::string_view record;
        bool reportWritten;
        bool screenshotTaken;
        bool screenshotTicked;
        std::vector<std::u16string> names;
        // Depends on the report having been written and on DelBugRepFile, not on whether it is
        // attached: with AttachBugRep = false the file is still deleted.
        bool deletesReport;
    };
    const Case cases[] = {
        {"shipped", "", true, true, true, {u"bugreport.txt", u"screenshot.png"}, true},
        {"screenshot unticked", "", true, true, false, {u"bugreport.txt"}, true},
        {"no screenshot taken", "", true, false, true, {u"bugreport.txt"}, true},
        {"report not written", "", false, true, true, {u"screenshot.png"}, false},
        {"report not attached", "AttachBugRep = false", true, true, true, {u"screenshot.png"}, true},
        {"report kept", "DelBugRepFile = false", true, true, true, {u"bugreport.txt", u"screenshot.png"}, false},
        {"names of their own",
         "BugRepSendAs = \"fehler.txt\"\nScrShotSendAs = \"bild.png\"",
         true,
         true,
         true,
         {u"fehler.txt", u"bild.png"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CrashSettings settings = CrashSettings::FromResourceText(c.record);
        MailJobInputs inputs = Inputs();
        inputs.reportPath = c.reportWritten ? kReportPath : u"";
        inputs.screenshotPath = c.screenshotTaken ? kShotPath : u"";
        inputs.attachScreenshot = c.screenshotTicked;
        const ReportMailJob job = BuildReportMailJob(settings, inputs);
        std::vector<std::u16string> names;
        for (const MailAttachment& attachment : job.attachments) {
            names.push_back(attachment.name);
            // The report is recognised by its path, because the settings can give the attachment
            // another name.
            EXPECT_EQ(attachment.isReport, attachment.path == kReportPath);
        }
        EXPECT_EQ(names, c.names);
        // An empty path means that nothing is deleted.
        EXPECT_EQ(job.deleteAfterMapi, c.deletesReport ? kReportPath : u"");
    }
}

TEST(ReportMailJob, WaysFollowTheSettings) {
    const ReportMailJob job =
        BuildReportMailJob(CrashSettings::FromResourceText("MailViaMapi = false\nMailViaMailto = true"), Inputs());
    EXPECT_FALSE(job.viaMapi);
    EXPECT_TRUE(job.viaMailto);
}

// A long report is cut in the mailto URL; the note names the file that holds it whole: the one that was written
// (it may be the per-user one), else the attachment name.
TEST(ReportMailJob, CutMailtoBodyNamesTheFileThatHoldsTheWholeReport) {
    struct Case {
        std::u16string reportPath;
        // The encoded blank in front of the name shows that only the file name is quoted, not its
        // folder; %29 is the closing bracket of the note.
        std::u16string endsWith;
    };
    const Case cases[] = {{u"D:\\Programme\\Sigilbox\\fehler-2.txt", u"%20fehler-2.txt%29"},
                          {u"", u"%20bugreport.txt%29"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.endsWith.begin(), c.endsWith.end()));
        MailJobInputs inputs = Inputs();
        inputs.reportPath = c.reportPath;
        // Makes the report long enough to force a cut, which the note at the end of the URL
        // proves.
        while (inputs.reportText.size() < 10000) {
            inputs.reportText += u"  Sigilbox.exe  TSigilboxMainForm.ButtonKopierenClick\r\n";
        }
        const ReportMailJob job = BuildReportMailJob(CrashSettings(), inputs);
        EXPECT_LE(job.mailtoUrl.size(), kMaxMailtoLength);
        EXPECT_TRUE(job.mailtoUrl.ends_with(c.endsWith));
        EXPECT_TRUE(job.mailtoUrl.ends_with(
            u"%28gek%C3%BCrzt%20%E2%80%93%20der%20vollst%C3%A4ndige%20Fehler-Report%20steht%20in" + c.endsWith));
        // Only the URL has a length limit, so the text for the other way of sending must still end
        // with the complete report.
        EXPECT_TRUE(job.textWithoutReport.ends_with(inputs.reportText)) << "the mail text itself is whole";
    }
}

TEST(ReportMailJob, ProgressTextsComeFromTheSettings) {
    // Default settings must yield a text for each stage of the progress display and for the
    // failure message.
    const SendTexts texts = SendTextsOf(CrashSettings());
    EXPECT_EQ(texts.title, u"Fehler-Report wird gesendet...");
    EXPECT_EQ(texts.prepare, u"Bereite Anhänge vor...");
    EXPECT_EQ(texts.send, u"Sende Mail...");
    EXPECT_EQ(texts.finish, u"Beende...");
    EXPECT_EQ(texts.failMessage, u"Der Fehler-Report konnte nicht gesendet werden.");
}

} // namespace
} // namespace sigilbox::crash
