// The crash reporter's handlers in the C++ and run-time libraries (LibraryWaysIn_win.cpp).
#pragma once

namespace sigilbox::crash {

// std::terminate, SIGABRT, the unhandled C++ exception of an event handler, and the run-time library's
// invalid-parameter and pure-call handlers; part of InstallHandlers.
void InstallLibraryHandlers();

} // namespace sigilbox::crash
