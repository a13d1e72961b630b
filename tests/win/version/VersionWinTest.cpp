// The version label's Windows API path against the portable readers, on synthetic files and on Sigilbox.exe itself,
// and what only the Windows path does: share modes, the user's date format, the running executable.
#include <windows.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../unit/version/TempDir.h"
#include "../../unit/version/VersionCases.h"
#include "util/ExeVersion.h"
#include "util/ExeVersion_win.h"
#include "util/vexUtils.h"

namespace sigilbox {
namespace {

using test::Bytes;
using test::TempDir;

// Checks the Windows readers of link time, version text and dates against the portable ones and
// against expected values from shared case tables. Most tests write small executables into a
// temporary directory and read them back; the others use the running test program or the
// executable named on the command line. main must install the Windows services and fill
// g_sigilboxExe before the tests run, because they go through both. An output text preset to
// "unchanged" shows whether a failing read left it alone.
std::u16string g_sigilboxExe; // from the command line

// Copies unit by unit. wchar_t has 16 bits on Windows, so surrogate pairs come through intact.
std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

// Wine's ntdll exports wine_get_version and the one in Windows does not. GetModuleHandleW takes no
// reference, so there is nothing to release.
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The label's date of a link time, in the user's short date format.
std::u16string UserDateOfLinkTime(std::uint32_t linkTime) {
    return FormatDatePattern(CalendarDayOf(LinkTimeToBuildDate(linkTime)), UserShortDatePattern());
}

TEST(VersionWin, LinkTimeCasesAgreeWithThePortableReader) {
    TempDir dir;
    int index = 0;
    for (const test::LinkCase& c : test::kLinkCases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = dir.Write("link" + std::to_string(index++) + ".exe", c.build());
        // Both readers are held against the table, not just against each other, so a mistake they
        // share would still show.
        EXPECT_EQ(WindowsExeLinkTimestamp(path), c.expected);
        EXPECT_EQ(PortableExeLinkTimestamp(path), c.expected);
    }
}

TEST(VersionWin, DosDateTimeToFileTimeAgreesWithThePortableConversion) {
    TempDir dir;
    int index = 0;
    for (const test::DosCase& c : test::kDosCases) {
        SCOPED_TRACE(c.name);
        // The DOS date goes into the high word and the time into the low word.
        const std::uint32_t dosStamp = std::uint32_t{c.date} << 16 | c.time;
        const std::u16string path =
            dir.Write("dos" + std::to_string(index++) + ".exe", test::BuildPe(test::FixedStampExe(dosStamp)));
        // A case without a value is a date that cannot be converted; both readers must then give
        // test::kFixed.
        const std::uint32_t expected =
            c.secondsSince1970 ? static_cast<std::uint32_t>(*c.secondsSince1970) : test::kFixed;
        EXPECT_EQ(PortableExeLinkTimestamp(path), expected);
        // Unpacks years since 1980 from bits 9 to 15, the month from bits 5 to 8 and the day from
        // bits 0 to 4. 0x3D1D gives 30, 8 and 29: 29 August 2010.
        const CalendarDate date{1980 + (c.date >> 9), (c.date >> 5) & 0x0F, c.date & 0x1F};
        // Only the Windows expectation is skipped; the portable reader has already been checked
        // for this case.
        if (RunningUnderWine() && date.month == 2 && date.day == 29 && !IsLeapYear(date.year)) {
            continue; // Wine 8's DosDateTimeToFileTime takes 29 February in every year; Windows refuses it
        }
        EXPECT_EQ(WindowsExeLinkTimestamp(path), expected);
    }
}

TEST(VersionWin, VersionCasesAgreeWithThePortableReader) {
    TempDir dir;
    int index = 0;
    for (const test::FileCase& c : test::kFileCases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = dir.Write("ver" + std::to_string(index++) + ".exe", c.build());
        // A preset text tells "left untouched" from "cleared", which an empty string could not.
        std::u16string windowsText = u"unchanged";
        std::u16string portableText = u"unchanged";
        const std::u16string expectedText = c.expected ? FormatFileVersion(*c.expected) : u"unchanged";
        EXPECT_EQ(PortableFileVersionString(path, portableText), c.expected.has_value());
        EXPECT_EQ(portableText, expectedText);
        // Some files are readable by the portable reader alone; for those the Windows result is
        // left open.
        if (c.apiReadable) {
            EXPECT_EQ(WindowsFileVersionString(path, windowsText), c.expected.has_value());
            EXPECT_EQ(windowsText, expectedText);
        }
    }
}

TEST(VersionWin, SigilboxExeReadsTheSameOnBothPaths) {
    ASSERT_FALSE(g_sigilboxExe.empty()) << "pass the path of Sigilbox.exe";
    std::u16string windowsText;
    std::u16string portableText;
    ASSERT_TRUE(GetFileVersionString(g_sigilboxExe, windowsText));
    ASSERT_TRUE(PortableFileVersionString(g_sigilboxExe, portableText));
    EXPECT_EQ(windowsText, u"1.1.0.21");
    EXPECT_EQ(portableText, u"1.1.0.21");

    const std::uint32_t linkTime = GetExeLinkTimestamp(g_sigilboxExe);
    EXPECT_EQ(PortableExeLinkTimestamp(g_sigilboxExe), linkTime);
    std::u16string label;
    GetVersionWithDate(g_sigilboxExe, label);
    // The expected date is built from the link time just read and the user's own date pattern, so
    // the test holds in any locale and after every new link.
    EXPECT_EQ(u"Version:" + label, u"Version:1.1.0.21 [" + UserDateOfLinkTime(linkTime) + u"]");
}

// GNU ld writes the real link time unless told otherwise (--no-insert-timestamp, SOURCE_DATE_EPOCH): the label's
// date is only right while the stamp and the file's own write time agree.
TEST(VersionWin, ExecutablesCarryTheirRealLinkTime) {
    // Without a command line argument the first path is empty, and the ASSERT on its attributes
    // ends the test.
    for (const std::u16string& path : {g_sigilboxExe, WindowsRunningExecutablePath()}) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data));
        // A FILETIME counts 100 ns steps since 1601 in two 32-bit halves. The high half is widened
        // before the shift, or its bits would be lost.
        const std::uint64_t written =
            (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime);
        const double writtenSeconds = static_cast<double>(written - kIntervalsFrom1601To1970) / kIntervalsPerSecond;
        const std::uint32_t linkTime = GetExeLinkTimestamp(path);
        EXPECT_NE(linkTime, test::kFixed);
        // The write time may be later than the link, for instance when a tool rewrites the
        // finished file, so an hour of difference is allowed.
        EXPECT_LT(std::fabs(writtenSeconds - linkTime), 3600.0);
    }
}

