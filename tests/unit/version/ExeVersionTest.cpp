// The version label text on the portable services: build date, calendar day, date pattern, the worked example of a
// German system end to end through files on disk, and the missing-file exception.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "PeBuilder.h"
#include "TempDir.h"
#include "util/ExeVersion.h"
#include "util/vexUtils.h"

namespace sigilbox {
namespace {

using test::Bytes;
using test::TempDir;

std::u16string g_runningExe; // what the test services report as the running executable

// The first entry reads g_runningExe when it is called, not when the services are built. The date
// entry uses a fixed pattern, so the expected text does not depend on the machine's regional
// settings.
ExeVersionServices PortableServicesWithGermanDates() {
    return ExeVersionServices{[] { return g_runningExe; }, PortableIsExistingFile, PortableExeLinkTimestamp,
                              PortableFileVersionString,
                              [](const CalendarDate& day) { return FormatDatePattern(day, kDefaultShortDatePattern); }};
}

// The version halves 0x00010001 and 0x15 are read as 16-bit parts 1, 1, 0 and 21, hence the text
// 1.1.0.21.
Bytes WorkedExampleExe(std::uint32_t linkStamp, std::uint32_t directoryStamp) {
    return test::BuildPe(test::ExeWithResources(linkStamp, directoryStamp, test::BuildVersionInfo(0x00010001, 0x15)));
}

TEST(ExeVersion, BuildDateIsDaysSince1899WithTimeAsFraction) {
    EXPECT_EQ(LinkTimeToBuildDate(0), 25569.0);
    // 1283090988 seconds are 14850 days and 50988 seconds. 25569 + 14850 gives 40419, and 50988 /
    // 86400 gives the fraction 0.59013888889.
    EXPECT_NEAR(LinkTimeToBuildDate(1283090988), 40419.59013888889, 1e-9);
    // The highest stamp must count as unsigned; read as -1 it would land just before 1970.
    EXPECT_NEAR(LinkTimeToBuildDate(0xFFFFFFFF), 25569.0 + 4294967295.0 / 86400.0, 1e-9);
}

TEST(ExeVersion, CalendarDayIsTheUtcDayOfTheStamp) {
    struct DayCase {
        std::uint32_t linkTime;
        CalendarDate day;
    };
    const DayCase cases[] = {
        {0, {1970, 1, 1}},           {1283090988, {2010, 8, 29}},
        {1283124600, {2010, 8, 29}}, // 23:30 UTC stays on its day whatever the local time zone
        {1283126399, {2010, 8, 29}}, // 23:59:59
        {1283126400, {2010, 8, 30}}, {708992537, {1992, 6, 19}}, // the fixed stamp
        {0xFFFFFFFF, {2106, 2, 7}},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(c.linkTime);
        // Goes through the floating-point date on purpose: one second before midnight must not be
        // rounded up to the next day.
        EXPECT_EQ(CalendarDayOf(LinkTimeToBuildDate(c.linkTime)), c.day);
    }
}

TEST(ExeVersion, DatePatterns) {
    const CalendarDate day{2010, 8, 9};
    EXPECT_EQ(FormatDatePattern(day, u"dd.MM.yyyy"), u"09.08.2010");
    EXPECT_EQ(FormatDatePattern(day, u"d.M.yy"), u"9.8.10");
    EXPECT_EQ(FormatDatePattern(day, u"M/d/yyyy"), u"8/9/2010");
    EXPECT_EQ(FormatDatePattern(day, u"yyyy-MM-dd"), u"2010-08-09");
    // Letters inside quotes are copied, so the d in "de" is not taken for a day, and a doubled
    // quote within them yields one apostrophe.
    EXPECT_EQ(FormatDatePattern(day, u"dd'. de 'MM' o''clock'"), u"09. de 08 o'clock");
    EXPECT_EQ(FormatDatePattern(CalendarDate{2005, 12, 31}, u"y"), u"5");
}

TEST(ExeVersion, WorkedExampleOnDisk) {
    TempDir dir;
    g_runningExe = dir.Write("Sigilbox.exe", WorkedExampleExe(0x4C7A6A2C, 0));
    // The link stamp here is 708992537, the fixed stamp from the table above, so the date has to
    // come from the directory stamp. Its DOS fields read 2010-08-29 16:09:48, which is 1283098188
    // as UTC.
    const std::u16string viaDirectory = dir.Write("fixed.exe", WorkedExampleExe(0x2A425E19, 0x3D1D8138));
    const ExeVersionServices services = PortableServicesWithGermanDates();

    EXPECT_EQ(PortableExeLinkTimestamp(g_runningExe), 1283090988u);
    EXPECT_EQ(PortableExeLinkTimestamp(viaDirectory), 1283098188u);
    EXPECT_NEAR(ExeBuildDate(u"", services), 40419.59013888889, 1e-9);

    // Old content shows that the call replaces the text instead of appending to it.
    std::u16string text = u"old";
    ExeVersionWithDate(g_runningExe, text, services);
    EXPECT_EQ(u"Version:" + text, u"Version:1.1.0.21 [29.08.2010]");
    ExeVersionWithDate(viaDirectory, text, services);
    EXPECT_EQ(text, u"1.1.0.21 [29.08.2010]");
}

TEST(ExeVersion, FileWithoutVersionInformation) {
    TempDir dir;
    const std::u16string plain = dir.Write("plain.exe", test::BuildPe(test::ExeWithResources(0, 0)));
    const ExeVersionServices services = PortableServicesWithGermanDates();

    std::u16string version = u"unchanged";
    // Failure is told by the return value, and the output argument must keep its former content.
    EXPECT_FALSE(PortableFileVersionString(plain, version));
    EXPECT_EQ(version, u"unchanged");

    std::u16string text;
    ExeVersionWithDate(plain, text, services);
    EXPECT_EQ(text, u" [01.01.1970]"); // no version text, the link time 0 as 1970-01-01
}

TEST(ExeVersion, MissingFileAndDirectoryRaiseWithThePath) {
    TempDir dir;
    const ExeVersionServices services = PortableServicesWithGermanDates();
    const std::u16string missing = dir.Path() + u"/fehlt-\u00E4.exe";
    // A directory exists on disk but is no file, so it must raise the same exception as a missing
    // path.
    for (const std::u16string& path : {missing, dir.Path()}) {
        try {
            std::u16string text = u"unchanged";
            ExeVersionWithDate(path, text, services);
            ADD_FAILURE() << "no exception";
        } catch (const EExeFileNotFoundException& e) {
            // The umlaut in the missing file's name makes this a check of the UTF-8 conversion as
            // well.
            EXPECT_EQ(std::string(e.what()), "File " + Utf16ToUtf8(path) + " not found.");
        }
    }
    EXPECT_EQ(FileNotFoundMessage(u"C:\\x\\\u00E4\u20AC.exe"), "File C:\\x\\\xC3\xA4\xE2\x82\xAC.exe not found.");
    // The surrogate pair becomes one four-byte sequence, while the lone surrogate after it turns
    // into the replacement character EF BF BD.
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600\xD800"), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

} // namespace
} // namespace sigilbox
