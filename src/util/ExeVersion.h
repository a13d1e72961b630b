// Version number and build date of an executable file, put together for the Info page's version label. The
// file-system and locale services come in a table: the Windows API in the Windows build, portable code natively,
// and either one (or a mix) in tests, so both paths can be compared on the same files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Utf.h"
#include "util/DosDateTime.h"

namespace sigilbox {

struct ExeVersionServices {
    // The full path of the running executable.
    std::u16string (*runningExecutablePath)();
    // True when `path` names an existing file; a directory does not count.
    bool (*isExistingFile)(const std::u16string& path);
    // GetExeLinkTimestamp: the link time in seconds since 1970, 0 on failure.
    std::uint32_t (*linkTimestamp)(const std::u16string& path);
    // GetFileVersionString: sets `text` to "major.minor.release.build" and returns true when the file has version
    // information; leaves it as it was and returns false otherwise.
    bool (*fileVersionString)(const std::u16string& path, std::u16string& text);
    // A calendar day in the user's short date format.
    std::u16string (*formatShortDate)(const CalendarDate& day);
};

// The services in use: the default ones below until start-up installs the platform's (the Windows API on Windows;
// the portable library stands below the Windows half and does not call it).
const ExeVersionServices& PlatformExeVersionServices();
// The services in force until others are installed: the portable ones in a native build; on Windows none (every
// function reports failure) until start-up installs the Windows ones.
const ExeVersionServices& DefaultExeVersionServices();
// Installs the services; `services` must live as long as the program.
void InstallExeVersionServices(const ExeVersionServices& services);

// The portable services on their own (file access through standard streams, the DOS conversion and version
// resource parser of this program).
std::uint32_t PortableExeLinkTimestamp(const std::u16string& path);
bool PortableFileVersionString(const std::u16string& path, std::u16string& text);
bool PortableIsExistingFile(const std::u16string& path);

// A link time in seconds since 1970 as an OLE Automation date: days since 1899-12-30 with the time as fraction.
double LinkTimeToBuildDate(std::uint32_t linkTime);
// The calendar day that contains an OLE Automation date (taken as UTC: no time-zone conversion).
CalendarDate CalendarDayOf(double buildDate);

// The short date pattern used where no locale is asked: German day.month.year.
inline constexpr std::u16string_view kDefaultShortDatePattern = u"dd.MM.yyyy";
// Formats a day with a Windows date pattern: d, dd, M, MM, y, yy, yyyy, 'quoted text' ('' for a quote); every
// other character stands for itself. Day and month names (ddd, MMM and longer) come out as two-digit numbers.
std::u16string FormatDatePattern(const CalendarDate& day, std::u16string_view pattern);

// "File %s not found." with the path in place of %s, in UTF-8.
std::string FileNotFoundMessage(const std::u16string& path);

// The operations behind GetExeBuildDate and GetVersionWithDate, on the given services.
double ExeBuildDate(const std::u16string& fileName, const ExeVersionServices& services);
void ExeVersionWithDate(const std::u16string& fileName, std::u16string& text, const ExeVersionServices& services);

} // namespace sigilbox
