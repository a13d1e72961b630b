#include "crash/catch/FinalDecision.h"

namespace sigilbox::crash {

namespace {

// A processor fault on a thread other than the main thread can still be "continued" by ending that thread; a
// stack overflow cannot, its thread has no room left to end in an orderly way.
bool CanEndThread(const FaultFacts& fault) {
    return fault.processorFault && fault.otherThread && !fault.stackOverflow;
}

} // namespace

Decision DecisionOf(DialogEnd end) {
    switch (end) {
    case DialogEnd::ContinueButton:
    case DialogEnd::WindowClosed:
        return Decision::Continue;
    case DialogEnd::RestartButton:
        return Decision::Restart;
    case DialogEnd::CloseButton:
    case DialogEnd::CountdownExpired:
    case DialogEnd::NoDialog:
        break;
    }
    return Decision::Close;
}

FinalStep DecideFinalStep(DialogEnd end, const FaultFacts& fault, bool sendRunning) {
    switch (DecisionOf(end)) {
    case Decision::Continue:
        if (fault.canContinue) {
            return {FinalAction::Resume, false};
        }
        if (CanEndThread(fault)) {
            return {FinalAction::EndThread, false};
        }
        return {FinalAction::Close, sendRunning}; // nothing to return to
    case Decision::Restart:
        return {FinalAction::Restart, sendRunning};
    case Decision::Close:
        break;
    }
    return {FinalAction::Close, sendRunning};
}

} // namespace sigilbox::crash
