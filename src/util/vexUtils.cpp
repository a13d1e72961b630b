// Portable half of vexUtils: random range and the Windows version tests on given version data.
#include "util/vexUtils.h"

#include "util/ExeVersion.h"

#include <cstdint>
#include <stdexcept>

namespace sigilbox {

namespace {
constexpr std::uint32_t kFirstWindows2000Major = 5;
} // namespace

std::int32_t RandomRange(RandomSource& source, std::int32_t lo, std::int32_t hi) {
    // The width is computed in 64 bits: hi - lo + 1 overflows 32 bits for wide ranges.
    const std::int64_t width = std::int64_t{hi} - std::int64_t{lo} + 1;
    if (width < 1 || width > std::int64_t{UINT32_MAX}) {
        throw std::invalid_argument("RandomRange: invalid range");
    }
    const std::uint32_t offset = source.Below(static_cast<std::uint32_t>(width));
    return static_cast<std::int32_t>(std::int64_t{lo} + offset);
}

std::int32_t RandomRange(std::int32_t lo, std::int32_t hi) {
    return RandomRange(ProcessRandom(), lo, hi);
}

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
