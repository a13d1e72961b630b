// What a report says about the fault itself, taken from the request the faulting thread filled: its class,
// message and address, the header rows, and the key that merges a repeated fault with its earlier report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crash/report/FaultRequest_win.h"
#include "crash/report/Describer_win.h"

namespace sigilbox::crash {

// A call stack with each of its frames described once.
struct DescribedStack {
    FrameList frames;
    bool exactFirst = false;          // frame 0 is the faulting instruction itself
    std::vector<AddressPlace> places; // one a frame
};

struct FaultSummary {
    std::wstring className;
    std::wstring message;
    // Where the fault is reported, described (address 0: nowhere). A return address stands for the call that
    // ends there.
    AddressPlace place;
    std::uintptr_t stackPointer = 0; // where the stack dump starts; 0: not known (yet)
    std::string kindKey;
};

// Faults without a processor context are reported at the program's own code that led to them (FaultPlace.h), not
// at the reporter's handler or the run-time library functions that called it. `faulting`: the faulting thread's
// stack as described (empty for a trace); the place is taken from it where it lies there.
FaultSummary Summarize(const FaultRequest& fault, const DescribedStack& faulting, const Describer& describer);

// The header rows and the duplicate key (every trace is a report of its own).
void AddHeaderAndKey(ReportDocument& doc, const FaultRequest& fault, const FaultSummary& summary);

} // namespace sigilbox::crash
