// Sending in the background: a small progress window titled "Fehler-Report wird gesendet..." shows the step texts
// while a thread of its own runs the mail ways, so the error dialog stays usable. When no way worked, the failure
// message follows once the progress window is gone.
#pragma once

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

} // namespace sigilbox::crash
