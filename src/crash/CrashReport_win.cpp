// Building the text of a report: header, call stacks of all threads, modules, processes, hardware, a stack dump
// and a listing of the failing code. Runs on the guard thread. It never reads window texts: the password lives in
// an edit control and must not reach a report.
#include "crash/CrashInternals_win.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "crash/ReportStore.h"
#include "crash/report/CallInstruction.h"
#include "base/Module_win.h"
#include "base/PathName.h"
#include "base/Handles_win.h"

namespace sigilbox::crash {

namespace {

// The buffer holds 512 wide characters including the terminator. A text that does not fit makes
// swprintf return a negative number, and the caller then gets an empty string rather than a cut
// one. That is why paths and other texts of unbounded length are appended with + outside this
// function.
template <typename... Args> std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t buffer[512];
    const int n = std::swprintf(buffer, std::size(buffer), format, args...);
    return n < 0 ? std::wstring{} : std::wstring(buffer, static_cast<std::size_t>(n));
}

// An address as the report writes it: all digits of a pointer (8 on x86, 16 on x64).
std::wstring AddressText(std::uintptr_t address) {
    // The width is passed at run time, two digits a byte: with 4-byte pointers 0x401234 becomes
    // 00401234. Widening to unsigned long long lets one format string serve both pointer sizes.
    return Format(L"%0*llX", static_cast<int>(2 * sizeof address), static_cast<unsigned long long>(address));
}

// Reading our own process through ReadProcessMemory turns an unmapped address into a false result,
// where a plain dereference would fault inside the crash reporter. A partial read counts as a
// failure too, so callers never use a half-filled buffer.
bool ReadMemory(std::uintptr_t address, void* out, std::size_t size) {
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, size, &read) &&
           read == size;
}

// One loaded image, covering the half-open range [base, base + size). An entry whose information
// could not be read keeps base and size 0 and so matches no address.
struct Module {
    std::uintptr_t base = 0;
    std::uint32_t size = 0;
    std::wstring path;
    std::wstring name;
};

std::vector<Module> LoadedModules() {
    std::vector<Module> modules;
    HMODULE handles[512];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), handles, sizeof handles, &needed)) {
        return modules;
    }
    // `needed` is the byte count for the whole module list, which may be more than the array
    // holds. With 600 modules on x64 it is 4800, 4800 / 8 gives 600, and the minimum caps the loop
    // at the 512 handles really stored.
    const std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), std::size(handles));
    for (std::size_t i = 0; i < count; ++i) {
        MODULEINFO info{};
        GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof info);
        const std::wstring path = ModulePath(handles[i]);
        modules.push_back(Module{reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll),
                                 static_cast<std::uint32_t>(info.SizeOfImage), path, FileNameOf(path)});
    }
    return modules;
}

// Returns a pointer into `modules`, valid as long as that vector is not changed; null means the
// address lies in no listed module. Comparing the difference with the size avoids computing base +
// size, which could wrap. With base 0x400000 and size 0x1000, 0x400FFF is inside and 0x401000 is
// not.
const Module* ModuleAt(const std::vector<Module>& modules, std::uintptr_t address) {
    for (const Module& m : modules) {
        if (address >= m.base && address - m.base < m.size) {
            return &m;
        }
    }
    return nullptr;
}

// Turns addresses into report text and answers questions about code. The module list is taken
// once, in the constructor, so all parts of one report see the same modules. It keeps a reference
// to the ReportContext, which must outlive it, and uses `symbols` without a null check.
class Describer {
public:
    Describer(const ReportContext& context) : context_(context), modules_(LoadedModules()) {
        exeBase_ = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    }

