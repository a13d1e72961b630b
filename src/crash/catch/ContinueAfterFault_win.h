// How a thread goes on after a processor fault once the user pressed "Anwendung fortsetzen". The fault handler
// chooses the way and lets the thread go on in the resume stub (WaysIn_win.cpp), which calls GoOnAfterFault:
//  - the main thread unwinds to its event handler's guard by a silent exception, running the destructors of the
//    frames between, where the compiler left the unwind data for that; where it did not (a function it judged
//    unable to throw, code without unwind data), the thread goes back to the innermost recovery point of its
//    window procedure instead (base/RecoveryPoint_win.h), and the frames from there to the fault are abandoned;
//  - a thread the program did not create unwinds the frames of our code it is in, running their destructors (a
//    lock they hold is released), and ends where they were called from foreign code.
#pragma once

#include <windows.h>

namespace sigilbox::crash {

// Sets up the per-thread state; once, before any fault is handled.
void PrepareContinueAfterFault();

// Whether the faulting thread can go on: unwinding from the fault (`canUnwind`) or going back to a recovery point.
bool CanContinueAfterFault(bool canUnwind);

// Chooses the way for the faulting thread before it is resumed in the stub.
void ContinueAfterFault(bool canUnwind);
void EndThreadAfterFault();
// Lets a thread that ends after its fault go on at a fresh frame below its stack pointer that ends it at once,
// whatever its instruction pointer: for a fault where no unwind can start.
void EndThreadFromCleanFrame(CONTEXT& context);

// In the stub, on the faulting thread: goes the chosen way; ends the process when none was chosen.
[[noreturn]] void GoOnAfterFault();

// From std::terminate, which an unwind from a fault reaches at a frame that has no unwind entry for where it was:
// a thread going on after a fault goes back to its recovery point or ends; any other thread returns.
void TerminateAfterFault();

} // namespace sigilbox::crash
