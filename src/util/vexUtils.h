// Small system helpers: Windows version tests, hand cursor; version and build date of an executable.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "util/Random.h"

namespace sigilbox {

// The two fields of OSVERSIONINFOW the version tests look at.
struct WindowsVersionData {
    std::uint32_t platformId = 0;
    std::uint32_t majorVersion = 0;
};
inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;

bool IsWinNT(const WindowsVersionData& version);
bool IsWin2000OrLater(const WindowsVersionData& version);
// The running system's data, read once at start (Windows build only).
bool IsWinNT();
bool IsWin2000OrLater();
// Installs the system hand cursor as the toolkit's hand-pointer cursor on Windows 2000 and later, through the
// installer set below (Windows build only).
void FixHandCursor();
// Runs once, before the program body: arranges the seeding of the process-wide generator at its first draw (from
// the secure source, before any number is drawn), the Windows version services, then FixHandCursor (Windows build
// only).
void InitializeVexUtils();

#ifdef _WIN32
// The running system's version data, read once through GetVersionExW. Under a manifest newer systems report 6.2,
// which still answers both tests correctly.
const WindowsVersionData& RunningWindowsVersion();
// What FixHandCursor runs: the cursor table belongs to the toolkit, which stands above util, so the program installs
// the toolkit's installer at start-up, before InitializeVexUtils.
using HandCursorInstaller = void (*)(const WindowsVersionData& version);
void SetHandCursorInstaller(HandCursorInstaller install);
#endif

class EExeFileNotFoundException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Version and build date of an executable file. File names are UTF-16 text.
std::uint32_t GetExeLinkTimestamp(const std::u16string& fileName);
double GetExeBuildDate(const std::u16string& fileName);
bool GetFileVersionString(const std::u16string& fileName, std::u16string& text);
void GetVersionWithDate(const std::u16string& fileName, std::u16string& text);
void GetAppVersionWithDate(std::u16string& text);

} // namespace sigilbox
