// Waiting on a thread that owns windows: its messages are dispatched meanwhile, so its windows keep painting and
// answering (a progress window, another thread's SendMessage), and a click on one of them can end the wait.
#pragma once

#include <windows.h>

namespace sigilbox {

enum class PumpedWaitEnd { Signalled, TimedOut, Stopped };

// Waits until `event` is signalled, `timeoutMs` have passed, or `stop` (set by a message handler of this thread)
// is true; a signalled event is reported before anything else.
PumpedWaitEnd WaitPumpingMessages(HANDLE event, DWORD timeoutMs, const bool& stop);

} // namespace sigilbox
