// What a report says about the fault: exception names and messages, the names of the other ways in.
#include "crash/report/FaultText.h"

#include <gtest/gtest.h>

#include <string>

namespace sigilbox::crash {
namespace {

// The code always follows in brackets as eight upper-case hex digits, padded with zeros. A code
// without a known name gets the plain word "exception", so 0 becomes "exception (00000000)".
TEST(FaultText, ProcessorExceptionClassNamesTheCode) {
    const struct {
        std::uint32_t code;
        const wchar_t* expected;
    } cases[] = {
        {seh::kAccessViolation, L"access violation (C0000005)"},
        {seh::kIntDivideByZero, L"integer divide by zero (C0000094)"},
        {seh::kStackOverflow, L"stack overflow (C00000FD)"},
        {seh::kDatatypeMisalignment, L"datatype misalignment (80000002)"},
        {0xE06D7363, L"exception (E06D7363)"},
        {0, L"exception (00000000)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExceptionClassText(c.code), c.expected);
    }
}

// Windows passes the kind of access as the first exception parameter: 0 for reading, 1 for
// writing, 8 for executing. A value outside these, here 5, is worded as reading.
TEST(FaultText, AccessViolationMessageNamesTheAccessAndBothAddresses) {
    const struct {
        std::uintptr_t access;
        const wchar_t* verb;
    } cases[] = {{0, L"Lesen"}, {1, L"Schreiben"}, {8, L"Ausführen"}, {5, L"Lesen"}};
    for (const auto& c : cases) {
        // The 2 is the number of valid parameters, followed by the access and the accessed
        // address. The second argument of SehMessage is the pointer size in bytes, which sets the
        // address width: 4 gives 8 digits, 8 gives 16.
        const SehFacts fault{seh::kAccessViolation, 0x401234, 2, {c.access, 0x10}};
        EXPECT_EQ(SehMessage(fault, 4),
                  std::wstring(L"Zugriffsverletzung bei Adresse 00401234. ") + c.verb + L" von Adresse 00000010.");
    }
    const SehFacts x64{seh::kAccessViolation, 0x7FF61234, 2, {1, 0}};
    EXPECT_EQ(SehMessage(x64, 8),
              L"Zugriffsverletzung bei Adresse 000000007FF61234. Schreiben von Adresse 0000000000000000.");
}

TEST(FaultText, OtherExceptionsAndShortRecordsGiveClassAndAddress) {
    EXPECT_EQ(SehMessage(SehFacts{seh::kIntDivideByZero, 0x401234, 0, {}}, 4),
              L"integer divide by zero (C0000094) bei Adresse 00401234.");
    // The array has two entries, but the count of 1 makes only the first valid. The 0 behind it
    // must not be printed as an accessed address, so the general wording is used.
    EXPECT_EQ(SehMessage(SehFacts{seh::kAccessViolation, 0x401234, 1, {1, 0}}, 4),
              L"access violation (C0000005) bei Adresse 00401234.")
        << "an access violation without the accessed address";
}

// Only for Terminate is the type name joined to a fixed text, and the colon is dropped when there
// is no type. A C++ exception has no fixed text to fall back on, so an empty type name stays
// empty.
TEST(FaultText, ClassOfTheOtherWaysIn) {
    const struct {
        FaultKind kind;
        const wchar_t* typeName;
        const wchar_t* expected;
    } cases[] = {
        {FaultKind::CppException, L"std::runtime_error", L"std::runtime_error"},
        {FaultKind::CppException, L"", L""},
        {FaultKind::Terminate, L"", L"std::terminate"},
        {FaultKind::Terminate, L"std::logic_error", L"std::terminate: std::logic_error"},
        {FaultKind::Abort, L"", L"abort"},
        {FaultKind::InvalidParameter, L"", L"invalid parameter"},
        {FaultKind::PureCall, L"", L"pure virtual call"},
        {FaultKind::Trace, L"", L"process trace"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FaultClassName(c.kind, c.typeName), c.expected);
    }
    // Processor exceptions have no fixed name for their kind, since ExceptionClassText names them
    // by code.
    EXPECT_EQ(KindName(FaultKind::Seh), L"");
}

} // namespace
} // namespace sigilbox::crash
