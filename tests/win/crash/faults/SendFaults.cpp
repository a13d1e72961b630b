// Linked in place of one function of the send path (-Wl,--wrap, tests/win/crash/CMakeLists.txt), which here
// dereferences null on one of the crash reporter's own threads while the error dialog is open.
//  - ForgetContact: the send assistant calls it on the dialog's thread, from inside its window's message handling,
//    when the contact page is left with "Einstellungen speichern" unticked.
//  - SendReportMail (FAULT_IN_MAIL): the sending thread calls it once the assistant is done.
// Expected: the failure message of sending, the assistant or the progress window gone, the error dialog still
// working ("Anwendung schließen": exit code 1).
// With FAULT_TWICE a second fault follows while that failure message is up. Expected: the process ends (exit code
// 1), as any fault on the dialog's thread did before, rather than recovering again and again.
#include <windows.h>

#include <functional>

#include "crash/send/mail/MailSender_win.h"

namespace faults {
namespace {

int* volatile nowhereToSend = nullptr;

[[gnu::noinline]] void FaultInSendPath() {
    *nowhereToSend = 5;
}

#ifdef FAULT_TWICE
// Called through a pointer: GCC sees that the fault function throws nothing and would drop the catch below.
void (*volatile faultAgain)() = FaultInSendPath;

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

#ifdef FAULT_IN_MAIL
extern "C" sigilbox::crash::MailOutcome
__wrap__ZN8sigilbox5crash14SendReportMailERKNS0_7MailJobERKSt8functionIFvNS0_8MailStepEEE(
    const sigilbox::crash::MailJob&, const std::function<void(sigilbox::crash::MailStep)>&) {
    faults::FaultInSendPath();
    return sigilbox::crash::MailOutcome::SentViaMapi;
}
#else
extern "C" void __wrap__ZN8sigilbox5crash13ForgetContactEv() {
#ifdef FAULT_TWICE
    SetTimer(nullptr, 0, 100, faults::FaultAgain);
#endif
    faults::FaultInSendPath();
}
#endif
