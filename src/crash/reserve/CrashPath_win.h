// Which threads are on the crash path. A fault may come from a program that broke its own heaps, so every
// allocation a crash-path thread makes through the C run-time's malloc family (and through it operator new, the
// objects of C++ exceptions, zlib and the threads library) comes from the crash reserve (CrashMemory.h) instead;
// blocks go back to where they came from, whichever thread frees them. The routing is linked in with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free (sigilbox_use_crash_reporter).
//
// What the routing cannot reach: allocations inside system DLLs (user32 and GDI use the process heap) and inside
// the C run-time DLL itself. That is why a short report (LastResort_win.h) exists.
#pragma once

namespace sigilbox::crash {

// Reserves the crash reserve's address space; called once at start-up, before any fault.
void PrepareCrashReserve() noexcept;

// The calling thread stays on the crash path while an object of this type lives (scopes nest).
class CrashPathScope {
public:
    CrashPathScope() noexcept;
    ~CrashPathScope();
    CrashPathScope(const CrashPathScope&) = delete;
    CrashPathScope& operator=(const CrashPathScope&) = delete;

private:
    bool entered_;
};

bool OnCrashPath() noexcept;

} // namespace sigilbox::crash
