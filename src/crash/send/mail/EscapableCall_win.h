// A way back out of code that is not ours, for a sending thread: the mail program's MAPI DLL runs on it, and a fault
// in there that nothing handles would go to the crash reporter, which is busy with the fault the dialog shows and
// would hold the thread (and the end of the process) behind it. Instead the thread returns to where the call began,
// as a failed send; the frames in between are left as they are (their memory is not freed, their DLL not unloaded).
#pragma once

#include <windows.h>

#include <utility>

namespace sigilbox::crash {

// Runs `call(context)`; false when a fault escaped from it (EscapeFromUnhandledFault), true when it returned.
bool CallEscapable(void (*call)(void* context), void* context);

template <typename Call> bool CallEscapable(Call&& call) {
    return CallEscapable([](void* context) { (*static_cast<Call*>(context))(); }, &call);
}

// For the unhandled-exception filter: when the calling thread is inside CallEscapable, sets `context` to go back
// there and returns true; else false and `context` stays as it is. No heap, no lock.
bool EscapeFromUnhandledFault(CONTEXT& context) noexcept;

} // namespace sigilbox::crash
