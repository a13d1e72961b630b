/*
 * Gives callers a fresh WaitBounds holding the header's default values.
 */
#include "crash/reserve/WaitBounds.h"

namespace sigilbox::crash {

WaitBounds CrashWaitBounds() {
    return WaitBounds{};
}

} // namespace sigilbox::crash
