# Checks a released exe against the file the linker wrote:
#   cmake -DEXE=... -DLINKED=... -DOBJDUMP=... -DPE_CHECKSUM=... -DFORBIDDEN_PATHS=a|b -DMAX_BYTES=n
#         -DIMPORTS=allowed-imports.txt -P this
execute_process(COMMAND ${OBJDUMP} -h ${EXE} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${EXE}")
endif()
if(sections MATCHES "\\.debug_[a-z_]+")
    message(FATAL_ERROR "${EXE} still carries debug data (${CMAKE_MATCH_0})")
endif()

# The stamp is the linker's (the Info page's build date) and the checksum matches the file.
execute_process(COMMAND ${PE_CHECKSUM} --verify-stamp ${LINKED} ${EXE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE}: link stamp or checksum wrong")
endif()

# No path of the build machine: the same commit built in another folder must give the same bytes.
string(REPLACE "|" ";" forbidden "${FORBIDDEN_PATHS}")
file(STRINGS ${EXE} strings)
foreach(path IN LISTS forbidden)
    foreach(s IN LISTS strings)
        string(FIND "${s}" "${path}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${EXE} contains the path ${path}: \"${s}\"")
        endif()
    endforeach()
endforeach()

file(SIZE ${EXE} size)
message(STATUS "${EXE}: ${size} bytes")
if(size GREATER MAX_BYTES)
    message(FATAL_ERROR "${EXE} is ${size} bytes, over its budget of ${MAX_BYTES}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CheckImports.cmake)
