// Call stacks of x64 code. Every x64 function that changes the stack pointer has unwind information (.pdata and
// .xdata), so the walk follows the unwind tables with RtlVirtualUnwind instead of a frame-pointer chain. The
// unwinder reads stack memory without any check; the frame that it will read is measured from the unwind codes
// and checked against the stack range first. Code without unwind information (written at run time, or foreign) is
// passed by scanning the stack for the next return address.
#include "crash/report/StackCapture_win.h"

#if defined(__x86_64__)

#include <algorithm>
#include <iterator>

#include "crash/report/ProcessMemory_win.h"

namespace sigilbox::crash {

namespace {

// The unwind operations of the x64 unwind information (UNWIND_CODE.UnwindOp).
enum UnwindOp : unsigned {
    kPushNonvolatile = 0,
    kAllocLarge = 1,
    kAllocSmall = 2,
    kSetFramePointer = 3,
    kSaveNonvolatile = 4,
    kSaveNonvolatileFar = 5,
    kEpilog = 6,
    kSaveXmm128 = 8,
    kSaveXmm128Far = 9,
    kPushMachineFrame = 10,
};
constexpr unsigned kChainedInfo = 0x4; // UNW_FLAG_CHAININFO
constexpr int kMaxChain = 32;

// What unwinding one function reads: the bytes from its frame's base up to and including the return address, and
// the register (with its offset) that the frame's base is computed from once the prologue has run.
struct FrameShape {
    std::uint64_t bytes = 8;
    unsigned frameRegister = 0; // 0: none, the base is the stack pointer
    std::uint64_t frameOffset = 0;
    bool machineFrame = false; // the return address and stack pointer come from a frame the system pushed
};

// Adds what the unwind code at `codes[i]` reads from the stack to `shape`; returns how many slots the code takes.
unsigned AddUnwindCode(const std::uint16_t* codes, unsigned i, FrameShape& shape) {
    const unsigned op = (codes[i] >> 8) & 0x0F;
    const unsigned opInfo = codes[i] >> 12;
    switch (op) {
    case kPushNonvolatile:
        shape.bytes += 8;
        return 1;
    case kAllocLarge:
        shape.bytes += opInfo == 0 ? std::uint64_t{codes[i + 1]} * 8
                                   : (std::uint64_t{codes[i + 1]} | std::uint64_t{codes[i + 2]} << 16);
        return opInfo == 0 ? 2 : 3;
    case kAllocSmall:
        shape.bytes += std::uint64_t{opInfo} * 8 + 8;
        return 1;
    case kSaveNonvolatile:
    case kEpilog:
    case kSaveXmm128:
        return 2;
    case kSaveNonvolatileFar:
    case kSaveXmm128Far:
        return 3;
    case kPushMachineFrame:
        shape.bytes += opInfo == 0 ? 40 : 48;
        shape.machineFrame = true;
        return 1;
    default: // kSetFramePointer and the rest take one slot and read nothing from the stack
        return 1;
    }
}

FrameShape ShapeOf(std::uintptr_t imageBase, const RUNTIME_FUNCTION& function) {
    FrameShape shape;
    const RUNTIME_FUNCTION* entry = &function;
    for (int chain = 0; chain < kMaxChain; ++chain) {
        const auto* info = reinterpret_cast<const std::uint8_t*>(imageBase + entry->UnwindData);
        const unsigned flags = info[0] >> 3;
        const unsigned codeCount = info[2];
        if (chain == 0 && (info[3] & 0x0F) != 0) {
            shape.frameRegister = info[3] & 0x0F;
            shape.frameOffset = std::uint64_t{info[3]} >> 4 << 4; // the offset in units of 16 bytes
        }
        const auto* codes = reinterpret_cast<const std::uint16_t*>(info + 4);
        for (unsigned i = 0; i < codeCount;) {
            i += AddUnwindCode(codes, i, shape);
        }
        if ((flags & kChainedInfo) == 0) {
            break;
        }
        // The chained entry follows the codes, whose count is rounded up to an even number.
        entry = reinterpret_cast<const RUNTIME_FUNCTION*>(codes + ((codeCount + 1) & ~1u));
    }
    return shape;
}

// The general-purpose register with number `n` in the encoding of the unwind information.
DWORD64 RegisterValue(const CONTEXT& context, unsigned n) {
    const DWORD64 registers[16] = {context.Rax, context.Rcx, context.Rdx, context.Rbx, context.Rsp, context.Rbp,
                                   context.Rsi, context.Rdi, context.R8,  context.R9,  context.R10, context.R11,
                                   context.R12, context.R13, context.R14, context.R15};
    return registers[n & 15];
}

bool InRange(std::uint64_t from, std::uint64_t size, std::uintptr_t low, std::uintptr_t high) {
    return from >= low && from <= high && size <= high - from;
}

// Whether everything the unwinder reads for this function lies on the stack. The base is the stack pointer, or the
// frame register less its offset once the prologue that set it has run.
bool FrameOnStack(const CONTEXT& context, std::uintptr_t imageBase, const RUNTIME_FUNCTION& function,
                  std::uintptr_t stackLow, std::uintptr_t stackHigh) {
    const FrameShape shape = ShapeOf(imageBase, function);
    if (!InRange(context.Rsp, shape.bytes, stackLow, stackHigh)) {
        return false;
    }
    const auto* info = reinterpret_cast<const std::uint8_t*>(imageBase + function.UnwindData);
    const bool prologueDone = context.Rip - (imageBase + function.BeginAddress) >= info[1];
    if (shape.frameRegister != 0 && prologueDone) {
        const DWORD64 value = RegisterValue(context, shape.frameRegister);
        return value >= shape.frameOffset && InRange(value - shape.frameOffset, shape.bytes, stackLow, stackHigh);
    }
    return true;
}

// A value that unwinding gives as a caller's return address and the walk takes: it lies in a function the unwind
// tables know, or it follows a call in executable code (a stub written at run time that called us has no unwind
// data, but its return address is as real as any other).
bool IsReturnSite(std::uintptr_t address) {
    DWORD64 imageBase = 0;
    return address != 0 && (RtlLookupFunctionEntry(address - 1, &imageBase, nullptr) != nullptr ||
                            FollowsCall(address, IsExecutableMemory));
}

// A leaf function changes no register and keeps its return address on top of the stack.
bool TakeLeafReturn(CONTEXT& context, std::uintptr_t stackLow, std::uintptr_t stackHigh) {
    std::uintptr_t returnAddress = 0;
    if (!InRange(context.Rsp, 8, stackLow, stackHigh) || !ReadMemory(context.Rsp, &returnAddress, 8) ||
        !IsReturnSite(returnAddress)) {
        return false;
    }
    context.Rip = returnAddress;
    context.Rsp += 8;
    return true;
}

enum class Step {
    Unwound,      // `context` holds the caller's registers
    NoUnwindData, // the function at `context` has none: the caller can only be found by scanning
    End,          // the stack ends here, or what it holds cannot be a caller's frame
};

// One step outwards: the caller's registers in `context`.
Step UnwindOneFrame(CONTEXT& context, bool exactAddress, std::uintptr_t stackLow, std::uintptr_t stackHigh) {
    DWORD64 imageBase = 0;
    // A return address may already be the first byte of the next function (after a call that does not return):
    // look it up one byte back.
    const DWORD64 lookup = exactAddress ? context.Rip : context.Rip - 1;
    RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(lookup, &imageBase, nullptr);
    if (function == nullptr) {
        // The faulting instruction may be in a leaf function (a call through a null pointer is one too).
        return exactAddress && TakeLeafReturn(context, stackLow, stackHigh) ? Step::Unwound : Step::NoUnwindData;
    }
    if (!FrameOnStack(context, imageBase, *function, stackLow, stackHigh)) {
        return Step::End;
    }
    void* handlerData = nullptr;
    DWORD64 establisherFrame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisherFrame,
                     nullptr);
    return Step::Unwound;
}

// The upper end of the readable memory from `address` on; `address` itself when it is not readable, which leaves
// the walk an empty range (the unwinder reads without checks, so a stack pointer into unmapped memory must not
// reach it).
std::uintptr_t ReadableTop(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
        (region.Protect & kReadable) == 0 || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
        return address;
    }
    return reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
}

