#include "crash/report/FaultSummary_win.h"

#include <cstdio>

#include "base/Module_win.h"
#include "base/PathName.h"
#include "crash/ReportStore.h"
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

} // namespace

FaultSummary Summarize(const FaultRequest& fault) {
    if (fault.kind == FaultKind::Seh) {
        return SummarizeProcessorFault(fault);
    }
    FaultSummary summary;
    summary.message = Utf8ToWide(fault.message);
    summary.className = FaultClassName(fault.kind, Utf8ToWide(fault.typeName));
    summary.address = fault.throwStack.count > 0 ? fault.throwStack.address[0] : 0;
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
        summary.address != 0 ? describer.Describe(summary.address, !fault.hasContext) : std::wstring(L"-");
    facts.trace = fault.kind == FaultKind::Trace;
    doc.header = HeaderRows(facts);
    doc.key = facts.trace ? "trace " + WideToUtf8(facts.dateTime)
                          : MakeDuplicateKey(summary.kindKey, describer.ModuleName(summary.address),
                                             describer.Relative(summary.address),
                                             WideToUtf8(facts.version) + " " + WideToUtf8(facts.build));
}

} // namespace sigilbox::crash
