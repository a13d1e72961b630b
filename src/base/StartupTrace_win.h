// Marks of the start-up stages, for measuring where the time before the first painted window goes. The released
// program keeps no trace: the definition in base_win does nothing, so Sigilbox.exe neither reads the trace's
// environment variable nor imports the precise clock (Windows 8 and later). The start-up bench's traced build
// (bench/startup) links a definition of its own that writes each mark to a file.
// It is safe before every static constructor has run (the crash reporter marks its own set-up).
#pragma once

namespace sigilbox {

void StartupMark(const char* name) noexcept;

} // namespace sigilbox
