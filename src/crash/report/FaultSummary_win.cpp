#include "crash/report/FaultSummary_win.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "base/Module_win.h"
#include "base/PathName.h"
#include "crash/files/ReportStore.h"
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

FaultSummary SummarizeProcessorFault(const FaultRequest& fault) {
    FaultSummary summary;
    summary.className = ExceptionClassText(fault.record.ExceptionCode);
    summary.message = SehMessage(SehFactsOf(fault.record));
    summary.address = reinterpret_cast<std::uintptr_t>(fault.record.ExceptionAddress);
    summary.stackPointer = StackPointer(fault.context);
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", fault.record.ExceptionCode);
    summary.kindKey = code;
    return summary;
}

// The frame the handler's caller returns to is where the search starts: everything inside is the reporter's, even
// when the symbol table is missing.
std::uintptr_t PlaceOnStack(const FaultRequest& fault, const Describer& describer) {
    const std::span<const std::uintptr_t> frames(fault.throwStack.address,
                                                 static_cast<std::size_t>(fault.throwStack.count));
    std::vector<std::string> names;
    names.reserve(frames.size());
    std::vector<FrameFacts> facts;
    for (const std::uintptr_t address : frames) {
        names.push_back(describer.FunctionName(address, true));
        facts.push_back({describer.InExecutable(address), names.back()});
    }
    const auto caller = std::find(frames.begin(), frames.end(), fault.handlerReturn);
    const std::size_t first =
        fault.handlerReturn != 0 && caller != frames.end() ? static_cast<std::size_t>(caller - frames.begin()) : 0;
    return frames[PlaceOfFault(facts, first)];
}

} // namespace

FaultSummary Summarize(const FaultRequest& fault, const Describer& describer) {
    if (fault.kind == FaultKind::Seh) {
        return SummarizeProcessorFault(fault);
    }
    FaultSummary summary;
    summary.message = Utf8ToWide(fault.message);
    summary.className = FaultClassName(fault.kind, Utf8ToWide(fault.typeName));
    // Every fault without a processor context names the program's code: abort, terminate and the like past the
    // reporter's handler, a C++ exception thrown inside the run-time library (std::vector::at) past the library's
    // throwing helper, so such faults from different places stay different reports. A trace is no fault: its first
    // frame stays.
    if (fault.throwStack.count > 0) {
        summary.address = fault.kind == FaultKind::Trace ? fault.throwStack.address[0] : PlaceOnStack(fault, describer);
    }
    summary.addressFollowsCall = true;
    summary.stackPointer = fault.kind == FaultKind::Trace ? 0 : fault.stackPointer; // a trace dumps the main thread's
    summary.kindKey = WideToUtf8(summary.className);
    return summary;
}

void AddHeaderAndKey(ReportDocument& doc, const FaultRequest& fault, const FaultSummary& summary,
                     const Describer& describer) {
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
    facts.exceptionAddress =
        summary.address != 0 ? describer.Describe(summary.address, summary.addressFollowsCall) : std::wstring(L"-");
    facts.trace = fault.kind == FaultKind::Trace;
    doc.header = HeaderRows(facts);
    doc.key = facts.trace ? "trace " + WideToUtf8(facts.dateTime)
                          : MakeDuplicateKey(summary.kindKey, describer.ModuleName(summary.address),
                                             describer.Relative(summary.address),
                                             WideToUtf8(facts.version) + " " + WideToUtf8(facts.build));
}

} // namespace sigilbox::crash
