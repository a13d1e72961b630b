// What a report says about the fault itself: the names of processor exceptions and of the other ways in, and the
// message of a processor exception. Plain numbers in, so the texts are the same on every machine.
#pragma once

#include <cstdint>
#include <string>

#include "crash/report/ReportText.h"

namespace sigilbox::crash {

enum class FaultKind { Seh, CppException, Terminate, Abort, InvalidParameter, PureCall, Trace };

// The exception codes a report names (the values of the Windows EXCEPTION_* constants).
namespace seh {
inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kIntDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kIntOverflow = 0xC0000095;
inline constexpr std::uint32_t kFltDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFltInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kPrivInstruction = 0xC0000096;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FD;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
} // namespace seh

// A processor exception as its record states it; for an access violation the first two parameters are the kind
// of access (0 read, 1 write, 8 execute) and the address that was accessed.
struct SehFacts {
    std::uint32_t code = 0;
    std::uintptr_t address = 0;
    std::uint32_t parameterCount = 0;
    std::uintptr_t parameters[2] = {};
};

// "access violation"; "exception" for a code without a name of its own.
std::wstring ExceptionCodeName(std::uint32_t code);
// The class a report gives a processor exception: "access violation (C0000005)".
std::wstring ExceptionClassText(std::uint32_t code);
// "Zugriffsverletzung bei Adresse 00401000. Lesen von Adresse 00000000." or "<class> bei Adresse 00401000."
std::wstring SehMessage(const SehFacts& fault, int pointerBytes = kPointerBytes);
// "std::terminate", "abort", ...; empty for a processor or C++ exception.
std::wstring KindName(FaultKind kind);
// The class a report gives a fault that is no processor exception: the C++ type of a C++ exception; otherwise the
// kind, followed by the type of the exception that led to it, if any ("std::terminate: std::logic_error").
std::wstring FaultClassName(FaultKind kind, const std::wstring& typeName);

} // namespace sigilbox::crash
