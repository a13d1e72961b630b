/*
 * Checks the naming rules that decide which files the crash reporter may create and delete. The
 * executable's name gives the work folder, a process id in front of a work file's name tells whose
 * it is, and process and thread id in a temporary report's name tell who was saving it. Names are
 * built by one function and recognised by another, so the tests feed the built names back in.
 * Recognition is exact, because a name wrongly taken for ours could cost a user a file.
 */
#include "crash/files/CrashFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

namespace sigilbox::crash {
namespace {

// For trace messages only: each UTF-16 unit is cut down to a char, so a non-ASCII name such as the
// one with the full-width digit shows up garbled.
std::string Ascii(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

TEST(CrashFiles, WorkFolderIsTheExecutablesNameWhenThatIsAPlainFileName) {
    // An empty folder means that the name must be refused.
    struct Case {
        std::u16string_view exe;
        std::optional<std::u16string_view> folder;
    };
    // Only the last extension is dropped before the rest is judged: "sigil.box.exe" leaves
    // "sigil.box", but "..exe" leaves ".", "...exe" leaves ".." and ".exe" leaves nothing.
    // "Sigilbox..exe" leaves a trailing dot, which Windows strips from file names, as it does a
    // trailing blank. "com9.x.exe" leaves "com9.x", still a device because the part before the
    // first dot counts.
    const Case cases[] = {
        {u"Sigilbox.exe", u"Sigilbox"},
        {u"sigil.box.exe", u"sigil.box"},
        {u"Sigilbox", u"Sigilbox"},
        {u".hidden.exe", u".hidden"},
        // Names that would reach the temporary folder itself, its parent, a device or another place.
        {u"..exe", std::nullopt},
        {u"...exe", std::nullopt},
        {u".exe", std::nullopt},
        {u"", std::nullopt},
        {u"Sigilbox .exe", std::nullopt},
        {u"Sigilbox..exe", std::nullopt},
        {u"CON.exe", std::nullopt},
        {u"nul.exe", std::nullopt},
        {u"lpt1.exe", std::nullopt},
        {u"com9.x.exe", std::nullopt},
        {u"a:b.exe", std::nullopt},
        {u"a\x01.exe", std::nullopt},
        {u"a?.exe", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.exe));
        const std::optional<std::u16string> folder = WorkFolderName(c.exe);
        // ASSERT rather than EXPECT, because the comparison below reads both optionals.
        ASSERT_EQ(folder.has_value(), c.folder.has_value());
        if (folder) {
            EXPECT_EQ(*folder, *c.folder);
        }
    }
    EXPECT_TRUE(IsPlainFileName(u"COM10")) << "only COM1 to COM9 are devices";
    EXPECT_TRUE(IsPlainFileName(u"CONSOLE.txt"));
}

TEST(CrashFiles, EmptyingDeletesOnlyOurOwnNamesAndKeepsThoseStillNeeded) {
    // The running processes as the tests see them. The second id is the largest that fits in 32
    // bits. Our own id, 7, is left out on purpose, so that its files are kept or deleted by the
    // ownSendRunning flag alone.
    const std::set<unsigned long> running = {100, 4294967295ul};
    const auto isRunning = [&](unsigned long id) { return running.count(id) != 0; };
    struct Case {
        std::u16string_view file;
        bool ownSendRunning;
        bool deleted;
    };
    // A file may go only if its name is an id without leading zeros, a dash and exactly a name the
    // reporter writes, and if that id is neither running nor our own during a send. So
    // "200-screenshot.png" goes, "100-screenshot.png" stays because 100 is running, and
    // "2024-Steuererklaerung.pdf" stays although no process 2024 runs.
    const Case cases[] = {
        {u"100-screenshot.png", false, false}, // another copy of the program is still running
        {u"4294967295-screenshot.png", false, false},
        {u"200-screenshot.png", false, true}, // its process has ended
        {u"7-screenshot.png", false, true},   // ours, nothing of ours is being sent
        {u"7-screenshot.png", true, false},   // ours, a send of ours may still read it
        // Not written by the reporter: the folder may belong to another program ("Low.exe" works in %TEMP%\Low).
        {u"screenshot.png", false, false},
        {u"old.txt", false, false},
        {u"-1.png", false, false},
        {u"12a-x.png", false, false},
        {u"99999999999-x.png", false, false},   // no process id can be this large
        {u"0200-screenshot.png", false, false}, // the reporter writes no leading zero
        {u"+200-screenshot.png", false, false},
        {u"200-", false, false}, // no name after the id
        {u"200", false, false},
        // An id and a dash, but a name the reporter never writes: other programs' files.
        {u"2024-Steuererklaerung.pdf", false, false},
        {u"1-readme.txt", false, false},
        {u"7-Zip-Setup.exe", false, false},
        {u"7-readme.txt", true, false},
        {u"200-Screenshot.png", false, false},
        {u"200-screenshot.png.bak", false, false},
        {u"200-screenshot.png ", false, false},
        {u"200-old-screenshot.png", false, false},
        {u"200--screenshot.png", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.file) + (c.ownSendRunning ? " while sending" : ""));
        EXPECT_EQ(MayDeleteWorkFile(c.file, {7, c.ownSendRunning, isRunning}), c.deleted);
    }
    // Ties the writing side to the deleting side: a work file name added to the list but not
    // recognised here would never be cleaned up.
    for (const std::u16string_view name : kOwnWorkFiles) {
        SCOPED_TRACE(Ascii(name));
        EXPECT_TRUE(MayDeleteWorkFile(OwnWorkFileName(200, name), {7, false, isRunning})) << "each name written is ours";
    }
    EXPECT_EQ(OwnWorkFileName(7, kScreenshotWorkFile), u"7-screenshot.png");
    EXPECT_EQ(OwnWorkFileName(4294967295ul, u"x"), u"4294967295-x");
}

// Only the exact names a saver of bugreport.txt writes name an owner; everything else beside the file is not ours
// to delete.
TEST(CrashFiles, TemporaryReportFilesNameTheirSaverOnlyInTheExactForm) {
    struct Case {
        std::u16string_view name;
        std::optional<ReportTempOwner> owner;
    };
    // The accepted form is the report's name, a dot, two decimal numbers joined by one dash, and
    // ".tmp", in exactly this case. 4294967295 is the largest number allowed and 4294967296 is
    // refused; the limit must be 32 bits even where unsigned long is wider and could hold it.
    const Case cases[] = {
        {u"bugreport.txt.1234-5678.tmp", ReportTempOwner{1234, 5678}},
        {u"bugreport.txt.0-0.tmp", ReportTempOwner{0, 0}},
        {u"bugreport.txt.4294967295-4294967295.tmp", ReportTempOwner{4294967295ul, 4294967295ul}},
        // Extra or missing dots and dashes.
        {u"bugreport.txt..1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.1234-5678..tmp", std::nullopt},
        {u"bugreport.txt.1234.5678.tmp", std::nullopt},
        {u"bugreport.txt.1234-5678-9.tmp", std::nullopt},
        {u"bugreport.txt.12345678.tmp", std::nullopt},
        {u"bugreport.txt1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.1234-5678tmp", std::nullopt},
        {u"bugreport.txt.1234-5678.tmp.bak", std::nullopt},
        {u"bugreport.txt.1234-5678.tmp.tmp", std::nullopt},
        {u"bugreport.txt.x.1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.tmp", std::nullopt},
        {u"bugreport.txt.", std::nullopt},
        {u"bugreport.txt", std::nullopt},
        // Signs, blanks, empty numbers, leading zeros, other digits.
        {u"bugreport.txt.+1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.-1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.1234--5678.tmp", std::nullopt},
        {u"bugreport.txt.1234-+5678.tmp", std::nullopt},
        {u"bugreport.txt. 1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.-5678.tmp", std::nullopt},
        {u"bugreport.txt.1234-.tmp", std::nullopt},
        {u"bugreport.txt.-.tmp", std::nullopt},
        {u"bugreport.txt.01234-5678.tmp", std::nullopt},
        {u"bugreport.txt.1234-05678.tmp", std::nullopt},
        {u"bugreport.txt.0x4D2-5678.tmp", std::nullopt},
        {u"bugreport.txt.\uFF11-5678.tmp", std::nullopt}, // a full-width digit
        // Numbers beyond 32 bits, and very long ones.
        {u"bugreport.txt.4294967296-1.tmp", std::nullopt},
        {u"bugreport.txt.1-99999999999.tmp", std::nullopt},
        {u"bugreport.txt.123456789012345678901234567890-1.tmp", std::nullopt},
        // Another file's temporary files, and other spellings.
        {u"other.txt.1234-5678.tmp", std::nullopt},
        {u"xbugreport.txt.1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.bak.1234-5678.tmp", std::nullopt},
        {u"bugreport.1234-5678.tmp", std::nullopt},
        {u"BUGREPORT.TXT.1234-5678.tmp", std::nullopt},
        {u"bugreport.txt.1234-5678.TMP", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.name));
        const std::optional<ReportTempOwner> owner = ReportTempFileOwnerOf(c.name, u"bugreport.txt");
        ASSERT_EQ(owner.has_value(), c.owner.has_value());
        if (owner) {
            EXPECT_EQ(owner->processId, c.owner->processId);
            EXPECT_EQ(owner->threadId, c.owner->threadId);
        }
    }
    // With an empty report name, ".1-2.tmp" would fit the pattern perfectly, so this has to be
    // refused separately.
    EXPECT_FALSE(ReportTempFileOwnerOf(u".1-2.tmp", u"")) << "no report file, no temporary files";
}

