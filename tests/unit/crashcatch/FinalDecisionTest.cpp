/*
 * Feeds DecideFinalStep a table of dialog endings, each paired with facts about the fault and with
 * whether a send is running, and compares the action and the wait flag it returns. The facts are
 * named constants that rows share, so one ending can be tried against several kinds of fault. The
 * rows share no state within the test, so their order does not matter.
 */
#include "crash/catch/FinalDecision.h"

#include <gtest/gtest.h>

namespace sigilbox::crash {
namespace {

constexpr FaultFacts kCppException{.canContinue = true};
// All facts stay at their defaults. The table expects continue to close here but to resume for
// kCppException, so canContinue has to default to false.
constexpr FaultFacts kTerminate{};
constexpr FaultFacts kMainThreadFaultInOwnCode{.canContinue = true, .processorFault = true};
constexpr FaultFacts kMainThreadFaultInSystemCode{.processorFault = true};
constexpr FaultFacts kOtherThreadFault{.processorFault = true, .otherThread = true};
// Differs from kOtherThreadFault only in stackOverflow, the fact for which the table expects Close
// instead of EndThread after continue.
constexpr FaultFacts kOtherThreadStackOverflow{.processorFault = true, .otherThread = true, .stackOverflow = true};
constexpr FaultFacts kMainThreadStackOverflow{.processorFault = true, .stackOverflow = true};

struct Case {
    const char* name;
    DialogEnd end;
    FaultFacts fault;
    bool sendRunning;
    FinalAction action;
    // True just in the rows where a send is running and the action is Close or Restart; Resume and
    // EndThread expect false even with a send under way.
    bool waitForSends;
};

const Case kCases[] = {
    {"continue returns from a C++ exception", DialogEnd::ContinueButton, kCppException, false, FinalAction::Resume,
     false},
    {"closing the window is continue", DialogEnd::WindowClosed, kCppException, false, FinalAction::Resume, false},
    {"continue leaves a running send alone", DialogEnd::ContinueButton, kCppException, true, FinalAction::Resume,
     false},
    {"continue resumes the main thread in own code", DialogEnd::ContinueButton, kMainThreadFaultInOwnCode, false,
     FinalAction::Resume, false},
    {"continue after terminate has nothing to return to", DialogEnd::ContinueButton, kTerminate, false,
     FinalAction::Close, false},
    {"continue after terminate waits for a send", DialogEnd::ContinueButton, kTerminate, true, FinalAction::Close,
     true},
    {"continue in system code of the main thread closes", DialogEnd::ContinueButton, kMainThreadFaultInSystemCode,
     false, FinalAction::Close, false},
    {"continue ends another faulting thread", DialogEnd::ContinueButton, kOtherThreadFault, true,
     FinalAction::EndThread, false},
    {"a stack overflow of another thread cannot end it", DialogEnd::ContinueButton, kOtherThreadStackOverflow, false,
     FinalAction::Close, false},
    {"a stack overflow of the main thread closes", DialogEnd::WindowClosed, kMainThreadStackOverflow, true,
     FinalAction::Close, true},
    {"close", DialogEnd::CloseButton, kCppException, false, FinalAction::Close, false},
    {"close waits for a running send", DialogEnd::CloseButton, kCppException, true, FinalAction::Close, true},
    {"restart", DialogEnd::RestartButton, kOtherThreadFault, false, FinalAction::Restart, false},
    {"restart waits for a running send", DialogEnd::RestartButton, kTerminate, true, FinalAction::Restart, true},
    {"the countdown closes", DialogEnd::CountdownExpired, kCppException, true, FinalAction::Close, true},
    {"no dialog closes", DialogEnd::NoDialog, kCppException, false, FinalAction::Close, false},
};

TEST(FinalDecision, ChoiceWeighedAgainstTheFault) {
    for (const Case& c : kCases) {
        const FinalStep step = DecideFinalStep(c.end, c.fault, c.sendRunning);
        // The row's name goes out with each failed check, and EXPECT lets the remaining rows run.
        EXPECT_EQ(step.action, c.action) << c.name;
        EXPECT_EQ(step.waitForSends, c.waitForSends) << c.name;
    }
}

} // namespace
} // namespace sigilbox::crash
