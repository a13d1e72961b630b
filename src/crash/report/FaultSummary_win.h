// What a report says about the fault itself, taken from the request the faulting thread filled: its class,
// message and address, the header rows, and the key that merges a repeated fault with its earlier report.
#pragma once

#include <cstdint>
#include <string>

#include "crash/CrashInternals_win.h"
#include "crash/report/Describer_win.h"

namespace sigilbox::crash {

struct FaultSummary {
    std::wstring className;
    std::wstring message;
    std::uintptr_t address = 0;
    std::uintptr_t stackPointer = 0; // where the stack dump starts; 0: not known (yet)
    std::string kindKey;
};

FaultSummary Summarize(const FaultRequest& fault);

// The header rows and the duplicate key (every trace is a report of its own).
void AddHeaderAndKey(ReportDocument& doc, const FaultRequest& fault, const FaultSummary& summary,
                     const Describer& describer);

} // namespace sigilbox::crash
