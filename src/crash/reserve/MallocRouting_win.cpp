// The routing of the C run-time's allocation functions to the crash reserve. In an object of its own: only an
// executable linked with -Wl,--wrap=malloc (sigilbox_use_crash_reporter) references __wrap_malloc and pulls it in;
// a program without the wrap (a test of the send path) uses CrashPathScope without needing __real_malloc.
#include <cstddef>
#include <cstring>

#include "crash/reserve/CrashMemory.h"
#include "crash/reserve/CrashPath_win.h"

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
}

// The C run-time's allocation functions, as every object of the executable calls them. On a crash-path thread the
// reserve comes first; when it is spent the heap is still tried, which may well work.
extern "C" void* __wrap_malloc(std::size_t size) {
    using namespace sigilbox::crash;
    if (OnCrashPath()) {
        if (void* block = CrashAlloc(size)) {
            return block;
        }
    }
    return __real_malloc(size);
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    using namespace sigilbox::crash;
    if (OnCrashPath()) {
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
