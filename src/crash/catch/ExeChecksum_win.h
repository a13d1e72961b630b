// The test of the executable's own file at start-up (CheckFileCrc): a file damaged on disk or in transfer is
// told to the user before it runs into faults that no report could explain.
#pragma once

#include <string>

#include "crash/resources/CrashSettings.h"

namespace sigilbox::crash {

// When the PE checksum stored in `exePath` is set and differs from the file's own, shows the message BitFaultMsg
// and ends the process (exit code 0). A file that cannot be read, or carries no checksum, passes.
void EndIfExeIsDamaged(const std::wstring& exePath, const CrashSettings& settings);

} // namespace sigilbox::crash
