// Sending in the background: a small progress window titled "Fehler-Report wird gesendet..." shows the step texts
// while a thread of its own runs the mail ways, so the error dialog stays usable. When no way worked, the failure
// message follows once the progress window is gone.
#pragma once

#include "base/PumpedWait_win.h"
#include "crash/reserve/WaitBounds.h"
#include "crash/send/mail/MailSender_win.h"

#include <string>

namespace sigilbox::crash {

inline constexpr wchar_t kSendProgressClass[] = L"SigilboxCrashSendProgress";

struct BackgroundSend {
    MailJob job;              // job.parent owns the progress window and the failure message
    std::wstring title;       // SendBoxTitle
    std::wstring prepareText; // PrepAttMsg
    std::wstring sendText;    // SendMailMsg
    std::wstring finishText;  // SendFinalMsg
    std::wstring failMessage; // SendFailMsg
    std::wstring failCaption; // caption of the failure message box
    // A mail program that has not come back by then has failed: the progress window closes with the failure
    // message, and the send no longer counts as running (its thread is left to itself).
    DWORD giveUpAfterMs = CrashWaitBounds().sendMs;
};

// Shows the progress window on the calling thread and starts the sending thread; returns at once. The calling
// thread's message loop (the error dialog's) drives the window, which closes itself when sending ends.
void StartBackgroundSend(BackgroundSend send);

// Whether a background send of this process still runs: its mail program may still read the attachments, and
// ending the process would kill the send.
bool BackgroundSendRunning();

// Marks the calling thread as in the send path while it lives (the send assistant and the progress window on the
// error dialog's thread); scopes nest. A processor fault in our code there is a failed send.
class SendPathScope {
public:
    SendPathScope() noexcept;
    ~SendPathScope();
    SendPathScope(const SendPathScope&) = delete;
    SendPathScope& operator=(const SendPathScope&) = delete;
};

// Whether `threadId` is a sending thread or inside a SendPathScope: the crash reporter turns a processor fault in our
// code there into a failed send instead of holding the thread behind the report in progress. Safe in an exception
// handler: no lock, no heap.
bool InSendPath(DWORD threadId) noexcept;

// Answers this thread's messages (the progress window and the mail program's calls need them) until no
// background send runs (Signalled), `timeoutMs` has passed, or a handler of this thread sets `stop`.
PumpedWaitEnd WaitForBackgroundSends(DWORD timeoutMs, const bool& stop);

} // namespace sigilbox::crash