// How far above the last known frame the scan looks for the next return address.
constexpr std::uintptr_t kScanBytes = 8 * 1024;

// The caller's registers from a return address found at `slot`. Code without unwind data that keeps a frame pointer
// (push rbp; mov rbp, rsp) has its RBP right below its return address, where it saved the caller's: that is taken
// back, as the caller's unwind data may compute its frame from RBP. The other registers stay as they are; the
// non-volatile ones are the caller's as long as that code kept them.
void TakeScannedCaller(CONTEXT& context, std::uintptr_t returnAddress, std::uintptr_t slot) {
    std::uintptr_t savedRbp = 0;
    if (context.Rbp == slot - 8 && ReadMemory(slot - 8, &savedRbp, 8)) {
        context.Rbp = savedRbp;
    }
    context.Rip = returnAddress;
    context.Rsp = slot + 8;
}

// Where the unwind tables end: the nearest word above the stack pointer that is a return address (it follows a
// call in a loaded image: a scan takes no code written at run time, where any stale value would pass) is taken as
// the caller's, its slot as the top of the caller's frame.
bool ScanForCaller(CONTEXT& context, std::uintptr_t stackHigh) {
    if ((context.Rsp & 7) != 0 || context.Rsp >= stackHigh) {
        return false;
    }
    const std::uintptr_t end = context.Rsp + std::min<std::uintptr_t>(stackHigh - context.Rsp, kScanBytes);
    std::uintptr_t words[64];
    for (std::uintptr_t at = context.Rsp; at + 8 <= end; at += sizeof words) {
        const std::size_t n = std::min<std::size_t>(std::size(words), (end - at) / 8);
        if (!ReadMemory(at, words, n * 8)) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (FollowsCall(words[i], IsImageCode)) {
                TakeScannedCaller(context, words[i], at + 8 * i);
                return true;
            }
        }
    }
    return false;
}

