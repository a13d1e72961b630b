#include "base/StartupTrace_win.h"

namespace sigilbox {

// Kept in a file of its own: an exe that links another definition as an object never pulls this one from the
// archive.
void StartupMark(const char*) noexcept {}

} // namespace sigilbox
