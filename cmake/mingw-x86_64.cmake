# Cross toolchain: 64-bit Windows with MinGW-w64.
set(SIGILBOX_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
