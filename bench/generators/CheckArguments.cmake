# The arguments of sigilbox-gen, run as a test: cmake -DGEN=<path of sigilbox-gen> -P CheckArguments.cmake
# Each case: the arguments (separated by blanks), the exit code, and patterns that stderr and stdout must match.
set(cases
    "--help|0|^$|--count N.*--length L.*--pronounceable L"
    "16 1|2|^sigilbox-gen: unexpected argument 16: [^\n]*\n$|^$"
    "--length 8 8|2|^sigilbox-gen: unexpected argument 8[^\n]*\n$|^$"
    "--bogus|2|^sigilbox-gen: unknown option --bogus[^\n]*\n$|^$"
    "-h|2|^sigilbox-gen: unknown option -h[^\n]*\n$|^$"
    "--length|2|^sigilbox-gen: --length needs a value[^\n]*\n$|^$"
    "--length 12x|2|^sigilbox-gen: not a number: 12x[^\n]*\n$|^$"
    "--count -1|2|^sigilbox-gen: the count cannot be negative[^\n]*\n$|^$"
    "--classes ux|2|^sigilbox-gen: --classes takes[^\n]*\n$|^$"
    "--length 5000 --repeat|0|^sigilbox-gen: length 5000 capped to 999\n$|^[A-Za-z2-9]+\n$"
    "--length 5000|0|^sigilbox-gen: length 5000 lowered to the pool size 56 [^\n]*\n$|^[A-Za-z2-9]+\n$"
    "--pronounceable 5000|0|^sigilbox-gen: length 5000 capped to 999\n$|^[a-z]+\n$"
    "--count 3 --length 12|0|^$|^[A-Za-z2-9]+\n[A-Za-z2-9]+\n[A-Za-z2-9]+\n$"
    "--pronounceable 1|0|^$|^[b-df-hj-np-tv-xz]\n$"
)
set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 shown)
    list(GET fields 1 expected_code)
    list(GET fields 2 err_pattern)
    list(GET fields 3 out_pattern)
    separate_arguments(args UNIX_COMMAND "${shown}")
    execute_process(COMMAND ${GEN} ${args} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code STREQUAL expected_code OR NOT err MATCHES "${err_pattern}" OR NOT out MATCHES "${out_pattern}")
        message(SEND_ERROR "sigilbox-gen ${shown}: exit ${code} (expected ${expected_code})\nstderr: ${err}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) failed")
endif()
