/*
 * Searches the fault slots from the lowest index and takes them by compare-and-exchange, so when a
 * faulting thread and the thread ending the process want the same slot, one wins and the other's
 * move fails. No search position is kept: a caller repeats a Take call until kNone.
 */
#include "crash/catch/FaultSlots.h"

namespace sigilbox::crash {

int FaultSlots::Claim(std::uint32_t threadId) {
    for (int i = 0; i < kCount; ++i) {
        if (Move(i, State::Free, State::Describing)) {
            // Written only once the slot is won; until then the slot shows id 0, which matches no
            // running thread.
            slots_[static_cast<std::size_t>(i)].threadId.store(threadId);
            return i;
        }
    }
    return kNone;
}

int FaultSlots::SlotOf(std::uint32_t threadId) const {
    for (int i = 0; i < kCount; ++i) {
        const Slot& slot = slots_[static_cast<std::size_t>(i)];
        if (slot.state.load() != State::Free && slot.threadId.load() == threadId) {
            return i;
        }
    }
    return kNone;
}

int FaultSlots::TakeWaiting() {
    for (int i = 0; i < kCount; ++i) {
        if (Move(i, State::Waiting, State::Storing)) {
            return i;
        }
    }
    return kNone;
}

int FaultSlots::TakeUnstored() {
    for (int i = 0; i < kCount; ++i) {
        // Waiting is tried first, so a slot that moves on to Storing between the two tries is
        // still caught.
        if (Move(i, State::Waiting, State::Reported) || Move(i, State::Storing, State::Reported)) {
            return i;
        }
    }
    return kNone;
}

bool FaultSlots::AnyDescribing() const {
    for (const Slot& slot : slots_) {
        if (slot.state.load() == State::Describing) {
            return true;
        }
    }
    return false;
}

// The thread id goes before the slot is free: a thread that claims the slot next never shows the old id.
void FaultSlots::Release(int slot) {
    slots_[static_cast<std::size_t>(slot)].threadId.store(0);
    slots_[static_cast<std::size_t>(slot)].state.store(State::Free);
}

} // namespace sigilbox::crash
