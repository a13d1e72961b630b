/*
 * Turns the numbers and kinds of a fault into the words a report prints. Exception codes are
 * looked up in one small table; ExceptionClassText adds the hex code to the name found, and
 * SehMessage builds on that unless it can word an access violation in full. Faults that come in
 * another way get their class from KindName and the type name passed in.
 */
#include "crash/report/FaultText.h"

namespace sigilbox::crash {

namespace {

struct CodeName {
    std::uint32_t code;
    const wchar_t* name;
};

constexpr CodeName kCodeNames[] = {
    {seh::kAccessViolation, L"access violation"},
    {seh::kIntDivideByZero, L"integer divide by zero"},
    {seh::kIntOverflow, L"integer overflow"},
    {seh::kFltDivideByZero, L"floating-point divide by zero"},
    {seh::kFltInvalidOperation, L"floating-point invalid operation"},
    {seh::kIllegalInstruction, L"illegal instruction"},
    {seh::kPrivInstruction, L"privileged instruction"},
    {seh::kStackOverflow, L"stack overflow"},
    {seh::kInPageError, L"in-page error"},
    {seh::kArrayBoundsExceeded, L"array bounds exceeded"},
    {seh::kDatatypeMisalignment, L"datatype misalignment"},
};

} // namespace

std::wstring ExceptionCodeName(std::uint32_t code) {
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return L"exception";
}

std::wstring ExceptionClassText(std::uint32_t code) {
    return ExceptionCodeName(code) + Format(L" (%08X)", static_cast<unsigned>(code));
}

std::wstring SehMessage(const SehFacts& fault, int pointerBytes) {
    const std::wstring at = L" bei Adresse " + AddressText(fault.address, pointerBytes) + L".";
    // Without both parameters neither the kind of access nor its target is known, so such an
    // access violation gets the general text too.
    if (fault.code != seh::kAccessViolation || fault.parameterCount < 2) {
        return ExceptionClassText(fault.code) + at;
    }
    // Only 1 and 8 are told apart; every other value, 0 included, reads as "Lesen".
    const wchar_t* verb = fault.parameters[0] == 1 ? L"Schreiben" : fault.parameters[0] == 8 ? L"Ausführen" : L"Lesen";
    return L"Zugriffsverletzung" + at + L" " + verb + L" von Adresse " +
           AddressText(fault.parameters[1], pointerBytes) + L".";
}

std::wstring KindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Terminate:
        return L"std::terminate";
    case FaultKind::Abort:
        return L"abort";
    case FaultKind::InvalidParameter:
        return L"invalid parameter";
    case FaultKind::PureCall:
        return L"pure virtual call";
    case FaultKind::Trace:
        return L"process trace";
    default:
        return L"";
    }
}

std::wstring FaultClassName(FaultKind kind, const std::wstring& typeName) {
    // A C++ exception has no kind text, so its type name is returned as it is, even when empty.
    if (kind == FaultKind::CppException) {
        return typeName;
    }
    return typeName.empty() ? KindName(kind) : KindName(kind) + L": " + typeName;
}

} // namespace sigilbox::crash
