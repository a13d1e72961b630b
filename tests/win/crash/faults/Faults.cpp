// One way into the crash reporter per program: FAULT_KIND selects which (set by tests/win/crash/CMakeLists.txt).
// Every fault sits in a function of its own name, which the report's call stack must show.
#include <windows.h>

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// Two threads fault at the same moment.
HANDLE startBoth = nullptr;
[[gnu::noinline]] DWORD WINAPI FaultTogether(void*) {
    WaitForSingleObject(startBoth, INFINITE);
    *nowhere = 9;
    return 0;
}
void RunTwoThreadFaults() {
    startBoth = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, FaultTogether, nullptr, 0, nullptr));
    CloseHandle(CreateThread(nullptr, 0, FaultTogether, nullptr, 0, nullptr));
    Sleep(100);
    SetEvent(startBoth);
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

// The header of a heap overwritten, as a stray write of the program might: Wine then refuses every allocation from
// it (Windows may end the process at the next one: that is not provable here).
void BreakHeap(HANDLE heap) {
    std::memset(static_cast<void*>(heap), 0xA5, 256);
}

// Expected: the dialog and the full report in bugreport.txt, though the heap that malloc uses is broken (the crash
// path allocates from its own reserve); "Anwendung schließen" gives exit code 1.
[[gnu::noinline]] void FaultAfterBreakingCrtHeap() {
    BreakHeap(reinterpret_cast<HANDLE>(_get_heap_handle()));
    __builtin_trap();
}

// Expected: with the process heap broken too, the system's windows cannot be made; a short report of the fault (its
// code, place and the return addresses on this thread's stack, named) is appended to bugreport.txt, exit code 1.
[[gnu::noinline]] void FaultAfterBreakingBothHeaps() {
    BreakHeap(reinterpret_cast<HANDLE>(_get_heap_handle()));
    BreakHeap(GetProcessHeap());
    __builtin_trap();
}

// Expected: as FaultAfterBreakingBothHeaps, and the password-like text on the stack is not in the short report.
void FaultSecretAfterBreakingBothHeaps() {
    NarrowSecretThen(FaultAfterBreakingBothHeaps);
}

[[gnu::noinline]] void FaultInputMask() {
    throw sigilbox::EInputMaskError("Die Eingabe passt nicht zur Maske.");
}

} // namespace faults

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return sigilbox::crashtest::RunFaultProgram(faults::FAULT_KIND);
}