    // "00401234 +00001234 Sigilbox.exe  Sigilbox_MainForm.cpp 215 +3  TSigilboxMainForm::ButtonKopierenClick +0x12"
    // A return address is looked up one byte back: after a call to a function that does not return, it already
    // points at the next function.
    std::wstring Describe(std::uintptr_t address, bool returnAddress = false) const {
        std::wstring line = AddressText(address);
        const Module* m = ModuleAt(modules_, address);
        if (m == nullptr) {
            return line + L" (no module)";
        }
        line += Format(L" +%08X %-16ls", static_cast<unsigned>(address - m->base), m->name.c_str());
        // The symbol table describes our own executable, so an address in another module gets its
        // name and offset and nothing more.
        if (m->base == exeBase_) {
            // The byte taken off for the lookup is added back to the function offset below, so the
            // report shows the true distance. For a return address at 0x1235 in a function
            // starting at 0x1200, the lookup uses 0x1234, finds offset 0x34, and the line shows
            // +0x35.
            const std::uint32_t rva = static_cast<std::uint32_t>(address - m->base) - (returnAddress ? 1 : 0);
            SymbolLocation loc = context_.symbols->Lookup(rva);
            loc.functionOffset += returnAddress ? 1 : 0;
            if (!loc.file.empty()) {
                line += L" " + Utf8ToWide(loc.file) + Format(L" %u", loc.line);
                if (loc.functionLine != 0) {
                    line += Format(L" +%u", loc.line - loc.functionLine);
                }
            }
            if (!loc.function.empty()) {
                line += L"  " + Utf8ToWide(loc.function) + Format(L" +0x%X", loc.functionOffset);
            }
        }
        return line;
    }

    std::string ModuleName(std::uintptr_t address) const {
        const Module* m = ModuleAt(modules_, address);
        return m == nullptr ? std::string("?") : WideToUtf8(m->name);
    }
    // The offset within the module, which stays the same when the module is loaded at another
    // base; the duplicate key relies on this. Outside any module it is the address itself, cut to
    // 32 bits.
    std::uint32_t Relative(std::uintptr_t address) const {
        const Module* m = ModuleAt(modules_, address);
        return static_cast<std::uint32_t>(m == nullptr ? address : address - m->base);
    }
    // Requires both a loaded module and an executable page. Executable memory outside the module
    // list therefore does not count as code, nor do the data pages of a module.
    bool IsCode(std::uintptr_t address) const {
        if (ModuleAt(modules_, address) == nullptr) {
            return false;
        }
        MEMORY_BASIC_INFORMATION region{};
        constexpr DWORD kExecutable =
            PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        return VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) != 0 &&
               (region.Protect & kExecutable) != 0;
    }
    // Executable code right after a call instruction (E8 rel32 into loaded code, or FF /2 whose encoded form ends
    // exactly here): a value on the stack that passes this is a return address, not data that happens to look
    // like one.
    bool IsReturnAddress(std::uintptr_t address) const {
        BytesBeforeReturn before{};
        // The size test comes first because the subtraction below would wrap for a very small
        // address. The code test then rejects most stack values before any memory is read.
        if (address < before.size() || !IsCode(address) ||
            !ReadMemory(address - before.size(), before.data(), before.size())) {
            return false;
        }
        const std::optional<std::int32_t> relative = DirectCallDisplacement(before);
        // A direct call's target is its return address plus the signed displacement. Going through
        // intptr_t extends the sign on x64, so a backward call works: 0x401005 with displacement
        // -5 gives 0x401000. Requiring the target to be code as well rejects bytes that merely
        // resemble a call.
        return (relative && IsCode(address + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(*relative)))) ||
               IndirectCallEndsHere(before);
    }
    // Whether the function holding `address` has set up its EBP frame by then (a leaf function may have none).
    bool HasFrameAt(std::uintptr_t address) const {
        const auto [start, unused] = FunctionBounds(address);
        std::uint8_t prologue[3] = {};
        if (start == 0 || !ReadMemory(start, prologue, sizeof prologue)) {
            return true; // unknown: trust the chain
        }
        // The three bytes are `push ebp` (one byte) and `mov ebp, esp` (two bytes). The frame is
        // in place once both have run, so an address at offset 0 or 1 still sees the caller's EBP,
        // and from offset 3 on it is the function's own.
        const bool pushesFrame = prologue[0] == 0x55 && prologue[1] == 0x89 && prologue[2] == 0xE5;
        return pushesFrame && address - start >= 3;
    }
    // Start and end of the function around `address` in our own image, as far as the symbols tell.
    std::pair<std::uintptr_t, std::uintptr_t> FunctionBounds(std::uintptr_t address) const {
        if (address < exeBase_) {
            return {0, 0};
        }
        const SymbolLocation loc = context_.symbols->Lookup(static_cast<std::uint32_t>(address - exeBase_));
        if (loc.function.empty()) {
            return {0, 0};
        }
        return {address - loc.functionOffset, 0};
    }
    const std::vector<Module>& Modules() const { return modules_; }

