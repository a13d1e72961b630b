// A tiny window program for the crash reporter tests: it opens a window and runs `fault` from inside that window's
// procedure, in the event handler guard (GuardedCall), as a click handler of the real program would.
#pragma once

namespace sigilbox::crashtest {

int RunFaultProgram(void (*fault)());

} // namespace sigilbox::crashtest
