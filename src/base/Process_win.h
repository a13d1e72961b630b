// Questions about other processes of the system.
#pragma once

namespace sigilbox {

// Whether process `id` may still be running. False only when the system says there is no such process or that it
// has ended; access denied, or any other failure to ask, counts as running, so whoever deletes a file a process
// owns keeps it when unsure.
bool ProcessMayBeRunning(unsigned long id);

} // namespace sigilbox