private:
    const ReportContext& context_;
    std::vector<Module> modules_;
    std::uintptr_t exeBase_ = 0;
};

// Codes without a text of their own come out as plain "exception". Both callers add the
// hexadecimal code, so such a fault can still be told apart: a floating-point overflow reads
// "exception (C0000091)".
std::wstring ExceptionCodeName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return L"access violation";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return L"integer divide by zero";
    case EXCEPTION_INT_OVERFLOW:
        return L"integer overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        return L"floating-point divide by zero";
    case EXCEPTION_FLT_INVALID_OPERATION:
        return L"floating-point invalid operation";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return L"illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
        return L"privileged instruction";
    case EXCEPTION_STACK_OVERFLOW:
        return L"stack overflow";
    case EXCEPTION_IN_PAGE_ERROR:
        return L"in-page error";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return L"array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return L"datatype misalignment";
    default:
        return L"exception";
    }
}

std::wstring SehMessage(const EXCEPTION_RECORD& record) {
    // The parameter count is checked before the two values are used: the first tells the kind of
    // access, the second the address that was accessed. That address differs from
    // ExceptionAddress, which is the instruction that failed; the message names both.
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        const wchar_t* verb = record.ExceptionInformation[0] == 1   ? L"Schreiben"
                              : record.ExceptionInformation[0] == 8 ? L"Ausführen"
                                                                    : L"Lesen";
        return L"Zugriffsverletzung bei Adresse " +
               AddressText(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)) + L". " + verb +
               L" von Adresse " + AddressText(record.ExceptionInformation[1]) + L".";
    }
    return ExceptionCodeName(record.ExceptionCode) +
           Format(L" (%08X) bei Adresse ", static_cast<unsigned>(record.ExceptionCode)) +
           AddressText(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)) + L".";
}

// The empty default covers Seh and CppException, which Summarize names by exception code and by
// type name instead.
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

std::wstring WindowsVersion() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // RtlGetVersion reports the real system version, whereas GetVersionEx answers according to the
    // program's manifest. It is looked up by name in ntdll, which is loaded in every Windows
    // process; a missing function or a status other than 0 gives "?".
    const auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (fn == nullptr || fn(&info) != 0) {
        return L"?";
    }
    std::wstring text = Format(L"%lu.%lu build %lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    if (info.szCSDVersion[0] != 0) {
        text += L" " + std::wstring(info.szCSDVersion);
    }
    return text;
}

std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<std::uint8_t> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The order of these tests matters: a size of 0 (no version resource) must stop before the
    // empty buffer is used. `fixed` points into `data`, so the numbers have to be formatted while
    // `data` is alive. Each 32-bit half holds two parts: 0x00010002 becomes "1.2".
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
        return L"?";
    }
    return Format(L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
}

// Reads the link time from the headers of the mapped image, since a module handle is the image's
// base address. It is shown as the build and is also part of the duplicate key, which separates
// builds that carry the same version number.
std::uint32_t LinkTimestamp() {
    const auto base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->FileHeader.TimeDateStamp;
}

std::uintptr_t StackTop(std::uintptr_t esp) {
    return StackTopOf(esp);
}

// `read` stays false when the thread could not be opened, suspended or queried. The entry is kept
// all the same, so the report lists the thread as not readable instead of hiding it.
struct ThreadStack {
    DWORD id = 0;
    FrameList frames;
    std::uintptr_t esp = 0;
    bool read = false;
};

