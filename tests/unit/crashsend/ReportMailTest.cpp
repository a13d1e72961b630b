/*
 * Checks how the user's own entries and the crash report are joined into one mail text, and what
 * is left of that text in a mailto URL of limited length. The entries go first because a cut takes
 * away the end, so the user's words survive and the report is shortened.
 */
#include "crash/send/mail/ReportMail.h"

#include "crash/send/mail/MailtoUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace sigilbox::crash {
namespace {

// The first group is written on one line per entry, the second as a heading with the text below
// it, which may itself span several lines.
const UserEntries kEntries{{{u"contact name", u"Anna Beispiel"}, {u"contact email", u"anna@beispiel.de"}},
                           {{u"error details", u"Beim Kopieren\r\ndes Passworts."}}};

TEST(ReportMail, UserEntriesComeBeforeTheReport) {
    EXPECT_EQ(ReportMailBody(kEntries, u"report line 1\r\nreport line 2\r\n"), u"contact name: Anna Beispiel\r\n"
                                                                               u"contact email: anna@beispiel.de\r\n"
                                                                               u"\r\n"
                                                                               u"error details:\r\n"
                                                                               u"Beim Kopieren\r\ndes Passworts.\r\n"
                                                                               u"\r\n"
                                                                               u"report line 1\r\nreport line 2\r\n");
    // Without entries the report stands alone, with no blank line in front.
    EXPECT_EQ(ReportMailBody({}, u"report"), u"report");
    // An empty group adds nothing, and with an empty report the blank line that would separate it
    // is left out too.
    EXPECT_EQ(ReportMailBody({{}, {{u"error details", u"x"}}}, u""), u"error details:\r\nx\r\n");
}

// The URL as the send assistant hands it to the shell: a report far longer than the limit is cut, the entries
// stay whole in front of it, and the note ends the body.
TEST(ReportMail, MailtoUrlOfALongReportKeepsTheUsersWordsAndEndsWithTheNote) {
    std::u16string report;
    // The length ends the loop, not the count; the changing digit keeps neighbouring lines from
    // being identical.
    for (int i = 0; report.size() < 20000; ++i) {
        report += u"  Sigilbox.exe  TSigilboxMainForm.ButtonKopierenClick + $" +
                  std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"\r\n";
    }
    const std::u16string url =
        BuildMailtoUrl({u"fehler@tarnwick.example", u"Fehler-Report", ReportMailBody(kEntries, report), u"(gekürzt)"});
    ASSERT_LE(url.size(), kMaxMailtoLength);
    // Reaches into the first report line, so it proves that the entries are whole and that the
    // report's leading blanks are kept as %20%20.
    const std::u16string expectedStart =
        u"mailto:fehler@tarnwick.example?subject=Fehler-Report&body="
        u"contact%20name%3A%20Anna%20Beispiel%0D%0Acontact%20email%3A%20anna%40beispiel.de%0D%0A%0D%0A"
        u"error%20details%3A%0D%0ABeim%20Kopieren%0D%0Ades%20Passworts.%0D%0A%0D%0A"
        u"%20%20Sigilbox.exe";
    EXPECT_EQ(url.substr(0, expectedStart.size()), expectedStart);
    // Two encoded line breaks put a blank line between the cut report and the note.
    const std::u16string note = u"%0D%0A%0D%0A%28gek%C3%BCrzt%29";
    ASSERT_GE(url.size(), note.size());
    EXPECT_EQ(url.substr(url.size() - note.size()), note);
}

TEST(ReportMail, TheTextThatPointsToTheAttachmentGoesOnlyWithTheReportAttached) {
    // The flag says whether the report is attached; without the attachment the mail has to carry
    // the entries and the report itself.
    EXPECT_EQ(MailTextFor(true, u"Bitte den angehängten Fehlerreport beachten", u"entries and report"),
              u"Bitte den angehängten Fehlerreport beachten");
    EXPECT_EQ(MailTextFor(false, u"Bitte den angehängten Fehlerreport beachten", u"entries and report"),
              u"entries and report");
}

} // namespace
} // namespace sigilbox::crash
