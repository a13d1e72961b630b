// A tiny window program for the crash reporter tests: it opens a window and runs `fault` from inside that window's
// procedure, in the event handler guard with its recovery point (GuardedCallWithRecovery), as a click handler of the
// real program would.
#pragma once

namespace sigilbox::crashtest {

// Before the fault, the program writes the address its image was loaded at, in hex, into this file beside itself:
// what the report's module list must show for it.
inline constexpr wchar_t kImageBaseFileName[] = L"image-base.txt";
// A program built with FAULT_ONCE faults only while this file lies beside it, and removes it.
inline constexpr wchar_t kArmedFileName[] = L"armed.txt";

// Sent to the program's window by a test, answered with what `probe` returns (0 without one): a look at the
// program's state after the user continued.
inline constexpr unsigned kProbeMessage = 0x8000 + 2; // WM_APP + 2

int RunFaultProgram(void (*fault)(), long (*probe)() = nullptr);

} // namespace sigilbox::crashtest
