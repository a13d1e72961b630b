# Cross toolchain: 64-bit Windows with MinGW-w64 (posix threads) from Debian's packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SIGILBOX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SIGILBOX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SIGILBOX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SIGILBOX_MINGW_PREFIX}-windres)
set(CMAKE_AR ${SIGILBOX_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${SIGILBOX_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${SIGILBOX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows test executables through 64-bit Wine, inside the session that tools/wine-session.sh keeps.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
