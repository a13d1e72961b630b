// One way into the crash reporter per program: FAULT_KIND selects which (set by tests/win/crash/CMakeLists.txt).
// Every fault sits in a function of its own name, which the report's call stack must show.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <vector>

#include "FaultHost.h"
#include "toolkit/EInputMaskError.h"

namespace faults {

volatile int zero = 0;
int* volatile nowhere = nullptr;

[[gnu::noinline]] void FaultAccessViolation() {
    *nowhere = 42;
}

[[gnu::noinline]] void FaultDivideByZero() {
    volatile int result = 7 / zero;
    (void)result;
}

[[gnu::noinline]] void FaultCppException() {
    throw std::runtime_error("Testfehler im Ereignis");
}

// Thrown inside the run-time library (std::__throw_out_of_range_fmt): the report names this function, not the
// library's, so such faults from different places stay different reports.
[[gnu::noinline]] void FaultOutOfRange() {
    const std::vector<int> none;
    volatile std::size_t index = 1;
    (void)none.at(index);
}

[[gnu::noinline]] void FaultTerminate() {
    std::terminate();
}

[[gnu::noinline]] void FaultAbort() {
    std::abort();
}

// A second place that aborts, with a body of its own so the compiler cannot fold it into FaultAbort.
[[gnu::noinline]] void FaultAbortElsewhere() {
    volatile int place = 2;
    (void)place;
    std::abort();
}

// Expected: two reports with keys of their own, one for each place, after a run without arguments and one with
// "elsewhere" in the same folder.
void FaultAbortByArgument() {
    if (std::wcsstr(GetCommandLineW(), L"elsewhere") != nullptr) {
        FaultAbortElsewhere();
    }
    FaultAbort();
}

[[gnu::noinline]] void FaultInvalidParameter() {
    // The run-time library reports the null destination to its invalid-parameter handler.
    _itoa_s(12345, nullptr, 8, 10);
}

struct Base {
    Base() { CallHook(); }
    virtual ~Base() = default;
    [[gnu::noinline]] void CallHook() { Hook(); }
    virtual void Hook() = 0;
};
struct Derived : Base {
    void Hook() override {}
};
[[gnu::noinline]] void FaultPureVirtual() {
    Derived d;
}

volatile bool keepGoing = true;
[[gnu::noinline]] int FaultStackOverflow(int depth) {
    volatile char pad[512];
    pad[depth % 512] = static_cast<char>(depth);
    return keepGoing ? FaultStackOverflow(depth + 1) + pad[(depth + 1) % 512] : 0;
}
void RunStackOverflow() {
    FaultStackOverflow(0);
}

[[gnu::noinline]] DWORD WINAPI FaultOnOtherThread(void*) {
    *nowhere = 7;
    return 0;
}
void RunThreadFault() {
    HANDLE thread = CreateThread(nullptr, 0, FaultOnOtherThread, nullptr, 0, nullptr);
    CloseHandle(thread);
}

// Threads that fault at the same moment, all at the same place.
HANDLE startTogether = nullptr;
[[gnu::noinline]] DWORD WINAPI FaultTogether(void*) {
    WaitForSingleObject(startTogether, INFINITE);
    *nowhere = 9;
    return 0;
}
void StartFaultingTogether(int threads) {
    startTogether = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < threads; ++i) {
        CloseHandle(CreateThread(nullptr, 0, FaultTogether, nullptr, 0, nullptr));
    }
    Sleep(100);
    SetEvent(startTogether);
}
void RunTwoThreadFaults() {
    StartFaultingTogether(2);
}
// As many threads as the command line's last argument says (2 when it names none).
void RunThreadFaultsAtOnce() {
    const wchar_t* last = std::wcsrchr(GetCommandLineW(), L' ');
    const int threads = last != nullptr ? static_cast<int>(std::wcstol(last + 1, nullptr, 10)) : 0;
    StartFaultingTogether(threads > 0 ? threads : 2);
}

// The main thread's stack overflows, and while its dialog shows another thread's does too.
[[gnu::noinline]] DWORD WINAPI OverflowLater(void*) {
    Sleep(1000);
    FaultStackOverflow(0);
    return 0;
}
void RunTwoStackOverflows() {
    CloseHandle(CreateThread(nullptr, 0, OverflowLater, nullptr, 0, nullptr));
    FaultStackOverflow(0);
}

// A password-like text in stack buffers of the callers of the fault, narrow and wide, still live when the report is
// built: none of it may appear in the report, the stack dump included. The test knows the same text.
constexpr char kSecret[] = "Zq8#Tv4!Lm2$Wp6&";

template <typename Char> void FillWithSecret(volatile Char* buffer, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<Char>(kSecret[i % (sizeof kSecret - 1)]);
    }
}

[[gnu::noinline]] void WideSecretThen(void (*fault)()) {
    volatile wchar_t wide[48];
    FillWithSecret(wide, 48);
    fault();
    (void)wide[0];
}

[[gnu::noinline]] void NarrowSecretThen(void (*fault)()) {
    volatile char narrow[80];
    FillWithSecret(narrow, 80);
    WideSecretThen(fault);
    (void)narrow[0];
}

void FaultSecretAccessViolation() {
    NarrowSecretThen(FaultAccessViolation);
}

void FaultSecretAbort() {
    NarrowSecretThen(FaultAbort);
}

void FaultSecretCppException() {
    NarrowSecretThen(FaultCppException);
}

[[gnu::noinline]] void FaultInputMask() {
    throw sigilbox::EInputMaskError("Die Eingabe passt nicht zur Maske.");
}

} // namespace faults

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return sigilbox::crashtest::RunFaultProgram(faults::FAULT_KIND);
}
