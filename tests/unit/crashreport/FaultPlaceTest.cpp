// Which frame a report of abort, a pure virtual call, an invalid parameter or std::terminate names as the fault's
// place: the stacks below are the ones these faults have, with the names nm -C gives their functions.
#include "crash/report/FaultPlace.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace sigilbox::crash {
namespace {

// The qualified name of the function itself decides, not a match somewhere in the text.
// "abortTransfer(int)" merely starts like abort, and Mix has std:: in its return type and template
// argument, yet both count as the program's. In "void std::__sort<...>" the name behind the return
// type lies in std::, so it does not.
TEST(FaultPlace, TellsTheProgramsFunctionsFromTheReportersAndTheRunTimeLibrarys) {
    const struct {
        const char* function;
        bool program;
    } kCases[] = {
        {"faults::FaultAbort()", true},
        {"faults::Base::CallHook()", true},
        {"(anonymous namespace)::Helper(int)", true},
        {"wWinMain", true},
        {"", true}, // no symbol: rather name it than skip past it
        {"abortTransfer(int)", true},
        {"std::vector<int, std::allocator<int> > Mix<std::terminate_handler>(int)", true},
        {"sigilbox::crash::(anonymous namespace)::OnAbortSignal(int)", false},
        {"sigilbox::crash::CaptureCurrentStack(sigilbox::crash::FrameList&)", false},
        {"__cxa_pure_virtual", false},
        {"__wrap___cxa_throw", false},
        {"std::terminate()", false},
        {"__cxxabiv1::__terminate(void (*)())", false},
        {"__gnu_cxx::__verbose_terminate_handler()", false},
        {"void std::__sort<int*, __gnu_cxx::__ops::_Iter_less_iter>(int*, int*, __gnu_cxx::__ops::_Iter_less_iter)",
         false},
        {"_Unwind_RaiseException", false},
        {"__gxx_personality_seh0", false},
        {"_GCC_specific_handler", false},
        {"__mingw_raise_matherr", false},
        {"_invalid_parameter_noinfo", false},
        {"abort", false},
        {"raise", false},
        {"_assert", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(IsProgramFunction(c.function), c.program);
    }
}

// `frames` runs from the innermost frame outwards, and `firstCandidate` is the index where the
// search starts. `expect` is an index into the same list, counted from its beginning and not from
// the search start.
struct PlaceCase {
    const char* name;
    std::vector<FrameFacts> frames;
    std::size_t firstCandidate;
    std::size_t expect;
};

// A frame is taken when its flag is true and its function passes as the program's. In the first
// case the search starts at 1, passes over the two system frames and stops at 3, FaultAbort; the
// caller at 4 would fit too, but comes later.
TEST(FaultPlace, NamesTheFirstFrameOfTheProgramsCodeOutsideTheHandler) {
    const FrameFacts handler{true, "sigilbox::crash::(anonymous namespace)::OnAbortSignal(int)"};
    // The empty name alone would count as the program's, so it is the false flag that keeps these
    // frames from being chosen.
    const FrameFacts systemDll{false, ""};
    const FrameFacts faultAbort{true, "faults::FaultAbort()"};
    const FrameFacts caller{true, "faults::NarrowSecretThen(void (*)())"};
    // Without a symbol the reporter's own frame looks like program code. In the case without a
    // symbol table, only the search start of 1 keeps the handler at index 0 from being named.
    const FrameFacts unnamed{true, ""};
    const PlaceCase kCases[] = {
        {"abort: handler, raise and abort in msvcrt.dll, then the program",
         {handler, systemDll, systemDll, faultAbort, caller},
         1,
         3},
        {"terminate: the static run-time library in the executable",
         {{true, "sigilbox::crash::(anonymous namespace)::OnTerminate()"},
          {true, "__cxxabiv1::__terminate(void (*)())"},
          {true, "std::terminate()"},
          {true, "faults::FaultTerminate()"}},
         1,
         3},
        {"pure virtual call: the reporter's __cxa_pure_virtual, then the caller",
         {{true, "sigilbox::crash::(anonymous namespace)::OnPureCall()"},
          {true, "__cxa_pure_virtual"},
          {true, "faults::Base::CallHook()"},
          {true, "faults::Base::Base()"}},
         1,
         2},
        {"no symbol table: the handler's caller marks where the search starts",
         {unnamed, systemDll, unnamed, unnamed},
         1,
         2},
        {"handler's caller not found: the reporter is skipped by name", {handler, systemDll, faultAbort}, 0, 2},
        {"nothing but run-time code: the first frame as before", {handler, systemDll, systemDll}, 1, 0},
        {"search start past the end", {handler, faultAbort}, 5, 0},
        {"no frames", {}, 0, 0},
        {"a program frame before the search start is not taken", {faultAbort, systemDll, caller}, 1, 2},
    };
    // Index 0 is also the answer when the search finds nothing, even with a start of 5 in a list
    // of two frames. For an empty list 0 refers to no frame, so a caller has to check for that
    // before indexing.
    for (const PlaceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceOfFault(c.frames, c.firstCandidate), c.expect);
    }
}

} // namespace
} // namespace sigilbox::crash
