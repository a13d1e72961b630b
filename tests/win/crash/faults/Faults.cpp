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
#include <string>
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
// Every second character is one of A..H: on x86 each wide pair (c1, c2) is the word 0x00c2'00c1, an address in the
// program's code at 0x00400000 and up, and some of those follow a call instruction there.
constexpr char kSecret[] = "JAdAVBCDRD'A=A.D";

// The test's own text where its command line gives one ("secret=...", drawn for this program's image), else the fixed
// one.
std::wstring Secret() {
    const wchar_t* given = std::wcsstr(GetCommandLineW(), L"secret=");
    if (given == nullptr) {
        return std::wstring(kSecret, kSecret + sizeof kSecret - 1);
    }
    std::wstring secret(given + 7);
    return secret.substr(0, secret.find(L' '));
}

template <typename Char> void FillWithSecret(volatile Char* buffer, std::size_t size) {
    const std::wstring secret = Secret();
    for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<Char>(secret[i % secret.size()]);
    }
}

// Word-aligned, as any buffer of this size: each wide pair is one stack word.
[[gnu::noinline]] void WideSecretThen(void (*fault)()) {
    alignas(4) volatile wchar_t wide[48];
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

// Faults that no C++ exception can unwind from, in the release flags: "continue" must still go on.
// A leaf with no calls, which GCC judges unable to throw, called directly by a function with a destructor to run:
// the call gets no entry in the caller's call-site table, so an unwind from the fault would end in std::terminate.
[[gnu::noinline]] void WriteThroughNull() {
    *nowhere = 11;
}

[[gnu::noinline]] void FaultInNothrowLeaf() {
    const std::string kept(64, 'x');
    WriteThroughNull();
    volatile char last = kept.back();
    (void)last;
}

// A fault inside a function that must not throw at all.
[[gnu::noinline]] void FaultInNoexceptFunction() noexcept {
    const std::string kept(64, 'y');
    *nowhere = 12;
    volatile char last = kept.back();
    (void)last;
}

// A thread the program did not create (a stand-in for a thread of a loaded DLL) faults while it holds a lock the
// main thread needs, taken by a guard whose destructor would release it. Expected after "continue": the thread is
// gone, the lock free again, and the window answers (SharedLockIsFree is the program's probe).
CRITICAL_SECTION sharedLock;

class SharedLockGuard {
public:
    SharedLockGuard() { EnterCriticalSection(&sharedLock); }
    ~SharedLockGuard() { LeaveCriticalSection(&sharedLock); }
    SharedLockGuard(const SharedLockGuard&) = delete;
    SharedLockGuard& operator=(const SharedLockGuard&) = delete;
};

// Called through a pointer: the call may throw as far as GCC knows, so the guard's destructor has a cleanup there.
void (*volatile faultWhileLocked)() = FaultAccessViolation;

[[gnu::noinline]] DWORD WINAPI FaultHoldingLock(void*) {
    const SharedLockGuard guard;
    faultWhileLocked();
    return 0;
}

void RunThreadHoldingLock() {
    InitializeCriticalSection(&sharedLock);
    CloseHandle(CreateThread(nullptr, 0, FaultHoldingLock, nullptr, 0, nullptr));
}

long SharedLockIsFree() {
    if (!TryEnterCriticalSection(&sharedLock)) {
        return 0;
    }
    LeaveCriticalSection(&sharedLock);
    return 1;
}

// Code written at run time has no unwind data: a JIT stub, or a thunk that calls a callback of ours. This stub
// sets up a frame of its own as such code does (push rbp; mov rbp, rsp; push rbx; push rsi; shadow space) and
// calls the function it is given, which faults. The report's stack must go on past the stub to the functions
// that called it.
[[gnu::noinline]] void FaultFromCallback() {
    *nowhere = 11;
}

[[gnu::noinline]] void CallStubWithoutUnwindData() {
#if defined(__x86_64__)
    static const unsigned char kStub[] = {
        0x55, 0x48, 0x89, 0xE5, 0x53, 0x56,              // push rbp; mov rbp, rsp; push rbx; push rsi
        0x6A, 0x00, 0x6A, 0x00, 0x6A, 0x00, 0x6A, 0x00,  // the shadow space for the callee, zeroed
        0xFF, 0xD1,                                      // call rcx
        0x48, 0x83, 0xC4, 0x20, 0x5E, 0x5B, 0x5D, 0xC3}; // add rsp, 32; pop rsi; pop rbx; pop rbp; ret
#else
    static const unsigned char kStub[] = {0x55, 0x89, 0xE5, 0x53, 0x56, // push ebp; mov ebp, esp; push ebx; push esi
                                          0x8B, 0x45, 0x08, 0xFF, 0xD0, // mov eax, [ebp + 8]; call eax
                                          0x5E, 0x5B, 0x5D, 0xC3};      // pop esi; pop ebx; pop ebp; ret
#endif
    void* code = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    std::memcpy(code, kStub, sizeof kStub);
    FlushInstructionCache(GetCurrentProcess(), code, sizeof kStub);
    reinterpret_cast<void (*)(void (*)())>(code)(FaultFromCallback);
}

void FaultInCodeWithoutUnwindData() {
    CallStubWithoutUnwindData();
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

// Another thread holds the lock of the heap that malloc uses, for good, when the main thread faults in the program's
// code: the first thing the process does with its unwind data. Expected: the dialog and the full report, as after
// any other fault (nothing on the way in to the crash path allocates or waits for that lock); exit code 1.
[[gnu::noinline]] DWORD WINAPI HoldCrtHeapLock(void* locked) {
    HeapLock(reinterpret_cast<HANDLE>(_get_heap_handle()));
    SetEvent(static_cast<HANDLE>(locked));
    Sleep(INFINITE);
    return 0;
}

void FaultWhileCrtHeapIsLocked() {
    HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, HoldCrtHeapLock, locked, 0, nullptr));
    WaitForSingleObject(locked, INFINITE);
    CloseHandle(locked);
    FaultAccessViolation();
}

