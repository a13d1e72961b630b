#include "crash/reserve/CrashMemory.h"

#include "crash/reserve/CrashReserve.h"

#include <atomic>
#include <thread>

namespace sigilbox::crash {

namespace {

constinit CrashArena g_arena;

enum class ReserveState { kNone, kAttaching, kReady };
constinit std::atomic<ReserveState> g_state{ReserveState::kNone};

} // namespace

// The first caller attaches the reserve; no static initialiser or guard variable, since a guard may allocate.
CrashArena& TheCrashArena() noexcept {
    ReserveState state = g_state.load(std::memory_order_acquire);
    if (state == ReserveState::kReady) {
        return g_arena;
    }
    if (g_state.compare_exchange_strong(state, ReserveState::kAttaching, std::memory_order_acq_rel)) {
        AttachCrashReserve(g_arena);
        g_state.store(ReserveState::kReady, std::memory_order_release);
        return g_arena;
    }
    while (g_state.load(std::memory_order_acquire) != ReserveState::kReady) {
        std::this_thread::yield();
    }
    return g_arena;
}

void* CrashAlloc(std::size_t size) noexcept {
    return TheCrashArena().Allocate(size);
}

void* CrashCalloc(std::size_t count, std::size_t size) noexcept {
    return TheCrashArena().AllocateZeroed(count, size);
}

void* CrashRealloc(void* block, std::size_t size) noexcept {
    return TheCrashArena().Reallocate(block, size);
}

void CrashFree(void* block) noexcept {
    TheCrashArena().Free(block);
}

bool IsCrashBlock(const void* block) noexcept {
    return TheCrashArena().Owns(block);
}

std::size_t CrashBlockSize(const void* block) noexcept {
    return TheCrashArena().UsableSize(block);
}

#ifndef _WIN32
// Off Windows (the unit tests on the build machine) the reserve is a static block; nothing needs committing.
void AttachCrashReserve(CrashArena& arena) noexcept {
    alignas(16) static std::byte block[16 * 1024 * 1024];
    arena.Attach(block, sizeof block, [](std::byte*, std::size_t) noexcept { return true; });
}
#endif

} // namespace sigilbox::crash
