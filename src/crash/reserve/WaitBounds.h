// How long each wait on the crash path may last. A fault's handling waits on threads that may never answer (a
// report step stuck on a lock the faulting thread held, a mail program that never returns), so every wait has a
// bound, and what happens when it passes is decided where the wait is (FaultWatch.h, the error dialog, the send
// progress window).
#pragma once

#include <cstdint>

namespace sigilbox::crash {

struct WaitBounds {
    // From handing a fault over until its error dialog is on screen: the screenshot, the symbol table and the
    // dialog's window come first. Normally well under a second.
    std::uint32_t dialogMs = 10'000;
    // While the error dialog shows, its thread answers its own timer every second. This long without an answer it
    // has stopped (stuck on a lock a later fault left taken, such as the heap's): the faults are recorded as they
    // are and the process ends. The user's own time to choose has no bound.
    std::uint32_t dialogSilentMs = 8'000;
    // From the user's choice (or the countdown's) until the report is complete and stored; the wait window shows
    // meanwhile. Then what the report has so far is saved instead.
    std::uint32_t reportMs = 10'000;
    // A send still running when the process is to end: the mail program may still read the attachments.
    std::uint32_t sendEndMs = 2 * 60'000;
    // A mail program that has not come back from a send for this long counts as failed: its compose window was
    // left open, or it hangs. The send is left alone and no longer waited for.
    std::uint32_t sendMs = 15 * 60'000;
    // Saving what there is (the report so far, the other faults' reports) before the process ends.
    std::uint32_t rescueMs = 10'000;
    // A fault that has reached the crash reporter but is still describing itself (copying its registers, naming
    // its C++ exception) when the process is to end.
    std::uint32_t describeMs = 1'000;
};

// The bounds in force: the values above. Test programs replace this function at link time (-Wl,--wrap) to make
// the bounds short; nothing a user can set changes them.
WaitBounds CrashWaitBounds();

} // namespace sigilbox::crash
