#include "crash/catch/FaultSlots.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace sigilbox::crash {
namespace {

using State = FaultSlots::State;

// One fault's way through its slot when its turn comes: described, handled, released.
TEST(FaultSlots, AFaultsWayThroughItsSlot) {
    FaultSlots slots;
    const int slot = slots.Claim(7);
    ASSERT_NE(slot, FaultSlots::kNone);
    EXPECT_EQ(slots.SlotOf(7), slot);
    EXPECT_EQ(slots.SlotOf(8), FaultSlots::kNone);
    EXPECT_TRUE(slots.AnyDescribing());
    EXPECT_FALSE(slots.BeginHandling(slot)) << "not before it is described";
    slots.Described(slot);
    EXPECT_FALSE(slots.AnyDescribing());
    EXPECT_TRUE(slots.BeginHandling(slot));
    EXPECT_EQ(slots.TakeWaiting(), FaultSlots::kNone) << "the fault being handled is no waiting one";
    slots.Release(slot);
    EXPECT_EQ(slots.SlotOf(7), FaultSlots::kNone);
    EXPECT_EQ(slots.StateOf(slot), State::Free);
}

// The end of the process takes every fault still waiting, each once; a taken one's turn never comes.
TEST(FaultSlots, TheEndTakesEachWaitingFaultOnce) {
    FaultSlots slots;
    const int handled = slots.Claim(1);
    slots.Described(handled);
    ASSERT_TRUE(slots.BeginHandling(handled));
    const int waiting[] = {slots.Claim(2), slots.Claim(3)};
    for (const int slot : waiting) {
        slots.Described(slot);
    }
    const int describing = slots.Claim(4);
    std::set<int> taken;
    for (int slot = slots.TakeWaiting(); slot != FaultSlots::kNone; slot = slots.TakeWaiting()) {
        EXPECT_TRUE(taken.insert(slot).second);
    }
    EXPECT_EQ(taken, (std::set<int>{waiting[0], waiting[1]}));
    EXPECT_FALSE(slots.BeginHandling(waiting[0]));
    EXPECT_EQ(slots.StateOf(describing), State::Describing);
    EXPECT_EQ(slots.StateOf(handled), State::Handling);
}

// A taken fault counts as stored only once its report is written: when the end fails while writing it (the
// reporter's own thread faults), the last resort still finds it, and every fault still waiting, each once.
TEST(FaultSlots, TheLastResortFindsEveryFaultWhoseReportIsNotStored) {
    FaultSlots slots;
    int waiting[3];
    for (int i = 0; i < 3; ++i) {
        waiting[i] = slots.Claim(static_cast<std::uint32_t>(20 + i));
        slots.Described(waiting[i]);
    }
    const int stored = slots.TakeWaiting();
    slots.Stored(stored);
    const int beingStored = slots.TakeWaiting();
    EXPECT_EQ(slots.StateOf(beingStored), State::Storing);
    std::set<int> rescued;
    for (int slot = slots.TakeUnstored(); slot != FaultSlots::kNone; slot = slots.TakeUnstored()) {
        EXPECT_TRUE(rescued.insert(slot).second);
    }
    std::set<int> expected(std::begin(waiting), std::end(waiting));
    expected.erase(stored);
    EXPECT_EQ(rescued, expected) << "the one being stored and the one still waiting, not the stored one";
    EXPECT_EQ(slots.StateOf(stored), State::Reported);
}

TEST(FaultSlots, MoreFaultsThanSlotsFindNoneUntilOneIsFree) {
    FaultSlots slots;
    for (int i = 0; i < FaultSlots::kCount; ++i) {
        ASSERT_NE(slots.Claim(100 + i), FaultSlots::kNone);
    }
    EXPECT_EQ(slots.Claim(999), FaultSlots::kNone);
    slots.Release(slots.SlotOf(105));
    EXPECT_NE(slots.Claim(999), FaultSlots::kNone);
}

// Threads faulting at the same moment each get a slot of their own, and find it again by their id.
TEST(FaultSlots, ThreadsClaimingAtOnceGetSlotsOfTheirOwn) {
    for (int round = 0; round < 20; ++round) {
        FaultSlots slots;
        std::vector<int> claimed(FaultSlots::kCount, FaultSlots::kNone);
        std::vector<std::thread> threads;
        for (int i = 0; i < FaultSlots::kCount; ++i) {
            threads.emplace_back([&slots, &claimed, i] {
                const auto id = static_cast<std::uint32_t>(10 + i);
                const int slot = slots.Claim(id);
                claimed[static_cast<std::size_t>(i)] = slots.SlotOf(id) == slot ? slot : FaultSlots::kNone;
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        std::set<int> distinct(claimed.begin(), claimed.end());
        EXPECT_EQ(distinct.size(), claimed.size());
        EXPECT_EQ(distinct.count(FaultSlots::kNone), 0u);
    }
}

} // namespace
} // namespace sigilbox::crash
