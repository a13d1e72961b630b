// Linked in place of the send assistant's "forget the contact" (-Wl,--wrap, tests/win/crash/CMakeLists.txt): the
// assistant calls it on the error dialog's thread when the contact page is left with "Einstellungen speichern"
// unticked, from inside its window's message handling. Here it dereferences null.
// Expected: the failure message of sending, the assistant gone, the error dialog still working ("Anwendung
// schließen": exit code 1).
// With FAULT_TWICE a second fault follows while that failure message is up. Expected: the process ends (exit code
// 1), as any fault on the dialog's thread did before, rather than recovering again and again.
#include <windows.h>

namespace faults {
namespace {

int* volatile nowhereToForget = nullptr;

[[gnu::noinline]] void FaultInSendAssistant() {
    *nowhereToForget = 5;
}

#ifdef FAULT_TWICE
// Called through a pointer: GCC sees that the fault function throws nothing and would drop the catch below.
void (*volatile faultAgain)() = FaultInSendAssistant;

// Catches what a recovered fault throws, so only the crash reporter's own limit can end the repetition.
void CALLBACK FaultAgain(HWND, UINT, UINT_PTR, DWORD) {
    try {
        faultAgain();
    } catch (...) {
    }
}
#endif

} // namespace
} // namespace faults

extern "C" void __wrap__ZN8sigilbox5crash13ForgetContactEv() {
#ifdef FAULT_TWICE
    SetTimer(nullptr, 0, 100, faults::FaultAgain);
#endif
    faults::FaultInSendAssistant();
}
