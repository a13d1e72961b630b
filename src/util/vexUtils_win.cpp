// Windows half of vexUtils: the running system's version tests, the hand cursor and the unit's initialisation.
#include <windows.h>

#include "toolkit/Screen.h"
#include "util/Random.h"
#include "util/vexUtils.h"

namespace sigilbox {

namespace {

WindowsVersionData ReadWindowsVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    WindowsVersionData version;
    if (GetVersionExW(&info)) {
        version.platformId = info.dwPlatformId;
        version.majorVersion = info.dwMajorVersion;
    }
    return version;
}

} // namespace

const WindowsVersionData& RunningWindowsVersion() {
    static const WindowsVersionData version = ReadWindowsVersion();
    return version;
}

bool IsWinNT() {
    return IsWinNT(RunningWindowsVersion());
}

bool IsWin2000OrLater() {
    return IsWin2000OrLater(RunningWindowsVersion());
}

void FixHandCursor(const WindowsVersionData& version, TScreen& screen) {
    // IDC_HAND exists from Windows 2000 on; earlier systems keep the toolkit's own hand picture.
    if (!IsWin2000OrLater(version)) {
        return;
    }
    if (const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND); hand != nullptr) {
        screen.SetCursor(CursorKind::HandPoint, hand);
    }
}

void FixHandCursor() {
    FixHandCursor(RunningWindowsVersion(), Screen());
}

void InitializeVexUtils() {
    SeedRandom();
    FixHandCursor();
}

} // namespace sigilbox
