#include "crash/send/SendThreads_win.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

#include "base/Handles_win.h"
#include "crash/reserve/CrashPath_win.h"

namespace sigilbox::crash {
namespace {

// The sending threads of this process. A manual-reset event, set while none runs, lets a waiting thread answer
// its messages at the same time.
class RunningSends {
public:
    RunningSends() : idle_(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    void Begin() {
        std::lock_guard lock(mutex_);
        if (count_++ == 0) {
            ::ResetEvent(idle_.get());
        }
    }
    void End() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) {
            ::SetEvent(idle_.get());
        }
    }
    HANDLE Idle() const { return idle_.get(); }

private:
    std::mutex mutex_;
    int count_ = 0;
    UniqueKernelHandle idle_;
};

RunningSends& Sends() {
    static RunningSends sends;
    return sends;
}

// The ids of the sending threads and of the threads inside a SendPathScope (once per scope), for the crash
// reporter's fault handler: read there without a lock or the heap (the fault may have left either unusable), hence
// a fixed set of slots. A thread that finds none free is simply not known as sending.
class SendThreadIds {
public:
    void Add(DWORD id) noexcept {
        for (std::atomic<DWORD>& slot : slots_) {
            DWORD empty = 0;
            if (slot.compare_exchange_strong(empty, id)) {
                return;
            }
        }
    }
    void Remove(DWORD id) noexcept {
        for (std::atomic<DWORD>& slot : slots_) {
            DWORD mine = id;
            if (slot.compare_exchange_strong(mine, 0)) {
                return;
            }
        }
    }
    bool Contains(DWORD id) const noexcept {
        return std::any_of(slots_.begin(), slots_.end(), [id](const std::atomic<DWORD>& slot) { return slot == id; });
    }

private:
    std::array<std::atomic<DWORD>, 16> slots_{};
};

SendThreadIds& SendThreads() {
    static constinit SendThreadIds ids; // constant-initialised: no guard to pass in the fault handler
    return ids;
}

} // namespace

SendCount::SendCount() {
    Sends().Begin();
}

void SendCount::Leave() {
    if (counted_.exchange(false)) {
        Sends().End();
    }
}

void StartCountedSendThread(std::function<void()> work, std::shared_ptr<SendCount> count) {
    std::thread([work = std::move(work), count = std::move(count)] {
        const CrashPathScope onCrashPath;
        SendThreads().Add(::GetCurrentThreadId());
        work();
        SendThreads().Remove(::GetCurrentThreadId());
        count->Leave();
    }).detach();
}

SendPathScope::SendPathScope() noexcept {
    SendThreads().Add(::GetCurrentThreadId());
}

SendPathScope::~SendPathScope() {
    SendThreads().Remove(::GetCurrentThreadId());
}

bool InSendPath(DWORD threadId) noexcept {
    return SendThreads().Contains(threadId);
}

bool BackgroundSendRunning() {
    return ::WaitForSingleObject(Sends().Idle(), 0) != WAIT_OBJECT_0;
}

PumpedWaitEnd WaitForBackgroundSends(DWORD timeoutMs, const bool& stop) {
    return WaitPumpingMessages(Sends().Idle(), timeoutMs, stop);
}

} // namespace sigilbox::crash