void AddFrame(FrameList& out, std::uintptr_t address, bool scanned) {
    out.address[out.count] = address;
    out.scanned[out.count] = scanned;
    ++out.count;
}

} // namespace

void WalkUnwindTables(const CONTEXT& start, std::uintptr_t stackLow, std::uintptr_t stackHigh, FrameList& out) {
    out = FrameList{};
    CONTEXT context = start;
    if (context.Rip == 0 && context.Rsp == 0) {
        return;
    }
    AddFrame(out, context.Rip, false);
    for (bool exact = true; out.count < kMaxFrames; exact = false) {
        CONTEXT caller = context;
        const Step step = (context.Rsp & 7) != 0 ? Step::End : UnwindOneFrame(caller, exact, stackLow, stackHigh);
        // The stack grows downwards: a caller's frame lies above its callee's, and the walk never leaves the range.
        if (step == Step::Unwound && caller.Rsp > context.Rsp && caller.Rsp <= stackHigh && IsReturnSite(caller.Rip)) {
            context = caller;
            AddFrame(out, context.Rip, false);
        } else if (step == Step::NoUnwindData && ScanForCaller(context, stackHigh)) {
            AddFrame(out, context.Rip, true);
        } else {
            break;
        }
    }
}

void WalkThreadStack(const CONTEXT& context, FrameList& out) {
    WalkUnwindTables(context, context.Rsp, ReadableTop(context.Rsp), out);
}

// RtlCaptureContext describes this function at the point of the call; the walk starts at its caller.
__attribute__((noinline)) void CaptureCurrentStack(FrameList& out) {
    CONTEXT context{};
    RtlCaptureContext(&context);
    FrameList all;
    WalkUnwindTables(context, context.Rsp, ReadableTop(context.Rsp), all);
    out = FrameList{};
    for (int i = 1; i < all.count; ++i) {
        AddFrame(out, all.address[i], all.scanned[i]);
    }
}

} // namespace sigilbox::crash

#endif
