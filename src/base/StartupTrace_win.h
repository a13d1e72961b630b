// Start-up trace for measuring where the time before the first painted window goes. With the environment variable
// SIGILBOX_STARTUP_TRACE set to a file path, each mark appends a line "milliseconds-since-process-creation name" to
// that file; without it a mark costs one test of a flag. It is safe before every static constructor has run (the
// crash reporter marks its own set-up): its state is plain data, initialised before any code runs.
#pragma once

namespace sigilbox {

void StartupMark(const char* name) noexcept;

} // namespace sigilbox
