/*
 * Builds a small report document from a fault's summary and stores it in the report file under its
 * duplicate key.
 */
#include "crash/catch/ShortReport_win.h"

#include "crash/report/Describer_win.h"
#include "crash/report/FaultSummary_win.h"
#include "crash/report/SystemFacts_win.h"

namespace sigilbox::crash {

void SaveShortReport(const FaultRequest& fault, const SymbolTable& symbols, ReportFile& file, std::size_t sizeLimit) {
    const Describer describer(symbols, LoadedModules());
    ReportDocument doc;
    AddHeaderAndKey(doc, fault, Summarize(fault, describer), describer);
    doc.sections.emplace_back(L"short report", L"The full report of this fault could not be made in time.\r\n");
    // The text is rendered in a callback because the occurrence count is an argument that
    // SaveOccurrence supplies.
    file.SaveOccurrence(
        doc.key, [&](int count) { return doc.Render(count); }, sizeLimit);
}

} // namespace sigilbox::crash