// Suspends each other thread only as long as reading its registers and walking its stack takes; nothing is
// allocated while a thread is suspended (it might hold the heap lock).
std::vector<ThreadStack> OtherThreadStacks(const FaultRequest& fault, const ReportContext& context) {
    std::vector<DWORD> ids;
    const UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) {
        return {};
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot.get(), &entry); ok; ok = Thread32Next(snapshot.get(), &entry)) {
        const bool own = std::find(context.ownThreads.begin(), context.ownThreads.end(), entry.th32ThreadID) !=
                         context.ownThreads.end();
        // The snapshot covers the threads of the whole system, hence the process test. The calling
        // thread must be left out because suspending itself would stop the report for good; the
        // faulting thread is left out because it gets its own section.
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && !own && entry.th32ThreadID != fault.threadId &&
            entry.th32ThreadID != GetCurrentThreadId()) {
            ids.push_back(entry.th32ThreadID);
        }
    }
    // All result storage, with fixed-size frame arrays, is allocated here before the first thread
    // is suspended. Growing the vector inside the loop could wait for a heap lock held by a
    // suspended thread, and neither would ever go on.
    std::vector<ThreadStack> stacks(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        stacks[i].id = ids[i];
        UniqueKernelHandle thread(
            OpenThread(THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, ids[i]));
        // A thread may have ended since the snapshot, so failing here is normal. Nothing is
        // suspended at this point, which makes it correct to skip the ResumeThread below.
        if (!thread || SuspendThread(thread.get()) == static_cast<DWORD>(-1)) {
            continue;
        }
        CONTEXT ctx{};
        // The control part brings the instruction and stack pointers. The integer part is needed
        // on x64, where unwinding starts from the values of the saved registers.
        ctx.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        if (GetThreadContext(thread.get(), &ctx)) {
            WalkThreadStack(ctx, stacks[i].frames);
            stacks[i].esp = StackPointer(ctx);
            stacks[i].read = true;
        }
        // Reached whether or not the registers could be read. Any new early exit between
        // SuspendThread and this line would leave the thread frozen.
        ResumeThread(thread.get());
    }
    return stacks;
}

std::wstring ThreadTitle(DWORD id, const ReportContext& context, const wchar_t* note) {
    std::wstring title = id == context.mainThreadId ? Format(L"main thread ($%X)", static_cast<unsigned>(id))
                                                    : Format(L"thread $%X", static_cast<unsigned>(id));
    if (note != nullptr) {
        title += L": ";
        title += note;
    }
    return title + L"\r\n";
}

// `exactFirst`: the first frame is the faulting instruction itself, every other one a return address.
std::wstring FramesText(const FrameList& frames, const Describer& describer, bool exactFirst) {
    std::wstring text;
    for (int i = 0; i < frames.count; ++i) {
        // A stack walked from a processor context starts with the current instruction, looked up
        // as it is; a stack recorded at a throw consists of return addresses from its first frame
        // on.
        text += L"  " + describer.Describe(frames.address[i], i > 0 || !exactFirst) + L"\r\n";
    }
    if (frames.count == 0) {
        text += L"  (no stack)\r\n";
    }
    return text;
}

// Only the stack entries that are return addresses. Other values may be parts of the user's data (the password
// passes through the stack; two UTF-16 letters can look like an address in our image) and are left out. The stack
// is read in pointer-sized words.
std::wstring StackDump(std::uintptr_t esp, const Describer& describer) {
    std::wstring text;
    std::uintptr_t words[256] = {};
    // The end is the lower of the stack's top and 256 words above `esp`, so the read fits the
    // buffer: 2048 bytes on x64, 1024 on x86. If the region cannot be queried, StackTop returns
    // `esp` itself, the range is empty and the test below reports it as not readable.
    const std::uintptr_t end = std::min<std::uintptr_t>(StackTop(esp), esp + sizeof words);
    if (esp == 0 || end <= esp || !ReadMemory(esp, words, end - esp)) {
        return L"  (not readable)\r\n";
    }
    for (std::size_t i = 0; i < (end - esp) / sizeof words[0]; ++i) {
        if (describer.IsReturnAddress(words[i])) {
            text +=
                L"  " + AddressText(esp + sizeof words[0] * i) + L": " + describer.Describe(words[i], true) + L"\r\n";
        }
    }
    return text.empty() ? std::wstring(L"  (no code addresses)\r\n") : text;
}

