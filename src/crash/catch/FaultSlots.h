// The faults that have reached the crash reporter, one slot each. Faults are handled one at a time, and the others
// wait their turn; when the process ends before a waiting fault's turn has come, the end stores its report too, so
// no fault that reached the reporter is lost. A faulting thread claims its slot without a lock or the heap (either
// may be what failed); the slots' contents (the requests) live beside them in the Windows half.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace sigilbox::crash {

class FaultSlots {
public:
    static constexpr int kCount = 16;
    static constexpr int kNone = -1;

    enum class State {
        Free,
        Describing, // claimed: its thread is filling in the request
        Waiting,    // described: waiting for its turn
        Handling,   // its turn: the report and the dialog
        Storing,    // the end of the process is storing its report before its turn came
        Reported,   // ... and has stored it
    };

    // A slot for a fault on `threadId`; kNone when all are taken.
    int Claim(std::uint32_t threadId);
    // The slot `threadId` holds, kNone for none (a thread holding one that faults again faults in the handling).
    int SlotOf(std::uint32_t threadId) const;
    void Described(int slot) { Move(slot, State::Describing, State::Waiting); }
    // False when the end of the process has taken the slot's report meanwhile.
    bool BeginHandling(int slot) { return Move(slot, State::Waiting, State::Handling); }
    // The next fault still waiting for its turn, now taken for the end's report (Storing until Stored); kNone when
    // there is none.
    int TakeWaiting();
    void Stored(int slot) { Move(slot, State::Storing, State::Reported); }
    // The last resort, when the end itself failed (the reporter's own thread faulted): the next fault whose report
    // is not stored yet, waiting or taken by the end that failed; kNone when there is none.
    int TakeUnstored();
    bool AnyDescribing() const;
    void Release(int slot);
    State StateOf(int slot) const { return slots_[static_cast<std::size_t>(slot)].state.load(); }

private:
    struct Slot {
        std::atomic<State> state{State::Free};
        std::atomic<std::uint32_t> threadId{0};
    };
    bool Move(int slot, State from, State to) {
        return slots_[static_cast<std::size_t>(slot)].state.compare_exchange_strong(from, to);
    }

    std::array<Slot, kCount> slots_{};
};

} // namespace sigilbox::crash