// Builds names and reads them back, so a change to the format on one side alone fails here. The
// ids include zero and the 32-bit maximum.
TEST(CrashFiles, TemporaryReportFileNamesReadBackAsTheirSaver) {
    const std::pair<unsigned long, unsigned long> savers[] = {{1234, 5678}, {0, 7}, {4294967295ul, 1}};
    for (const auto& [processId, threadId] : savers) {
        const std::u16string name = ReportTempFileName(u"bugreport.txt", processId, threadId);
        SCOPED_TRACE(Ascii(name));
        const std::optional<ReportTempOwner> owner = ReportTempFileOwnerOf(name, u"bugreport.txt");
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->processId, processId);
        EXPECT_EQ(owner->threadId, threadId);
    }
    // The ids are appended to the whole path, so the temporary file lies in the same folder as the
    // report it belongs to.
    EXPECT_EQ(ReportTempFileName(u"C:\\Programme\\Sigilbox\\bugreport.txt", 12, 34),
              u"C:\\Programme\\Sigilbox\\bugreport.txt.12-34.tmp");
}

TEST(CrashFiles, ReportGoesBesideTheExecutableThenToTheUsersFolder) {
    // The order is the order of preference: the program's folder first, then a subfolder of the
    // user's.
    EXPECT_EQ(ReportFileCandidates(u"C:\\Programme\\Sigilbox", u"C:\\Users\\anna\\AppData\\Local", u"bugreport.txt"),
              (std::vector<std::u16string>{u"C:\\Programme\\Sigilbox\\bugreport.txt",
                                           u"C:\\Users\\anna\\AppData\\Local\\Tarnwick\\Sigilbox\\bugreport.txt"}));
    // A folder that already ends in a backslash, like a drive root, gets no second one.
    EXPECT_EQ(ReportFileCandidates(u"D:\\s", u"E:\\", u"r.txt"),
              (std::vector<std::u16string>{u"D:\\s\\r.txt", u"E:\\Tarnwick\\Sigilbox\\r.txt"}));
    // Without a user folder, just the place beside the executable is left, not a path starting at
    // the root.
    EXPECT_EQ(ReportFileCandidates(u"D:\\s", u"", u"r.txt"), (std::vector<std::u16string>{u"D:\\s\\r.txt"}));
    EXPECT_TRUE(ReportFileCandidates(u"D:\\s", u"E:\\", u"..\\r.txt").empty()) << "the file name is no path";
}

} // namespace
} // namespace sigilbox::crash
