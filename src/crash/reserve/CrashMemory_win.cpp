#include "crash/reserve/CrashReserve.h"

#include <windows.h>

namespace sigilbox::crash {

namespace {

// Address space only: nothing is committed until the crash path uses it, so start-up pays one system call. The
// largest single user is the screenshot (four bytes a pixel of the whole desktop, and its scaled copy).
#ifdef _WIN64
constexpr std::size_t kReserveBytes = std::size_t{512} * 1024 * 1024;
#else
constexpr std::size_t kReserveBytes = std::size_t{128} * 1024 * 1024;
#endif

bool CommitPages(std::byte* begin, std::size_t size) noexcept {
    return VirtualAlloc(begin, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

} // namespace

void AttachCrashReserve(CrashArena& arena) noexcept {
    void* base = VirtualAlloc(nullptr, kReserveBytes, MEM_RESERVE, PAGE_NOACCESS);
    if (base != nullptr) {
        arena.Attach(static_cast<std::byte*>(base), kReserveBytes, &CommitPages);
    }
}

} // namespace sigilbox::crash
