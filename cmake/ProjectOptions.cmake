option(SIGILBOX_BUILD_TESTS "Build the tests" ON)
option(SIGILBOX_BUILD_BENCH "Build the benchmarks (native only)" ON)
option(SIGILBOX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (native only)" OFF)

# Our own targets get the strict warning set; third-party code (GoogleTest) keeps its own flags.
function(sigilbox_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    if(WIN32)
        target_compile_definitions(${target} PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                    _WIN32_WINNT=0x0601 WINVER=0x0601)
    endif()
endfunction()

if(SIGILBOX_SANITIZE AND NOT WIN32)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
    # The two Windows targets: x86 (i686) and x64 (x86_64). The manifest names the architecture in Windows' words.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
        set(SIGILBOX_MANIFEST_ARCH amd64)
        set(SIGILBOX_WINE_ARCH win64) # the Wine that runs this build's programs (tools/wine-session.sh --arch)
        # x64 symbols carry no leading underscore.
        set(SIGILBOX_CXA_PURE_VIRTUAL __cxa_pure_virtual)
    else()
        set(SIGILBOX_MANIFEST_ARCH x86)
        set(SIGILBOX_WINE_ARCH win32)
        set(SIGILBOX_CXA_PURE_VIRTUAL ___cxa_pure_virtual)
    endif()
    # One self-contained exe: no libgcc/libstdc++/winpthread DLLs beside it. With -static a pure virtual call
    # jumps to address 0 unless the link keeps __cxa_pure_virtual.
    add_link_options(-static -static-libgcc -static-libstdc++ -Wl,-u,${SIGILBOX_CXA_PURE_VIRTUAL})
    # Prefer the static zlib over the import library.
    set(ZLIB_USE_STATIC_LIBS ON)
    # The crash reporter walks EBP chains for its call stacks (Windows' DbgHelp reads no DWARF).
    add_compile_options(-fno-omit-frame-pointer)
    # The program ships as one static exe: optimised for size, and one section per function and object, so the
    # linker drops what nothing uses. Frame pointers stay (above); unwind tables are untouched.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Os> -ffunction-sections -fdata-sections)
    add_link_options(-Wl,--gc-sections)
    # Paths that reach the program (debug data, from which the crash reporter's symbol table is made, and __FILE__)
    # are relative to the source tree, so the same commit built in two folders gives the same exe.
    string(FIND "${CMAKE_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/" _binary_in_source)
    if(NOT _binary_in_source EQUAL 0)
        add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
    endif()
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()
find_package(ZLIB REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/Capstone.cmake)

# Native tools the cross build runs on the build machine (checksum writer, resource generators).
# They are compiled with the host compiler from portable sources, so the cross build needs no second CMake tree.
find_program(SIGILBOX_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
function(sigilbox_host_tool name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(out ${CMAKE_BINARY_DIR}/host-tools/${name})
    set(abs_sources)
    foreach(src IN LISTS ARG_SOURCES)
        list(APPEND abs_sources ${PROJECT_SOURCE_DIR}/${src})
    endforeach()
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
        COMMAND ${SIGILBOX_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I${PROJECT_SOURCE_DIR}/src
                ${abs_sources} -o ${out} ${ARG_LIBS}
        DEPENDS ${abs_sources}
        COMMENT "Building host tool ${name}"
        VERBATIM)
    add_custom_target(host_${name} DEPENDS ${out})
    set(SIGILBOX_HOST_TOOL_${name} ${out} PARENT_SCOPE)
endfunction()

# One area of the program (a folder under src/): its portable sources form the library `<area>`, its `*_win.cpp`
# sources the library `<area>_win`, built only for Windows. Keeping the split by file name keeps the native build
# honest: it never sees a Windows source.
function(sigilbox_area area)
    cmake_parse_arguments(ARG "" "" "LIBS;WIN_LIBS" ${ARGN})
    file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(portable ${all_sources})
    list(FILTER portable EXCLUDE REGEX "_win\\.cpp$")
    set(win ${all_sources})
    list(FILTER win INCLUDE REGEX "_win\\.cpp$")
    if(portable)
        add_library(${area} STATIC ${portable})
        sigilbox_target_defaults(${area})
        target_link_libraries(${area} PUBLIC ${ARG_LIBS})
    else()
        add_library(${area} INTERFACE)
        target_include_directories(${area} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${area} INTERFACE ${ARG_LIBS})
    endif()
    if(WIN32 AND win)
        add_library(${area}_win STATIC ${win})
        sigilbox_target_defaults(${area}_win)
        target_link_libraries(${area}_win PUBLIC ${area} ${ARG_WIN_LIBS})
    elseif(WIN32)
        add_library(${area}_win INTERFACE)
        target_link_libraries(${area}_win INTERFACE ${area} ${ARG_WIN_LIBS})
    endif()
endfunction()
