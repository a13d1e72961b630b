#include "base/Process_win.h"

#include <windows.h>

#include "base/Handles_win.h"

namespace sigilbox {

bool ProcessMayBeRunning(unsigned long id) {
    const UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
    if (!process) {
        // No such process: OpenProcess reports an invalid parameter.
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // The exit code cannot tell: a process may end with STILL_ACTIVE (259) as its code.
    return ::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0;
}

} // namespace sigilbox