// Address and bytes of the failing code, eight bytes a line, the failing line marked; at most `limit` lines,
// from the function's start when that is close enough.
std::wstring CodeListing(std::uintptr_t address, int limit, const Describer& describer) {
    if (!describer.IsCode(address) || limit <= 0) {
        return L"  (not in loaded code)\r\n";
    }
    const std::uintptr_t lineOfFault = address & ~std::uintptr_t{7};
    // With a limit of 50 and a fault at 0x401236, the failing line is 0x401230 and the listing
    // starts 25 lines earlier, at 0x401168. If the function starts at 0x401204, the start moves up
    // to 0x401200. It never passes the failing line, which therefore stays within the first limit
    // / 2 + 1 lines.
    std::uintptr_t start = lineOfFault - 8 * static_cast<std::uintptr_t>(limit / 2);
    const auto [functionStart, unused] = describer.FunctionBounds(address);
    if (functionStart != 0 && functionStart > start) {
        start = functionStart & ~std::uintptr_t{7};
    }
    std::wstring text;
    for (int line = 0; line < limit; ++line) {
        const std::uintptr_t at = start + 8 * static_cast<std::uintptr_t>(line);
        std::uint8_t bytes[8];
        if (!ReadMemory(at, bytes, sizeof bytes)) {
            break;
        }
        text += (at == lineOfFault ? L"> " : L"  ") + AddressText(at) + L" ";
        for (std::uint8_t b : bytes) {
            text += Format(L" %02X", b);
        }
        text += L"\r\n";
    }
    return text;
}

std::wstring ModulesSection(const Describer& describer) {
    std::wstring text;
    for (const Module& m : describer.Modules()) {
        text += L"  " + AddressText(m.base) + Format(L" %08X  ", static_cast<unsigned>(m.size)) + m.path + L"\r\n";
    }
    return text;
}

std::wstring ProcessesSection() {
    std::wstring text;
    const UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return L"  (not available)\r\n";
    }
    PROCESSENTRY32W entry{};
    // The size must be set before the first call, or Process32FirstW fails and the section stays
    // empty.
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        text += Format(L"  %6lu  ", entry.th32ProcessID) + entry.szExeFile + L"\r\n";
    }
    return text;
}

// Gives "?" when the value is missing, is not a string or does not fit the buffer. The size is in
// bytes, not characters, and leaves out the last character, which stays zero from the
// initialisation.
std::wstring RegistryText(HKEY root, const wchar_t* path, const wchar_t* value) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root, path, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return L"?";
    }
    return buffer;
}

std::wstring HardwareSection() {
    SYSTEM_INFO system{};
    // The native variant describes the real machine also to a 32-bit process on 64-bit Windows.
    GetNativeSystemInfo(&system);
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatusEx(&memory);
    std::wstring text = L"  processor          : " +
                        RegistryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                     L"ProcessorNameString") +
                        Format(L", %lu logical processors\r\n", system.dwNumberOfProcessors);
    // Shifting right by 20 divides by 1048576: 8589934592 bytes are shown as 8192 MB.
    text += Format(L"  physical memory    : %llu MB total, %llu MB free\r\n", memory.ullTotalPhys >> 20,
                   memory.ullAvailPhys >> 20);
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
        text += L"  display            : " + std::wstring(device.DeviceString) + L"\r\n";
        device.cb = sizeof device;
    }
    return text;
}

} // namespace

// VirtualQuery describes a run of pages with equal attributes, starting at the page that holds
// `address`; for a stack pointer that run ends at the stack's top. For 0x19F7A4 with region base
// 0x19F000 and size 0x1000 the result is 0x1A0000. On failure the address itself comes back, which
// callers see as an empty range.
std::uintptr_t StackTopOf(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == 0) {
        return address;
    }
    return reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
}

#if !defined(__x86_64__)
void WalkThreadStack(const CONTEXT& context, FrameList& out) {
    // ESP is the lower bound because the frames of active calls lie at or above it; an EBP below
    // it holds something other than a frame pointer, and the walk stops after the current
    // instruction.
    WalkFramePointers(context.Eip, context.Ebp, context.Esp, StackTopOf(context.Esp), out);
}
#endif