TEST(VersionWin, EmptyNameMeansTheRunningExecutable) {
    const std::u16string self = WindowsRunningExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(WindowsIsExistingFile(self));
    EXPECT_EQ(GetExeBuildDate(u""), LinkTimeToBuildDate(GetExeLinkTimestamp(self)));
    std::u16string appText;
    std::u16string selfText;
    GetAppVersionWithDate(appText);
    GetVersionWithDate(self, selfText);
    EXPECT_EQ(appText, selfText);
    // With no version text the label starts directly with the space and bracket of the date.
    EXPECT_EQ(appText.substr(0, 2), u" ["); // the test program has no version resource
}

TEST(VersionWin, FileHeldOpenForWritingReadsAsLinkTimeZero) {
    TempDir dir;
    const std::u16string path = dir.Write("busy.exe", test::BuildPe(test::ExeWithResources(test::kStamp2010, 0)));
    ASSERT_EQ(GetExeLinkTimestamp(path), test::kStamp2010);
    // This handle shares reading and writing, so it does not itself keep readers out. The open
    // fails because the reader does not share writing while a writer exists.
    HANDLE writer = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetExeLinkTimestamp(path), 0u);
    // Day 25569 counted from 30 December 1899 is 1 January 1970, the date of link time 0. An
    // unreadable file thus gets a date and raises no exception, unlike a missing one.
    EXPECT_EQ(GetExeBuildDate(path), 25569.0);
    std::u16string text;
    GetVersionWithDate(path, text);
    EXPECT_EQ(text, u" [" + UserDateOfLinkTime(0) + u"]");
    CloseHandle(writer);
    // Once the writer is gone the real stamp is back, so the zero was not remembered.
    EXPECT_EQ(GetExeLinkTimestamp(path), test::kStamp2010);
}

