// Where the crash reporter keeps its files, and which of them it may delete.
//
// The error-report file lives beside the executable; where that folder cannot be written (an installation under
// Program Files, with file virtualisation off for an asInvoker program) it goes to the user's own folder of the
// program. The work folder "<temp>\<executable name without extension>" holds the screenshots. Every file the
// reporter writes there carries its process id ("1234-screenshot.png"), so emptying the folder never takes a file
// that a second running copy still needs for its send, and one of the names in kOwnWorkFiles, so it takes nothing
// of anyone else's.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sigilbox::crash {

// The user's folder of the program, below %LOCALAPPDATA%.
inline constexpr std::u16string_view kPerUserFolder = u"Tarnwick\\Sigilbox";

// A name that stands for one file in a folder and nothing else: not empty, no path separators or drive, none of
// the characters Windows forbids, not only dots, no trailing dot or blank (Windows would drop them and open a
// different name), not a device name such as "CON" or "LPT1".
bool IsPlainFileName(std::u16string_view name);

// The work folder's name for the executable's file name: the name without its extension. Nothing when that is
// not a plain file name, e.g. ".." for an executable named "..exe".
std::optional<std::u16string> WorkFolderName(std::u16string_view exeFileName);

// Every name the reporter writes into the work folder after its process id: the screenshot of a report (written
// straight to its name, with no temporary file beside it).
inline constexpr std::u16string_view kScreenshotWorkFile = u"screenshot.png";
inline constexpr std::array<std::u16string_view, 1> kOwnWorkFiles = {kScreenshotWorkFile};

// "<processId>-<name>": a file of this process in the work folder; `name` is one of kOwnWorkFiles.
std::u16string OwnWorkFileName(unsigned long processId, std::u16string_view name);

struct WorkFileCheck {
    unsigned long ownProcessId = 0;
    bool ownSendRunning = false;                  // one of our sends may still read our files
    std::function<bool(unsigned long)> isRunning; // whether a process of that id is running now
};

// Whether emptying the work folder may delete the plain file `fileName`. Only names exactly as OwnWorkFileName
// writes them, with a name of kOwnWorkFiles, are ours: the folder is named after the executable and may be another
// program's (an exe named "Low.exe" works in %TEMP%\Low, and "7-Zip-Setup.exe" is no file of ours), so any other
// file stays. A file of another running process stays; our own files stay while a send of
// ours runs; files of ended processes go.
bool MayDeleteWorkFile(std::u16string_view fileName, const WorkFileCheck& check);

// "<reportFile>.<processId>-<threadId>.tmp": the temporary file that one saver of the error-report file writes
// first and then moves over it. `reportFile` is the report file's name or its whole path.
std::u16string ReportTempFileName(std::u16string_view reportFile, unsigned long processId, unsigned long threadId);

struct ReportTempOwner {
    unsigned long processId = 0;
    unsigned long threadId = 0;
};

// The saver that wrote `name`, when it is one of the temporary files of the error-report file named `reportFile`
// (both plain names, no folder). Only names exactly as ReportTempFileName writes them count: decimal numbers with
// no sign and no leading zero that fit 32 bits, nothing before or after. A saver that died between writing and
// moving leaves such a file behind.
std::optional<ReportTempOwner> ReportTempFileOwnerOf(std::u16string_view name, std::u16string_view reportFile);

// The places to try for the error-report file, best first: beside the executable, then the user's folder of the
// program below `localAppData` (left out when that is empty). Nothing when `fileName` is not a plain file name.
std::vector<std::u16string> ReportFileCandidates(std::u16string_view exeFolder, std::u16string_view localAppData,
                                                 std::u16string_view fileName);

} // namespace sigilbox::crash
