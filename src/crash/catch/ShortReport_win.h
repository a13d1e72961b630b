// The short report of a fault whose full report cannot be had in time: the report step hangs, or the process ends
// before the fault's turn came. It says what the fault was and where (the header rows of a full report, with the
// same duplicate key, so it merges with that fault's other occurrences) and that it is short.
#pragma once

#include <cstddef>

#include "crash/report/FaultRequest_win.h"
#include "crash/files/ReportFile_win.h"
#include "crash/resources/SymbolTable.h"

namespace sigilbox::crash {

// Stores the short report of `fault` as a new occurrence in `file`. `symbols` must not change meanwhile (an empty
// table while the guard thread may still be loading the real one).
void SaveShortReport(const FaultRequest& fault, const SymbolTable& symbols, ReportFile& file, std::size_t sizeLimit);

} // namespace sigilbox::crash