void WalkFramePointers(std::uintptr_t eip, std::uintptr_t ebp, std::uintptr_t stackLow, std::uintptr_t stackHigh,
                       FrameList& out) {
    out.count = 0;
    // An `eip` of 0 means there is no current instruction to record; CaptureCurrentStack passes it
    // to continue a stack it has already begun.
    if (eip != 0) {
        out.address[out.count++] = eip;
    }
    // An x86 frame is 8 bytes: the caller's saved EBP, then the return address. Both must lie
    // inside the stack range, and EBP must be a multiple of 4.
    while (out.count < kMaxFrames && ebp >= stackLow && ebp + 8 <= stackHigh && (ebp & 3) == 0) {
        std::uintptr_t frame[2] = {};
        if (!ReadMemory(ebp, frame, sizeof frame) || frame[1] == 0) {
            break;
        }
        // The return address is stored before the link is judged, so the outermost frame, whose
        // saved EBP is often 0, still appears. Because the link must then be strictly higher than
        // the current frame, a chain that loops cannot keep the walk going.
        out.address[out.count++] = frame[1];
        if (frame[0] <= ebp) {
            break; // frames grow towards the stack's top; anything else is not a frame chain
        }
        ebp = frame[0];
    }
}

namespace {

// What a report says about the fault itself.
struct FaultSummary {
    std::wstring className;
    std::wstring message;
    std::uintptr_t address = 0;
    std::uintptr_t esp = 0; // where the stack dump starts; 0: not known (yet)
    std::string kindKey;
};

FaultSummary SummarizeProcessorFault(const FaultRequest& fault) {
    FaultSummary summary;
    summary.className = ExceptionCodeName(fault.record.ExceptionCode) +
                        Format(L" (%08X)", static_cast<unsigned>(fault.record.ExceptionCode));
    summary.message = SehMessage(fault.record);
    summary.address = reinterpret_cast<std::uintptr_t>(fault.record.ExceptionAddress);
    summary.esp = StackPointer(fault.context);
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", fault.record.ExceptionCode);
    // The key takes the bare code and not the message, because the message contains absolute
    // addresses that can differ from run to run for the same fault.
    summary.kindKey = code;
    return summary;
}

FaultSummary Summarize(const FaultRequest& fault) {
    if (fault.kind == FaultKind::Seh) {
        return SummarizeProcessorFault(fault);
    }
    FaultSummary summary;
    summary.message = Utf8ToWide(fault.message);
    // A C++ exception is named by its type alone. Other kinds use their own name, followed by the
    // type when an exception was pending: "std::terminate: std::runtime_error", but just "abort"
    // when there was none.
    summary.className = fault.kind == FaultKind::CppException || fault.typeName[0] != 0 ? Utf8ToWide(fault.typeName)
                                                                                        : KindName(fault.kind);
    if (fault.kind != FaultKind::CppException && fault.typeName[0] != 0) {
        summary.className = KindName(fault.kind) + L": " + summary.className;
    }
    summary.address = fault.throwStack.count > 0 ? fault.throwStack.address[0] : 0;
    // For a trace, `stackPointer` belongs to the thread that asked for it, which is of no
    // interest; the 0 tells CallStacks to fill in the value.
    summary.esp = fault.kind == FaultKind::Trace ? 0 : fault.stackPointer; // a trace dumps the main thread's
    summary.kindKey = WideToUtf8(summary.className);
    return summary;
}

// The milliseconds matter beyond display: this text is the key of a trace, and they keep traces
// taken within the same second apart.
std::wstring LocalTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return Format(L"%04u-%02u-%02u, %02u:%02u:%02u,%03u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds);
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
    // Without a processor context the address comes from the recorded throw stack and is a return
    // address, so it is looked up one byte back.
    facts.exceptionAddress =
        summary.address != 0 ? describer.Describe(summary.address, !fault.hasContext) : std::wstring(L"-");
    facts.trace = fault.kind == FaultKind::Trace;
    doc.header = HeaderRows(facts);
    // Every trace is a report of its own.
    doc.key = facts.trace ? "trace " + WideToUtf8(facts.dateTime)
                          : MakeDuplicateKey(summary.kindKey, describer.ModuleName(summary.address),
                                             describer.Relative(summary.address),
                                             WideToUtf8(facts.version) + " " + WideToUtf8(facts.build));
}

// x86: a fault in a function without its own frame; its caller's return address is on top of the stack.
// (The x64 unwind tables describe every function, leaf functions included.)
void AddLeafCaller(const FaultRequest& fault, const Describer& describer, FrameList& frames) {
    std::uintptr_t top = 0;
    if (sizeof(void*) == 4 && !describer.HasFrameAt(InstructionPointer(fault.context)) && frames.count > 0 &&
        frames.count < kMaxFrames && ReadMemory(StackPointer(fault.context), &top, sizeof top) &&
        describer.IsReturnAddress(top)) {
        // The ranges overlap by all but one entry, so the copy must run from the end. The count
        // test above guarantees the free slot it needs.
        std::copy_backward(frames.address + 1, frames.address + frames.count, frames.address + frames.count + 1);
        frames.address[1] = top;
        ++frames.count;
    }
}

std::wstring FaultingThreadStack(const FaultRequest& fault, const ReportContext& context, const Describer& describer) {
    // The stack recorded at the throw is the starting point; a fault with a processor context
    // replaces it with a walk from the registers.
    FrameList frames = fault.throwStack;
    if (fault.hasContext) {
        WalkThreadStack(fault.context, frames);
        AddLeafCaller(fault, describer, frames);
    }
    return ThreadTitle(fault.threadId, context,
                       fault.hasContext ? L"exception thread" : L"exception thread, where it was thrown") +
           FramesText(frames, describer, fault.hasContext);
}

// The stacks of all threads, the faulting one first; a trace takes its stack dump from the main thread.
std::wstring CallStacks(const FaultRequest& fault, const ReportContext& context, const Describer& describer,
                        FaultSummary& summary) {
    std::wstring stacks = fault.kind != FaultKind::Trace ? FaultingThreadStack(fault, context, describer) : L"";
    for (const ThreadStack& t : OtherThreadStacks(fault, context)) {
        stacks += ThreadTitle(t.id, context, nullptr);
        stacks += t.read ? FramesText(t.frames, describer, true) : std::wstring(L"  (not readable)\r\n");
        // A trace learns its stack pointer here, as the main thread is read. If that thread was
        // not readable, the value remains 0 and the report has no stack dump.
        if (fault.kind == FaultKind::Trace && summary.esp == 0 && t.id == context.mainThreadId) {
            summary.esp = t.esp;
        }
    }
    return stacks;
}

void AddMachineSections(ReportDocument& doc, const ReportContext& context, const Describer& describer,
                        const FaultSummary& summary) {
    doc.sections.emplace_back(L"modules", ModulesSection(describer));
    doc.sections.emplace_back(L"processes", ProcessesSection());
    doc.sections.emplace_back(L"hardware", HardwareSection());
    if (context.settings->Flag(u"StackDump") && summary.esp != 0) {
        doc.sections.emplace_back(L"stack dump", StackDump(summary.esp, describer));
    }
    if (context.settings->Flag(u"ShowDisAsm") && summary.address != 0) {
        // The limit comes from the settings, 50 lines when none is given; a limit of 0 or less
        // leaves a one-line note in place of the listing.
        doc.sections.emplace_back(
            L"failing code",
            CodeListing(summary.address, static_cast<int>(context.settings->Number(u"LimitDisAsm", 50)), describer));
    }
}

} // namespace

// Expects the symbol table to be loaded and the faulting thread to be waiting, as its stack is
// read here while the report is built. `summary` is deliberately not const: CallStacks may
// complete its stack pointer, so it has to run before AddMachineSections, which decides by that
// value whether to add a dump.
ReportDocument BuildReport(const FaultRequest& fault, const ReportContext& context) {
    const Describer describer(context);
    FaultSummary summary = Summarize(fault);
    ReportDocument doc;
    AddHeaderAndKey(doc, fault, summary, describer);
    doc.sections.emplace_back(L"call stacks", CallStacks(fault, context, describer, summary));
    AddMachineSections(doc, context, describer, summary);
    return doc;
}

} // namespace sigilbox::crash
