// The threads of this process that send a report: how many run, which they are (for the crash reporter's fault
// handler) and a wait until none runs. The progress window starts them; the error dialog, the final decision and
// the work folder's clean-up ask about them.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "base/PumpedWait_win.h"

namespace sigilbox::crash {

// A send's place among the running sends, left once: when its thread ends, or earlier when the send is given up.
class SendCount {
public:
    SendCount();
    SendCount(const SendCount&) = delete;
    SendCount& operator=(const SendCount&) = delete;
    void Leave();

private:
    std::atomic<bool> counted_{true};
};

// Runs `work` on a thread of its own, left to itself: it counts among the running sends until it ends or `count`
// is left. Nothing waits for the thread itself (its end may wait for a lock its mail program holds).
void StartCountedSendThread(std::function<void()> work, std::shared_ptr<SendCount> count);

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
