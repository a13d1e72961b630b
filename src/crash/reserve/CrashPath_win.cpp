#include "crash/reserve/CrashPath_win.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "crash/reserve/CrashMemory.h"

namespace sigilbox::crash {

namespace {

// The threads on the crash path, by id: a thread-local variable would itself be allocated on first use (emulated
// TLS), and TlsGetValue overwrites the last error of every allocating caller. One slot per thread; the reporter's
// threads, the faulting ones waiting for it and the sending threads stay well below this.
class CrashPathThreads {
public:
    bool Enter(DWORD id) noexcept {
        if (Slot* own = Find(id)) {
            ++own->depth;
            return true;
        }
        for (Slot& slot : slots_) {
            DWORD empty = 0;
            if (slot.id.compare_exchange_strong(empty, id)) {
                slot.depth = 1;
                busy_.fetch_add(1);
                return true;
            }
        }
        return false;
    }
    void Leave(DWORD id) noexcept {
        if (Slot* own = Find(id); own != nullptr && --own->depth == 0) {
            own->id.store(0);
            busy_.fetch_sub(1);
        }
    }
    bool Contains(DWORD id) const noexcept {
        if (busy_.load(std::memory_order_relaxed) == 0) {
            return false; // the program's own allocations pay only this
        }
        for (const Slot& slot : slots_) {
            if (slot.id.load(std::memory_order_relaxed) == id) {
                return true;
            }
        }
        return false;
    }

private:
    struct Slot {
        std::atomic<DWORD> id{0};
        int depth = 0; // touched by the owning thread only
    };
    Slot* Find(DWORD id) noexcept {
        for (Slot& slot : slots_) {
            if (slot.id.load() == id) {
                return &slot;
            }
        }
        return nullptr;
    }

    std::array<Slot, 32> slots_{};
    std::atomic<int> busy_{0};
};

constinit CrashPathThreads g_threads;

bool CurrentThreadOnCrashPath() noexcept {
    return g_threads.Contains(GetCurrentThreadId());
}

} // namespace

void PrepareCrashReserve() noexcept {
    CrashFree(CrashAlloc(0)); // the first use reserves the address space
}

CrashPathScope::CrashPathScope() noexcept : entered_(g_threads.Enter(GetCurrentThreadId())) {}

CrashPathScope::~CrashPathScope() {
    if (entered_) {
        g_threads.Leave(GetCurrentThreadId());
    }
}

bool OnCrashPath() noexcept {
    return CurrentThreadOnCrashPath();
}

} // namespace sigilbox::crash
