// Windows half of vexUtils: the running system's version tests, the hand cursor and the unit's initialisation.
#include <windows.h>

#include "util/ExeVersion_win.h"
#include "util/Random.h"
#include "util/vexUtils.h"

namespace sigilbox {

namespace {

WindowsVersionData ReadWindowsVersion() {
    OSVERSIONINFOW info{};
    // GetVersionExW rejects the structure unless its size is filled in first.
    info.dwOSVersionInfoSize = sizeof(info);
    WindowsVersionData version;
    // If the call fails, platform and major version stay 0, so both version tests answer false.
    if (GetVersionExW(&info)) {
        version.platformId = info.dwPlatformId;
        version.majorVersion = info.dwMajorVersion;
    }
    return version;
}

// Returns a reference so the setter can write the slot; the local static is ready even during
// static initialisation elsewhere.
HandCursorInstaller& HandCursorInstallerSlot() {
    static HandCursorInstaller install = nullptr;
    return install;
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

void SetHandCursorInstaller(HandCursorInstaller install) {
    // Replaces any earlier installer; null makes FixHandCursor do nothing.
    HandCursorInstallerSlot() = install;
}

void FixHandCursor() {
    if (const HandCursorInstaller install = HandCursorInstallerSlot(); install != nullptr) {
        install(RunningWindowsVersion());
    }
}

void InitializeVexUtils() {
    SeedRandomAtFirstDraw();
    InstallExeVersionServices(WindowsExeVersionServices());
    // Runs the installer set by now; one set later needs its own FixHandCursor call.
    FixHandCursor();
}

} // namespace sigilbox
