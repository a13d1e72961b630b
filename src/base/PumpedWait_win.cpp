/*
 * Waits in rounds: each sleeps until the event, a message or the deadline, then empties the queue
 * and recomputes the time left.
 */
#include "base/PumpedWait_win.h"

namespace sigilbox {

PumpedWaitEnd WaitPumpingMessages(HANDLE event, DWORD timeoutMs, const bool& stop) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        // With `stop` set this only polls, so an event already signalled still wins over Stopped.
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &event, FALSE, stop ? 0 : left, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) {
            return PumpedWaitEnd::Signalled;
        }
        if (stop) {
            return PumpedWaitEnd::Stopped;
        }
        if (woke != WAIT_OBJECT_0 + 1) {
            return PumpedWaitEnd::TimedOut;
        }
        MSG message;
        // Empties the queue completely: the next wait does not wake for messages that were already
        // there.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

} // namespace sigilbox
