// What the crash reporter does once the error dialog has ended: the user's choice weighed against what the fault
// allows. Portable and free of side effects, so every combination is testable without a fault.
#pragma once

namespace sigilbox::crash {

// The user's choice in the error dialog (also the dialog's result type).
enum class Decision { Continue, Close, Restart };

// How the error dialog ended.
enum class DialogEnd { ContinueButton, CloseButton, RestartButton, WindowClosed, CountdownExpired, NoDialog };

// What the fault allows.
struct FaultFacts {
    bool canContinue = false;    // the faulting code can be returned to (a handler that returns, a resumable fault)
    bool processorFault = false; // a processor exception (access violation, stack overflow...), not a C++ way in
    bool otherThread = false;    // the faulting thread is not the main thread
    bool stackOverflow = false;
};

enum class FinalAction {
    Resume,    // the faulting thread goes on where its fault handler returns to
    EndThread, // the faulting thread ends; the program goes on without it
    Close,
    Restart,
};

struct FinalStep {
    FinalAction action = FinalAction::Close;
    bool waitForSends = false; // a send still running ends (bounded) before the process does
};

Decision DecisionOf(DialogEnd end);
FinalStep DecideFinalStep(DialogEnd end, const FaultFacts& fault, bool sendRunning);

} // namespace sigilbox::crash