// Expected: the dialog of the C++ exception shows; a second and a half later another thread takes the process
// heap's lock for good and faults, and the dialog's thread stops at its next allocation. The reporter sees the dialog
// fall silent and ends the process with both faults in the file (the second as a short report); exit code 1.
[[gnu::noinline]] DWORD WINAPI LockProcessHeapAndFault(void*) {
    Sleep(1500);
    HeapLock(GetProcessHeap());
    FaultAccessViolation();
    return 0;
}

void FaultCppExceptionThenFreezeTheDialog() {
    CloseHandle(CreateThread(nullptr, 0, LockProcessHeapAndFault, nullptr, 0, nullptr));
    FaultCppException();
}

// A fault in an exit handler registered before the crash reporter was made, so it runs after the reporter has
// ended. Expected: a short report at once (not after the reporter's bounds), exit code 1.
#ifdef FAULT_AT_EXIT
void FaultAtExit() {
    __builtin_trap();
}
int RegisterFaultAtExit() {
    std::atexit(FaultAtExit);
    return 0;
}
// Among the C run-time library's initialisers, which run before any C++ static object is made.
[[gnu::section(".CRT$XIY"), gnu::used]] int (*const registerFaultAtExit)() = RegisterFaultAtExit;
#endif

void FaultAfterTheReporterEnded() {
    std::exit(0);
}

[[gnu::noinline]] void FaultInputMask() {
    throw sigilbox::EInputMaskError("Die Eingabe passt nicht zur Maske.");
}

} // namespace faults

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
#ifdef FAULT_PROBE
    return sigilbox::crashtest::RunFaultProgram(faults::FAULT_KIND, faults::FAULT_PROBE);
#else
    return sigilbox::crashtest::RunFaultProgram(faults::FAULT_KIND);
#endif
}
