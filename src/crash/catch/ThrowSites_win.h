// Where in this process a C++ exception can be raised from a fault: our own image, at code its unwind data
// describes. The answer is needed on a fault's way in, before the thread is on the crash path, so it takes no lock
// and allocates nothing: what it needs is found at start-up.
#pragma once

#include <cstdint>

namespace sigilbox::crash {

// Finds our image's unwind table; once, before any fault is handled. On x86 this also makes the unwinder's own
// first lookup (which allocates and takes its mutex) happen here, not at the first throw after a fault.
void PrepareThrowSites();

// Whether `address` lies in the executable's image.
bool InOwnImage(std::uintptr_t address);

// Whether a C++ exception can be raised at `address`: our own code with unwind data there.
bool CanThrowAt(std::uintptr_t address);

// Both answers for a fault's address, asked once on its way in.
struct FaultSite {
    bool inOwnImage = false;
    bool canThrow = false; // CanThrowAt
};
FaultSite SiteOf(std::uintptr_t address);

#if !defined(__x86_64__)
// libgcc's own lookup of the DWARF entry for `pc` (it locks and, on its first call, allocates): for start-up and
// the test that holds the table against it, never on a fault's way in.
struct DwarfEhBases {
    void* tbase;
    void* dbase;
    void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, DwarfEhBases* bases);
#endif

} // namespace sigilbox::crash
