# Shared body of the MinGW-w64 cross toolchain files (posix threads, Debian's packages). The including file sets
# SIGILBOX_MINGW_PROCESSOR (i686 or x86_64); the tool prefix follows from it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${SIGILBOX_MINGW_PROCESSOR})

set(SIGILBOX_MINGW_PREFIX ${SIGILBOX_MINGW_PROCESSOR}-w64-mingw32)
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

# ctest runs the Windows test executables through Wine (64-bit Wine for x86_64), inside the session that
# tools/wine-session.sh keeps.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
