// Linked into fault programs whose tests wait out the crash reporter's bounds (tests/win/crash/CMakeLists.txt):
//  - in place of CrashWaitBounds (-Wl,--wrap): bounds of a second or two, so a test waits seconds, not minutes. The
//    dialog's own bound stays as shipped unless TEST_DIALOG_MS says otherwise: a busy test machine may need
//    seconds to show it.
//  - HANG_IN_REPORT: in place of RunningProcesses, a step of building the report after its header, call stacks and
//    modules: it never returns, like a step stuck on a lock the faulting thread held.
//  - THROW_IN_REPORT: in place of RunningProcesses, a step of building the report that throws.
//  - HANG_BEFORE_DIALOG: in place of TakeScreenshot, which comes before the dialog: it never returns.
#include <windows.h>

#include <cwchar>
#include <stdexcept>

#include "crash/reserve/WaitBounds.h"

using sigilbox::crash::WaitBounds;

extern "C" WaitBounds __real__ZN8sigilbox5crash15CrashWaitBoundsEv();

extern "C" WaitBounds __wrap__ZN8sigilbox5crash15CrashWaitBoundsEv() {
    WaitBounds bounds = __real__ZN8sigilbox5crash15CrashWaitBoundsEv();
    bounds.reportMs = 1500;
    bounds.sendEndMs = 1500;
    bounds.sendMs = 4000;
    bounds.rescueMs = 1500;
    bounds.describeMs = 500;
    bounds.dialogSilentMs = 3000;
#ifdef TEST_DIALOG_MS
    bounds.dialogMs = TEST_DIALOG_MS;
#endif
    return bounds;
}

namespace {
[[noreturn, maybe_unused]] void HangForever() {
    for (;;) {
        Sleep(INFINITE);
    }
}
} // namespace

#ifdef HANG_IN_REPORT
// Tells the test that the report got this far (the event named after this process), so it answers the dialog only
// once there is a header, call stacks and modules to keep; the handle stays open while the step hangs.
extern "C" void __wrap__ZN8sigilbox5crash16RunningProcessesEv() {
    wchar_t name[64];
    swprintf(name, 64, L"Local\\SigilboxReportHangs-%lu", GetCurrentProcessId());
    CreateEventW(nullptr, TRUE, TRUE, name);
    HangForever();
}
#endif

#ifdef THROW_IN_REPORT
// A step of building the report that fails (std::runtime_error, as from an allocation's or a system call's failure).
extern "C" void __wrap__ZN8sigilbox5crash16RunningProcessesEv() {
    throw std::runtime_error("the processes could not be listed");
}
#endif

#ifdef HANG_BEFORE_DIALOG
extern "C" void HANG_BEFORE_DIALOG() {
    HangForever();
}
#endif
