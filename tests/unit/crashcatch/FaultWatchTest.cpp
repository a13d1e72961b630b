#include "crash/catch/FaultWatch.h"

#include <gtest/gtest.h>

namespace sigilbox::crash {
namespace {

constexpr WaitBounds kBounds{
    .dialogMs = 100, .dialogSilentMs = 50, .reportMs = 20, .sendEndMs = 300, .sendMs = 0, .rescueMs = 5};

// Each stage entered at 1000 ms; what the faulting thread sees at a later time.
struct Case {
    const char* name;
    WatchStage stage;
    bool endsProcess;
    std::int64_t now;
    bool expired;
    std::int64_t waitMs;
};

const Case kCases[] = {
    {"the dialog may take its bound", WatchStage::Preparing, false, 1000, false, 100},
    {"a dialog on its way", WatchStage::Preparing, false, 1099, false, 1},
    {"no dialog within the bound", WatchStage::Preparing, false, 1100, true, 0},
    {"long after", WatchStage::Preparing, false, 5000, true, 0},
    {"a dialog that has just answered", WatchStage::DialogOpen, false, 1000, false, 50},
    {"a dialog silent for less than its bound", WatchStage::DialogOpen, false, 1049, false, 1},
    {"a dialog that stopped answering", WatchStage::DialogOpen, false, 1050, true, 0},
    {"continue: report and saving", WatchStage::Concluding, false, 1000, false, 20 + 2 * 5},
    {"continue given up", WatchStage::Concluding, false, 1030, true, 0},
    {"close: sends too", WatchStage::Concluding, true, 1000, false, 20 + 300 + 2 * 5},
    {"close while a send may still run", WatchStage::Concluding, true, 1300, false, 30},
    {"close given up", WatchStage::Concluding, true, 1330, true, 0},
};

void Enter(FaultWatch& watch, WatchStage stage, bool endsProcess, std::int64_t at) {
    watch.Start(at);
    if (stage == WatchStage::DialogOpen) {
        watch.DialogShown(at);
    } else if (stage == WatchStage::Concluding) {
        watch.DialogShown(at - 500);
        watch.Concluding(at, endsProcess);
    }
}

TEST(FaultWatch, EachStageHasItsBound) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FaultWatch watch;
        Enter(watch, c.stage, c.endsProcess, 1000);
        EXPECT_EQ(watch.Stage(), c.stage);
        const WatchVerdict verdict = watch.Check(c.now, kBounds);
        EXPECT_EQ(verdict.expired, c.expired);
        EXPECT_EQ(verdict.waitMs, c.waitMs);
    }
}

// The bound counts from the stage's own start: a dialog that came late leaves the user's choice all its time.
TEST(FaultWatch, ALaterStageStartsItsOwnClock) {
    FaultWatch watch;
    watch.Start(0);
    watch.DialogShown(90);
    watch.Concluding(10'000, false);
    EXPECT_FALSE(watch.Check(10'029, kBounds).expired);
    EXPECT_TRUE(watch.Check(10'030, kBounds).expired);
    watch.Start(20'000); // the next fault's hand-over
    EXPECT_EQ(watch.Check(20'000, kBounds).waitMs, 100);
}

// The user's time to choose has no end while the dialog's thread answers: each answer starts the silent bound anew.
// Only silence ends it.
TEST(FaultWatch, TheUsersTimeLastsAsLongAsTheDialogAnswers) {
    FaultWatch watch;
    watch.Start(0);
    watch.DialogShown(100);
    for (std::int64_t t = 140; t < 1'000'000; t += 40) {
        watch.DialogAlive(t);
        ASSERT_FALSE(watch.Check(t + 49, kBounds).expired) << t;
    }
    EXPECT_TRUE(watch.Check(1'000'100, kBounds).expired) << "silent since its last answer";
}

} // namespace
} // namespace sigilbox::crash