TEST(VersionWin, MissingFileAndDirectoryRaiseWithThePath) {
    TempDir dir;
    // The letter outside ASCII checks that the message carries the path as UTF-8. The second path
    // exists but is a directory, which must count as not found too.
    const std::u16string missing = dir.Path() + u"\\fehlt-\u00E4.exe";
    for (const std::u16string& path : {missing, dir.Path()}) {
        const std::string expected = "File " + Utf16ToUtf8(path) + " not found.";
        try {
            GetExeBuildDate(path);
            ADD_FAILURE() << "no exception from GetExeBuildDate";
        } catch (const EExeFileNotFoundException& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        std::u16string text = u"unchanged";
        EXPECT_THROW(GetVersionWithDate(path, text), EExeFileNotFoundException);
        EXPECT_EQ(text, u"unchanged");
    }
}

TEST(VersionWin, UserShortDateFormat) {
    // wine-run.sh starts the tests with the German locale: day, month, year with dots (Windows: dd.MM.yyyy; Wine 8
    // takes its German data from CLDR: d.M.yyyy).
    const std::u16string workedExample = FormatDatePattern(CalendarDate{2010, 8, 29}, UserShortDatePattern());
    EXPECT_TRUE(workedExample == u"29.08.2010" || workedExample == u"29.8.2010") << Utf16ToUtf8(workedExample);
    // The first and last days are the limits of an unsigned 32-bit link time: 0 falls on 1 January
    // 1970, 4294967295 on 7 February 2106.
    for (const CalendarDate& day : {CalendarDate{1970, 1, 1}, CalendarDate{2010, 8, 29}, CalendarDate{2106, 2, 7}}) {
        EXPECT_EQ(WindowsFormatShortDate(day), FormatDatePattern(day, UserShortDatePattern()));
        // The last pattern tests quoting: text in quotes is literal and a doubled quote inside it
        // stands for one, so 29 August 2010 becomes 29. 08 'y.
        for (const std::u16string pattern : {u"dd.MM.yyyy", u"d.M.yy", u"yyyy-MM-dd", u"dd'. 'MM' ''y'"}) {
            EXPECT_EQ(WindowsFormatDate(day, pattern), FormatDatePattern(day, pattern)) << Utf16ToUtf8(pattern);
        }
    }
    // A fixed result, so that the two formatters cannot pass by being wrong in the same way.
    EXPECT_EQ(WindowsFormatDate(CalendarDate{2010, 8, 29}, u"dd.MM.yyyy"), u"29.08.2010");
}

} // namespace
} // namespace sigilbox

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sigilbox::InstallExeVersionServices(sigilbox::WindowsExeVersionServices()); // as start-up does
    // InitGoogleTest has removed its own options from argv, so the first argument left is the
    // path.
    if (argc > 1) {
        std::string path = argv[1];
        // ctest passes the build tree's Unix path; Wine's drive Z: is the Unix root.
        if (!path.empty() && path.front() == '/') {
            path = "Z:" + path;
        }
        // Each byte becomes one UTF-16 unit, so the path has to be plain ASCII.
        sigilbox::g_sigilboxExe.assign(path.begin(), path.end());
    }
    return RUN_ALL_TESTS();
}
