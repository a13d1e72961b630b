// Portable half of vexUtils: the Windows version tests on given version data.
#include "util/vexUtils.h"

#include "util/ExeVersion.h"

#include <cstdint>
#include <stdexcept>

namespace sigilbox {

namespace {
constexpr std::uint32_t kFirstWindows2000Major = 5;
} // namespace

bool IsWinNT(const WindowsVersionData& version) {
    return version.platformId == kVerPlatformWin32Nt;
}

bool IsWin2000OrLater(const WindowsVersionData& version) {
    return IsWinNT(version) && version.majorVersion >= kFirstWindows2000Major;
}

// Version and build date on the platform's services: the Windows API in the Windows build (ExeVersion_win.cpp),
// the portable readers elsewhere.
std::uint32_t GetExeLinkTimestamp(const std::u16string& fileName) {
    return PlatformExeVersionServices().linkTimestamp(fileName);
}

double GetExeBuildDate(const std::u16string& fileName) {
    return ExeBuildDate(fileName, PlatformExeVersionServices());
}

bool GetFileVersionString(const std::u16string& fileName, std::u16string& text) {
    return PlatformExeVersionServices().fileVersionString(fileName, text);
}

void GetVersionWithDate(const std::u16string& fileName, std::u16string& text) {
    ExeVersionWithDate(fileName, text, PlatformExeVersionServices());
}

void GetAppVersionWithDate(std::u16string& text) {
    GetVersionWithDate(PlatformExeVersionServices().runningExecutablePath(), text);
}

} // namespace sigilbox
