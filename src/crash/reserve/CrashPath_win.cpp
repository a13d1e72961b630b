#include "crash/reserve/CrashPath_win.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "crash/reserve/CrashMemory.h"

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
}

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

// The C run-time's allocation functions, as every object of the executable calls them. On a crash-path thread the
// reserve comes first; when it is spent the heap is still tried, which may well work.
extern "C" void* __wrap_malloc(std::size_t size) {
    using namespace sigilbox::crash;
    if (CurrentThreadOnCrashPath()) {
        if (void* block = CrashAlloc(size)) {
            return block;
        }
    }
    return __real_malloc(size);
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    using namespace sigilbox::crash;
    if (CurrentThreadOnCrashPath()) {
        if (void* block = CrashCalloc(count, size)) {
            return block;
        }
    }
    return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
    using namespace sigilbox::crash;
    if (block == nullptr) {
        return __wrap_malloc(size);
    }
    if (!IsCrashBlock(block)) {
        return __real_realloc(block, size);
    }
    if (void* grown = CrashRealloc(block, size); grown != nullptr || size == 0) {
        return grown;
    }
    // The reserve is spent: the heap takes the block over.
    void* moved = __real_malloc(size);
    if (moved != nullptr) {
        const std::size_t kept = CrashBlockSize(block);
        std::memcpy(moved, block, kept < size ? kept : size);
        CrashFree(block);
    }
    return moved;
}

extern "C" void __wrap_free(void* block) {
    using namespace sigilbox::crash;
    if (IsCrashBlock(block)) {
        CrashFree(block);
    } else {
        __real_free(block);
    }
}
