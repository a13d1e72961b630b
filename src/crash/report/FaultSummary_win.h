// What a report says about the fault itself, taken from the request the faulting thread filled: its class,
// message and address, the header rows, and the key that merges a repeated fault with its earlier report.
#pragma once

#include <cstdint>
#include <string>

#include "crash/report/FaultRequest_win.h"
#include "crash/report/Describer_win.h"

namespace sigilbox::crash {

struct FaultSummary {
    std::wstring className;
    std::wstring message;
    std::uintptr_t address = 0;
    bool addressFollowsCall = false; // `address` is a return address: the fault is the call that ends there
    std::uintptr_t stackPointer = 0; // where the stack dump starts; 0: not known (yet)
    std::string kindKey;
};

// Faults without a processor context are reported at the program's own code that led to them (FaultPlace.h), not
// at the reporter's handler or the run-time library functions that called it.
FaultSummary Summarize(const FaultRequest& fault, const Describer& describer);

// The header rows and the duplicate key (every trace is a report of its own).
void AddHeaderAndKey(ReportDocument& doc, const FaultRequest& fault, const FaultSummary& summary,
                     const Describer& describer);

} // namespace sigilbox::crash
