// The crash reporter's stack walk on damaged registers and stacks: it ends cleanly and never faults itself (a fault
// inside the reporter would end the program without a report). Runs on both architectures: x86 walks the EBP
// chain, x64 the unwind tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crash/catch/ThrowSites_win.h"
#include "crash/report/StackCapture_win.h"

namespace sigilbox::crash {
namespace {

constexpr bool kX64 = sizeof(void*) == 8;

#if defined(__x86_64__)
void SetRegisters(CONTEXT& c, std::uintptr_t ip, std::uintptr_t sp, std::uintptr_t fp) {
    c.Rip = ip;
    c.Rsp = sp;
    c.Rbp = fp;
}
std::uintptr_t FramePointer(const CONTEXT& c) {
    return c.Rbp;
}
#else
void SetRegisters(CONTEXT& c, std::uintptr_t ip, std::uintptr_t sp, std::uintptr_t fp) {
    c.Eip = ip;
    c.Esp = sp;
    c.Ebp = fp;
}
std::uintptr_t FramePointer(const CONTEXT& c) {
    return c.Ebp;
}
#endif

bool InOwnImage(std::uintptr_t address) {
    const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return address >= base && address - base < nt->OptionalHeader.SizeOfImage;
}

// Each test captures its own registers in its body, whose frame stays alive while the walk reads it.
TEST(StackWalk, FollowsTheCallersOfALiveThread) {
    CONTEXT context{};
    RtlCaptureContext(&context);
    FrameList frames;
    WalkThreadStack(context, frames);
    ASSERT_GE(frames.count, 3) << "the test body, GoogleTest and the start-up code lie above";
    EXPECT_EQ(frames.address[0], InstructionPointer(context));
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(InOwnImage(frames.address[i])) << "frame " << i;
    }
}

TEST(StackWalk, EndsCleanlyOnDamagedRegistersAndStacks) {
    // A readable block that is no stack: every word 0x41..., no return address, no frame chain.
    std::vector<std::uintptr_t> garbage(4096, static_cast<std::uintptr_t>(0x4141414141414141ULL));
    const auto garbageAt = reinterpret_cast<std::uintptr_t>(garbage.data()) + 1024 * sizeof(std::uintptr_t);
    CONTEXT live{};
    RtlCaptureContext(&live);
    const std::uintptr_t ip = InstructionPointer(live);
    const std::uintptr_t sp = StackPointer(live);
    const std::uintptr_t fp = FramePointer(live);
    const struct {
        const char* name;
        std::uintptr_t ip, sp, fp;
        int maxFrames; // the current instruction, and on x86 the words of a frame the chain still reaches
    } cases[] = {
        {"stack pointer in unmapped memory", ip, 0x1000, fp, 1},
        {"stack pointer zero", ip, 0, 0, 1},
        {"frame pointer far below the stack", ip, sp, 0x10, 1},
        {"frame pointer into unmapped memory", ip, sp, 0x1000, 1},
        {"stack and frame pointer into a block of garbage", ip, garbageAt, garbageAt, kX64 ? 1 : 2},
        {"misaligned stack pointer", ip, sp + 3, fp, kX64 ? 1 : kMaxFrames}, // x86 follows EBP alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CONTEXT context = live;
        SetRegisters(context, c.ip, c.sp, c.fp);
        FrameList frames;
        WalkThreadStack(context, frames);
        ASSERT_GE(frames.count, 1);
        EXPECT_EQ(frames.address[0], c.ip);
        EXPECT_LE(frames.count, c.maxFrames);
    }
}

#if defined(__x86_64__)
// A call through a null pointer: the instruction pointer is 0 and the return address sits on top of the stack, as
// in a function that has no unwind information of its own. The walk takes it and then ends at the garbage above.
TEST(StackWalk, CallThroughANullPointerKeepsTheCaller) {
    std::vector<std::uintptr_t> stack(4096, static_cast<std::uintptr_t>(0x4141414141414141ULL));
    CONTEXT live{};
    RtlCaptureContext(&live);
    stack[1024] = InstructionPointer(live); // a real return site, in this test's body
    CONTEXT context = live;
    SetRegisters(context, 0, reinterpret_cast<std::uintptr_t>(&stack[1024]), live.Rbp);
    FrameList frames;
    WalkThreadStack(context, frames);
    ASSERT_GE(frames.count, 2);
    EXPECT_EQ(frames.address[0], 0u);
    EXPECT_EQ(frames.address[1], InstructionPointer(live));
    EXPECT_LE(frames.count, 2) << "the frame above lies in the garbage, not on a stack";
}

int dataInOurImage = 0;

// Code without unwind data (memory allocated at run time, as a JIT stub is): the walk scans the stack above it for the
// next value that follows a call in a loaded image, passes over everything else (data, an address of our image
// that is no code), marks the caller it finds as scanned and unwinds on from there.
TEST(StackWalk, PastCodeWithoutUnwindDataTheStackIsScannedForTheCaller) {
    void* stub = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(stub, nullptr);
    std::vector<std::uintptr_t> stack(4096, 0);
    CONTEXT live{};
    RtlCaptureContext(&live);
    stack[1024] = static_cast<std::uintptr_t>(0x4141414141414141ULL);
    stack[1025] = reinterpret_cast<std::uintptr_t>(&dataInOurImage);
    stack[1026] = InstructionPointer(live); // the return site of the call to RtlCaptureContext, in this test's body
    CONTEXT context = live;
    SetRegisters(context, reinterpret_cast<std::uintptr_t>(stub), reinterpret_cast<std::uintptr_t>(&stack[1024]),
                 live.Rbp);
    FrameList frames;
    WalkThreadStack(context, frames);
    ASSERT_GE(frames.count, 2);
    EXPECT_EQ(frames.address[0], reinterpret_cast<std::uintptr_t>(stub));
    EXPECT_FALSE(frames.scanned[0]);
    EXPECT_EQ(frames.address[1], InstructionPointer(live));
    EXPECT_TRUE(frames.scanned[1]);
    EXPECT_LE(frames.count, 2) << "this body's frame would lie on the real stack, outside the scanned block";
    VirtualFree(stub, 0, MEM_RELEASE);
}
#endif

#if !defined(__x86_64__)

// Whether the fault's way in may raise a C++ exception at an address is read from the unwind table the unwinder
// uses, without the unwinder (which locks and allocates): both must answer alike all over our code, and outside it.
TEST(ThrowSites, AgreeWithTheUnwindersOwnLookupAllOverTheImage) {
    const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_SECTION_HEADER& text = *IMAGE_FIRST_SECTION(nt);
    int covered = 0, checked = 0;
    for (std::uintptr_t at = base + text.VirtualAddress; at < base + text.VirtualAddress + text.Misc.VirtualSize;
         at += 509, ++checked) {
        DwarfEhBases bases{};
        const bool unwinder = _Unwind_Find_FDE(reinterpret_cast<void*>(at), &bases) != nullptr;
        ASSERT_EQ(CanThrowAt(at), unwinder) << std::hex << at - base;
        covered += unwinder;
    }
    EXPECT_GT(covered, checked / 2) << "most of our code has unwind data";
    EXPECT_FALSE(CanThrowAt(0));
    EXPECT_FALSE(CanThrowAt(
        reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"))));
}
#endif

} // namespace
} // namespace sigilbox::crash
