# Capstone, the disassembler of the crash report's failing code, as the imported target Capstone::capstone.
# Windows targets: the static x86-only build that scripts/install-capstone.sh makes from Debian's source package,
# in a fixed prefix per target. Native (unit tests): Debian's libcapstone-dev, the same version.
if(WIN32)
    set(SIGILBOX_CAPSTONE_PREFIX /usr/local/lib/sigilbox-capstone/${SIGILBOX_MINGW_PREFIX}
        CACHE PATH "Capstone built for this Windows target")
    set(_capstone_include ${SIGILBOX_CAPSTONE_PREFIX}/include)
    set(_capstone_library ${SIGILBOX_CAPSTONE_PREFIX}/lib/libcapstone.a)
else()
    find_path(_capstone_include capstone/capstone.h)
    find_library(_capstone_library NAMES capstone)
endif()
if(NOT EXISTS "${_capstone_include}/capstone/capstone.h" OR NOT EXISTS "${_capstone_library}")
    message(FATAL_ERROR "Capstone not found (${_capstone_library}): run scripts/install-deps.sh")
endif()
add_library(Capstone::capstone UNKNOWN IMPORTED)
set_target_properties(Capstone::capstone PROPERTIES IMPORTED_LOCATION ${_capstone_library}
                                                    INTERFACE_INCLUDE_DIRECTORIES ${_capstone_include})
