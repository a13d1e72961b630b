#include "crash/report/FaultPlace.h"

#include <array>

namespace sigilbox::crash {

namespace {

// Names as nm -C writes them. The reporter's own code lives in one namespace, apart from the extern "C" entry points
// it defines for the run-time library (__cxa_pure_virtual, the throw wrapper).
constexpr std::array<std::string_view, 15> kForeignPrefixes = {
    "sigilbox::crash::",  "std::",          "__cxxabiv1::",      "__gnu_cxx::",           "__cxa_",
    "__wrap___cxa_",      "_Unwind_",       "__gxx_personality", "_GCC_specific_handler", "__mingw",
    "_invalid_parameter", "_invoke_watson", "_purecall",         "__terminate",           "__unexpected",
};
constexpr std::array<std::string_view, 6> kForeignNames = {"abort",    "raise",         "_assert",
                                                           "_wassert", "__assert_func", "terminate"};

// "void std::__sort<int*>(int*, int*)" -> "std::__sort<int*>(int*, int*)": template functions carry their return
// type in front; a space inside template arguments or before the parameters is no such separator.
std::string_view WithoutReturnType(std::string_view name) {
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (depth == 0 && c == '(') {
            return name;
        } else if (depth == 0 && c == ' ') {
            return name.substr(i + 1);
        }
    }
    return name;
}

// "abort" and "abort()" alike, but not "abortTransfer()".
bool IsCalled(std::string_view name, std::string_view plain) {
    return name.starts_with(plain) && (name.size() == plain.size() || name[plain.size()] == '(');
}

} // namespace

bool IsProgramFunction(std::string_view function) {
    const std::string_view name = WithoutReturnType(function);
    for (const std::string_view prefix : kForeignPrefixes) {
        if (name.starts_with(prefix)) {
            return false;
        }
    }
    for (const std::string_view plain : kForeignNames) {
        if (IsCalled(name, plain)) {
            return false;
        }
    }
    return true;
}

std::size_t PlaceOfFault(std::span<const FrameFacts> frames, std::size_t firstCandidate) {
    for (std::size_t i = firstCandidate; i < frames.size(); ++i) {
        if (frames[i].inExecutable && IsProgramFunction(frames[i].function)) {
            return i;
        }
    }
    return 0;
}

} // namespace sigilbox::crash
