// Where the crash path's memory lives: the one arena behind CrashAlloc, and how it gets its address space.
#pragma once

#include "crash/reserve/CrashArena.h"

namespace sigilbox::crash {

// The arena behind CrashAlloc, given its address space on first use.
CrashArena& TheCrashArena() noexcept;

// Gives the arena its address space: reserved from the system on Windows, a static block elsewhere. Called once.
void AttachCrashReserve(CrashArena& arena) noexcept;

} // namespace sigilbox::crash
