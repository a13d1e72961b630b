/*
 * Checks the crash reporter's settings, which are read from lines of "key = value" and laid over
 * built-in defaults. A record is taken whole or not at all: one bad line makes the parser refuse
 * it, and the settings then equal the defaults. A valid record may be incomplete, and its missing
 * keys keep their default values. The shipped record must equal the defaults, so a value changed
 * in one place has to be changed in the other.
 */
#include "crash/resources/CrashSettings.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace sigilbox::crash {
namespace {

// Binary mode keeps line ends and UTF-8 bytes as they are in the file. A file that can't be opened
// gives an empty text, which the first test checks for before parsing.
std::string ReadShippedRecord() {
    std::ifstream in(SIGILBOX_RES_DIR "/crash/TCRASHREPORTER.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrashSettings, ShippedRecordEqualsBuiltInDefaults) {
    const std::string text = ReadShippedRecord();
    ASSERT_FALSE(text.empty());
    const std::optional<SettingsMap> parsed = ParseCrashSettings(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, DefaultCrashSettings());
}

TEST(CrashSettings, DefaultsCarryTheConfiguredValues) {
    const CrashSettings s;
    EXPECT_EQ(s.Text(u"BitFaultMsg"), u"Die Datei \"%modname%\" scheint defekt zu sein.");
    EXPECT_EQ(s.Text(u"CloseBtnTxt"), u"Anwendung schließen");
    EXPECT_EQ(s.Text(u"MailBody"), u"Bitte den angehängten Fehlerreport beachten");
    EXPECT_EQ(s.Text(u"F1Classes"), u"EInputMaskError");
    EXPECT_EQ(s.Text(u"Assistant1"), u"SendAssistant|Send Assistant|ContactForm|DetailsForm|ScrShotForm");
    EXPECT_EQ(s.Text(u"ScrShotZip"), u"");
    EXPECT_TRUE(s.Flag(u"CheckFileCrc"));
    EXPECT_FALSE(s.Flag(u"SaveBtnVis"));
    EXPECT_EQ(s.Number(u"AutoClose"), 420);
    EXPECT_EQ(s.Number(u"BugRepFileSize"), 100000);
    EXPECT_EQ(s.Number(u"LimitDisAsm"), 50);
    EXPECT_EQ(s.Number(u"F1ShowCfg"), 3);
    // The second argument is the result for a value that can't be read as a number.
    EXPECT_EQ(s.Number(u"MailAddr", -1), -1) << "a text is no number";
}

struct RecordCase {
    const char* name;
    const char* text;
    bool valid;
};

TEST(CrashSettings, ParsesValidAndRejectsDamagedRecords) {
    // The umlaut case splits its literal after \x9F because the following "e" is a hex digit and
    // would be read as part of the escape.
    const RecordCase cases[] = {
        {"bare and quoted", "A = true\nB = \"x \\\"y\\\" \\\\ z\"\n", true},
        {"comments, blanks, CRLF, BOM", "\xEF\xBB\xBF# c\r\n\r\nA = 1\r\n", true},
        {"empty string", "A = \"\"", true},
        {"umlaut",
         "A = \"schlie\xC3\x9F"
         "en\"",
         true},
        {"no equals sign", "A true\n", false},
        {"empty key", " = 1\n", false},
        {"key with space", "A B = 1\n", false},
        {"unterminated string", "A = \"abc\n", false},
        {"unescaped quote", "A = \"a\"b\"\n", false},
        {"unknown escape", "A = \"a\\n\"\n", false},
        {"empty value", "A =\n", false},
        {"bare value with space", "A = tr ue\n", false},
        {"invalid UTF-8", "A = \"\xC3(\"\n", false},
        {"truncated UTF-8", "A = \"\xE2\x82\"\n", false},
        {"binary garbage", "\x01\x02\xFF\xFE", false},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseCrashSettings(c.text).has_value(), c.valid);
    }
    // The C++ literal is itself escaped: the record holds \" and \\, which must come out as a
    // plain quote and a single backslash.
    EXPECT_EQ(ParseCrashSettings("B = \"x \\\"y\\\" \\\\ z\"")->at(u"B"), u"x \"y\" \\ z");
}

TEST(CrashSettings, DamagedOrMissingResourceFallsBackToDefaults) {
    const CrashSettings missing = CrashSettings::FromResourceText(std::nullopt);
    EXPECT_FALSE(missing.UsedResource());
    EXPECT_EQ(missing.All(), DefaultCrashSettings());

    // The first line's string is never closed, so the valid AutoClose = 5 after it must not be
    // taken over either.
    const CrashSettings damaged = CrashSettings::FromResourceText("ExceptMsg = \"kaputt\nAutoClose = 5\n");
    EXPECT_FALSE(damaged.UsedResource());
    EXPECT_EQ(damaged.All(), DefaultCrashSettings());

    // Wherever these 900 bytes end, the expected text is the same: the key is read, missing, or
    // the record is refused, and shipped and default values are equal.
    const std::string truncated = ReadShippedRecord().substr(0, 900);
    const CrashSettings cut = CrashSettings::FromResourceText(truncated);
    EXPECT_EQ(cut.Text(u"CloseBtnTxt"), u"Anwendung schließen") << "keys missing from a record keep defaults";

    const CrashSettings partial = CrashSettings::FromResourceText("AutoClose = 30\n");
    EXPECT_TRUE(partial.UsedResource());
    EXPECT_EQ(partial.Number(u"AutoClose"), 30);
    EXPECT_EQ(partial.Text(u"ExceptMsg"), u"Ein Fehler ist in der Anwendung aufgetreten");
}

TEST(CrashSettings, ExpandsPlaceholders) {
    EXPECT_EQ(ExpandPlaceholder(u"Die Datei \"%modname%\" scheint defekt zu sein.", u"modname", u"Sigilbox.exe"),
              u"Die Datei \"Sigilbox.exe\" scheint defekt zu sein.");
    // Two placeholders side by side: the closing % of the first must not be taken as the opening
    // one of the second.
    EXPECT_EQ(ExpandPlaceholder(u"%appname%%appname%", u"appname", u"a"), u"aa");
    // A placeholder of another name stays in the text unchanged.
    EXPECT_EQ(ExpandPlaceholder(u"%other%", u"appname", u"a"), u"%other%");
}

} // namespace
} // namespace sigilbox::crash
