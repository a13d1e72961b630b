#include "crash/report/FaultSummary_win.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "base/Module_win.h"
#include "base/PathName.h"
#include "crash/report/FaultPlace.h"
#include "crash/report/SystemFacts_win.h"

namespace sigilbox::crash {

static_assert(seh::kAccessViolation == EXCEPTION_ACCESS_VIOLATION &&
              seh::kIntDivideByZero == EXCEPTION_INT_DIVIDE_BY_ZERO && seh::kIntOverflow == EXCEPTION_INT_OVERFLOW &&
              seh::kFltDivideByZero == EXCEPTION_FLT_DIVIDE_BY_ZERO &&
              seh::kFltInvalidOperation == EXCEPTION_FLT_INVALID_OPERATION &&
              seh::kIllegalInstruction == EXCEPTION_ILLEGAL_INSTRUCTION &&
              seh::kPrivInstruction == EXCEPTION_PRIV_INSTRUCTION && seh::kStackOverflow == EXCEPTION_STACK_OVERFLOW &&
              seh::kInPageError == EXCEPTION_IN_PAGE_ERROR &&
              seh::kArrayBoundsExceeded == EXCEPTION_ARRAY_BOUNDS_EXCEEDED &&
              seh::kDatatypeMisalignment == EXCEPTION_DATATYPE_MISALIGNMENT);

namespace {

SehFacts SehFactsOf(const EXCEPTION_RECORD& record) {
    SehFacts facts;
    facts.code = record.ExceptionCode;
    facts.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    facts.parameterCount = record.NumberParameters;
    for (DWORD i = 0; i < std::size(facts.parameters) && i < record.NumberParameters; ++i) {
        facts.parameters[i] = record.ExceptionInformation[i];
    }
    return facts;
}

// The place of `address` as the faulting thread's stack described it, else described now.
AddressPlace PlaceOf(std::uintptr_t address, bool returnAddress, const DescribedStack& faulting,
                     const Describer& describer) {
    for (const AddressPlace& place : faulting.places) {
        if (place.address == address && place.returnAddress == returnAddress) {
            return place;
        }
    }
    return describer.Place(address, returnAddress);
}

FaultSummary SummarizeProcessorFault(const FaultRequest& fault, const DescribedStack& faulting,
                                     const Describer& describer) {
    FaultSummary summary;
    summary.className = ExceptionClassText(fault.record.ExceptionCode);
    summary.message = SehMessage(SehFactsOf(fault.record));
    const auto address = reinterpret_cast<std::uintptr_t>(fault.record.ExceptionAddress);
    if (address != 0) {
        summary.place = PlaceOf(address, false, faulting, describer);
    }
    summary.stackPointer = StackPointer(fault.context);
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", fault.record.ExceptionCode);
    summary.kindKey = code;
    return summary;
}

// The frame the handler's caller returns to is where the search starts: everything inside is the reporter's, even
// when the symbol table is missing. `stack` is the throw stack, each frame a return address.
const AddressPlace& PlaceOnStack(const FaultRequest& fault, const DescribedStack& stack) {
    std::vector<FrameFacts> facts;
    facts.reserve(stack.places.size());
    for (const AddressPlace& place : stack.places) {
        facts.push_back({place.inExecutable, place.function});
    }
    const auto caller = std::find_if(stack.places.begin(), stack.places.end(),
                                     [&](const AddressPlace& place) { return place.address == fault.handlerReturn; });
    const std::size_t first = fault.handlerReturn != 0 && caller != stack.places.end()
                                  ? static_cast<std::size_t>(caller - stack.places.begin())
                                  : 0;
    return stack.places[PlaceOfFault(facts, first)];
}

} // namespace

FaultSummary Summarize(const FaultRequest& fault, const DescribedStack& faulting, const Describer& describer) {
    if (fault.kind == FaultKind::Seh) {
        return SummarizeProcessorFault(fault, faulting, describer);
    }
    FaultSummary summary;
    summary.message = Utf8ToWide(fault.message);
    summary.className = FaultClassName(fault.kind, Utf8ToWide(fault.typeName));
    // Every fault without a processor context names the program's code: abort, terminate and the like past the
    // reporter's handler, a C++ exception thrown inside the run-time library (std::vector::at) past the library's
    // throwing helper, so such faults from different places stay different reports. A trace is no fault: its first
    // frame stays.
    if (fault.kind == FaultKind::Trace && fault.throwStack.count > 0) {
        summary.place = describer.Place(fault.throwStack.address[0], true);
    } else if (!faulting.places.empty()) {
        summary.place = PlaceOnStack(fault, faulting);
    }
    summary.stackPointer = fault.kind == FaultKind::Trace ? 0 : fault.stackPointer; // a trace dumps the main thread's
    summary.kindKey = WideToUtf8(summary.className);
    return summary;
}

void AddHeaderAndKey(ReportDocument& doc, const FaultRequest& fault, const FaultSummary& summary) {
    const std::wstring exePath = ModulePath();
    HeaderFacts facts;
    facts.dateTime = LocalTimeText();
    facts.executable = FileNameOf(exePath);
    facts.version = FileVersion(exePath);
    facts.build = Format(L"%08X", static_cast<unsigned>(LinkTimestamp()));
    facts.windowsVersion = WindowsVersion();
    facts.exceptionClass = summary.className;
    facts.exceptionMessage = summary.message;
    facts.threadId = Format(L"$%X", static_cast<unsigned>(fault.threadId));
    facts.exceptionAddress = summary.place.address != 0 ? summary.place.text : std::wstring(L"-");
    facts.trace = fault.kind == FaultKind::Trace;
    doc.header = HeaderRows(facts);
    doc.key = facts.trace ? "trace " + WideToUtf8(facts.dateTime)
                          : MakeDuplicateKey(summary.kindKey, ModuleNameOf(summary.place),
                                             RelativeAddressOf(summary.place),
                                             WideToUtf8(facts.version) + " " + WideToUtf8(facts.build));
}

} // namespace sigilbox::crash
