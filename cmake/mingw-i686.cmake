# Cross toolchain: 32-bit Windows with MinGW-w64.
set(SIGILBOX_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
