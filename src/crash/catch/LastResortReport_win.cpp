#include "crash/catch/LastResortReport_win.h"

#include <psapi.h>

#include <array>
#include <atomic>

#include "crash/report/StackCapture_win.h"
#include "crash/reserve/LastResortFile.h"
#include "crash/reserve/ShortReport.h"

namespace sigilbox::crash {

namespace {

constexpr std::size_t kMaxReturnAddresses = 40;
constexpr std::size_t kNameCapacity = MAX_PATH;
constexpr std::size_t kFunctionNameLimit = 240;
constexpr int kPointerDigits = sizeof(void*) * 2;

// Static storage for one short report at a time: no heap, and not the stack of a thread that may have little left.
struct ShortReportStorage {
    std::atomic_flag busy;
    FaultRequest request; // of a fault that has none of its own (AppendShortReportOf)
    FrameList walked;
    std::array<ShortPlace, kMaxReturnAddresses> frames{};
    wchar_t moduleNames[kMaxReturnAddresses + 1][kNameCapacity]{};
    char text[24 * 1024]{};
};
constinit ShortReportStorage g_storage;

// The module mapped at `address`, from the memory map: GetModuleHandleExW and GetModuleFileNameW take the loader's
// lock, which a thread stalled by a broken heap may hold for good.
HMODULE ModuleAt(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) != sizeof region ||
        region.Type != MEM_IMAGE) {
        return nullptr;
    }
    return static_cast<HMODULE>(region.AllocationBase);
}

// The module and, in our own image, the function of `address`; the module's file name goes into `nameBuffer`.
ShortPlace PlaceOf(std::uintptr_t address, bool returnAddress, const SymbolTable* symbols, wchar_t* nameBuffer) {
    ShortPlace place;
    place.address = address;
    const HMODULE module = ModuleAt(address);
    const DWORD length =
        module != nullptr ? GetMappedFileNameW(GetCurrentProcess(), module, nameBuffer, kNameCapacity) : 0;
    if (length == 0 || length >= kNameCapacity) {
        return place;
    }
    std::u16string_view name(reinterpret_cast<const char16_t*>(nameBuffer), length);
    name.remove_prefix(name.find_last_of(u"\\/") + 1);
    place.module = name;
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    place.moduleOffset = address - base;
    if (symbols != nullptr && module == GetModuleHandleW(nullptr)) {
        // A return address is looked up one byte back: after a call that does not return it names the next function.
        std::uint32_t offset = 0;
        const std::string_view function =
            symbols->FunctionAt(static_cast<std::uint32_t>(address - base - (returnAddress ? 1 : 0)), offset);
        place.function = function.substr(0, kFunctionNameLimit);
        place.functionOffset = offset + (returnAddress ? 1 : 0);
    }
    return place;
}

// The return addresses of the thread's walked call stack (its frames after the first, which is where it is): never
// a stack word for what the code before it looks like, which two characters of a password can pass on x86.
std::size_t ReturnAddresses(const FrameList& frames, const SymbolTable* symbols) {
    std::size_t found = 0;
    for (int i = 1; i < frames.count && found < kMaxReturnAddresses; ++i, ++found) {
        g_storage.frames[found] = PlaceOf(frames.address[i], true, symbols, g_storage.moduleNames[found + 1]);
    }
    return found;
}

constexpr int kTurnWaitMs = 3000;

// One short report at a time, in the static storage.
class StorageTurn {
public:
    StorageTurn() {
        for (int waited = 0; g_storage.busy.test_and_set(); ++waited) {
            if (waited >= kTurnWaitMs) {
                return;
            }
            Sleep(1);
        }
        taken_ = true;
    }
    ~StorageTurn() {
        if (taken_) {
            g_storage.busy.clear();
        }
    }
    StorageTurn(const StorageTurn&) = delete;
    StorageTurn& operator=(const StorageTurn&) = delete;
    bool Taken() const { return taken_; }

private:
    bool taken_ = false;
};

void WriteShortReport(const FaultRequest& fault, const SymbolTable* symbols, const ShortReportNotes& notes) {
    ShortFacts facts;
    facts.why = notes.why;
    facts.threadId = fault.threadId;
    facts.threadRole = notes.threadRole;
    facts.pointerDigits = kPointerDigits;
    std::uintptr_t address = fault.handlerReturn;
    if (fault.hasContext) {
        facts.code = fault.record.ExceptionCode;
        address = reinterpret_cast<std::uintptr_t>(fault.record.ExceptionAddress);
        WalkThreadStack(fault.context, g_storage.walked);
    } else {
        g_storage.walked = fault.throwStack;
        if (g_storage.walked.count > 0) {
            address = g_storage.walked.address[0];
        }
    }
    facts.place = PlaceOf(address, false, symbols, g_storage.moduleNames[0]);
    facts.returnAddresses = std::span(g_storage.frames.data(), ReturnAddresses(g_storage.walked, symbols));
    FixedText text(g_storage.text, sizeof g_storage.text);
    FormatShortReport(facts, text);
    AppendToLastResortFile(text.View());
}

} // namespace

void AppendShortReport(const FaultRequest& fault, const SymbolTable* symbols, const ShortReportNotes& notes) noexcept {
    const StorageTurn turn;
    if (turn.Taken()) {
        WriteShortReport(fault, symbols, notes);
    }
}

void AppendShortReportOf(FaultKind kind, const EXCEPTION_POINTERS* pointers, const SymbolTable* symbols,
                         const ShortReportNotes& notes) noexcept {
    const StorageTurn turn;
    if (!turn.Taken()) {
        return;
    }
    FaultRequest& request = g_storage.request;
    request = FaultRequest{};
    request.kind = kind;
    request.threadId = GetCurrentThreadId();
    TakeFaultRecord(request, pointers);
    if (pointers == nullptr) {
        CaptureCurrentStack(request.throwStack);
    }
    request.handlerReturn = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    WriteShortReport(request, symbols, notes);
}

} // namespace sigilbox::crash
