// Linked in place of one function of the crash reporter (-Wl,--wrap, tests/win/crash/CMakeLists.txt), which here
// dereferences null on one of the crash reporter's own threads while it handles a C++ exception.
//  - TakeScreenshot (FAULT_ON_GUARD): the guard thread calls it before it builds the report.
//    Expected: no dialog; a short report of the C++ exception and one of the guard thread's own fault, each naming
//    the function that faulted, appended to bugreport.txt; exit code 1.
//  - TakeScreenshot after a second (FAULT_ON_GUARD_LATER), with two threads faulting at once: the second fault
//    waits for its turn when the guard thread faults. Expected: short reports of both faults and of the guard's own.
//  - RunErrorDialog (FAULT_ON_DIALOG): the dialog's thread calls it; here it waits until the report is stored.
//    Expected: the full report of the C++ exception and a short report of the dialog thread's fault in
//    bugreport.txt; exit code 1.
#include <windows.h>

#include <string>

#include "crash/catch/ErrorDialog_win.h"

namespace faults {
namespace {

int* volatile nowhereInTheReporter = nullptr;

[[gnu::noinline]] void FaultInTheReporter() {
    *nowhereInTheReporter = 3;
}

} // namespace
} // namespace faults

#if defined(FAULT_ON_GUARD) || defined(FAULT_ON_GUARD_LATER)
extern "C" bool
__wrap__ZN8sigilbox5crash14TakeScreenshotERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE(const std::wstring&) {
#ifdef FAULT_ON_GUARD_LATER
    Sleep(1000);
#endif
    faults::FaultInTheReporter();
    return false;
}
#endif

#ifdef FAULT_ON_DIALOG
extern "C" sigilbox::crash::DialogEnd
__wrap__ZN8sigilbox5crash14RunErrorDialogERKNS0_15ErrorDialogArgsE(const sigilbox::crash::ErrorDialogArgs& args) {
    WaitForSingleObject(args.reportComplete, 20000);
    faults::FaultInTheReporter();
    return sigilbox::crash::DialogEnd::NoDialog;
}
#endif
