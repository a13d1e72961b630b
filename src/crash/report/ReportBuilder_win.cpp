// The report of a fault, put together on the guard thread: the facts are gathered (SystemFacts_win,
// StackCapture_win, Describer_win) and turned into text by the portable section builders (ReportSections).
#include "crash/report/FaultRequest_win.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "crash/report/Describer_win.h"
#include "crash/report/Disassembly.h"
#include "crash/report/FaultSummary_win.h"
#include "crash/report/ProcessMemory_win.h"
#include "crash/report/ReportSections.h"
#include "crash/report/SystemFacts_win.h"
#include "crash/reserve/CrashMemory.h"

namespace sigilbox::crash {

namespace {

constexpr std::size_t kStackDumpWords = 256;

std::wstring FramesOf(const FrameList& frames, bool exactFirst, const Describer& describer) {
    const auto count = static_cast<std::size_t>(frames.count);
    return FramesText(
        std::span(frames.address, count), exactFirst,
        [&](std::uintptr_t address, bool returnAddress) { return describer.Describe(address, returnAddress); },
        std::span(frames.scanned, count));
}

// x86: a fault in a function without its own frame; its caller's return address is on top of the stack. The caller
// may be code without a module (a stub written at run time), so the test is the one the x64 walk makes where its
// tables end: executable memory right after a call. (The x64 unwind tables describe every function, leaf
// functions included.)
void AddLeafCaller(const FaultRequest& fault, const Describer& describer, FrameList& frames) {
    std::uintptr_t top = 0;
    if (sizeof(void*) == 4 && !describer.HasFrameAt(InstructionPointer(fault.context)) && frames.count > 0 &&
        frames.count < kMaxFrames && ReadMemory(StackPointer(fault.context), &top, sizeof top) &&
        FollowsCall(top, IsExecutableMemory)) {
        InsertFrame(frames, 1, top, false);
    }
}

// The faulting thread's stack: walked from its registers, or where its exception was thrown.
FrameList FaultingThreadFrames(const FaultRequest& fault, const Describer& describer) {
    FrameList frames = fault.throwStack;
    if (fault.hasContext) {
        WalkThreadStack(fault.context, frames);
        AddLeafCaller(fault, describer, frames);
    }
    return frames;
}

std::wstring FaultingThreadStack(const FaultRequest& fault, const ReportContext& context, const FrameList& frames,
                                 const Describer& describer) {
    return ThreadTitle(fault.threadId, fault.threadId == context.mainThreadId,
                       fault.hasContext ? L"exception thread" : L"exception thread, where it was thrown") +
           FramesOf(frames, fault.hasContext, describer);
}

// The stacks of all threads, the faulting one first; a trace takes its stack dump from the main thread. `dumped`
// gets the frames of the thread whose stack is dumped.
std::wstring CallStacks(const FaultRequest& fault, const ReportContext& context, const Describer& describer,
                        FaultSummary& summary, FrameList& dumped) {
    std::wstring stacks;
    if (fault.kind != FaultKind::Trace) {
        dumped = FaultingThreadFrames(fault, describer);
        stacks = FaultingThreadStack(fault, context, dumped, describer);
    }
    for (const ThreadStack& t : OtherThreadStacks(fault.threadId, context.ownThreads)) {
        stacks += ThreadTitle(t.id, t.id == context.mainThreadId);
        stacks += t.read ? FramesOf(t.frames, true, describer) : NotReadableText();
        if (fault.kind == FaultKind::Trace && summary.stackPointer == 0 && t.id == context.mainThreadId) {
            summary.stackPointer = t.stackPointer;
            dumped = t.frames;
        }
    }
    return stacks;
}

// The words of the stack that are return addresses of its walked call stack, where they lie. A word is never
// shown for what the code before it looks like: two characters of a password side by side are an x86 stack word
// that can point right after a call instruction in our code, and the dump would print them.
std::wstring StackDump(std::uintptr_t stackPointer, const FrameList& frames, const Describer& describer) {
    const std::span<const std::uintptr_t> walked(frames.address, static_cast<std::size_t>(frames.count));
    return StackDumpText(stackPointer, ReadStackWords(stackPointer, kStackDumpWords), [&](std::uintptr_t value) {
        return std::find(walked.begin(), walked.end(), value) != walked.end() ? describer.DescribeReturnAddress(value)
                                                                              : std::nullopt;
    });
}

// The decoder's memory comes from the crash path's reserve: the fault may have broken the program's heaps.
constexpr DecoderMemory kReserveMemory{CrashAlloc, CrashCalloc, CrashRealloc, CrashFree};

// Eight bytes a line: the listing with FormatDisAsm off, or when the decoder cannot be set up.
std::wstring CodeDump(std::uintptr_t instruction, int limit, const Describer& describer) {
    CodeBytes code;
    code.inLoadedCode = describer.IsCode(instruction);
    if (code.inLoadedCode && limit > 0) {
        code.start = ListingStart(instruction, describer.FunctionStart(instruction), limit);
        code.bytes = ReadChunksWhileReadable(code.start, kListingLineBytes, static_cast<std::size_t>(limit));
    }
    return CodeListingText(code, instruction, limit);
}

std::wstring FailingCode(const FaultSummary& summary, int limit, bool formatted, const Describer& describer) {
    const std::uintptr_t instruction = FaultInstruction(summary.address, summary.addressFollowsCall);
    if (!formatted) {
        return CodeDump(instruction, limit, describer);
    }
    const ListingFault fault{summary.address, summary.addressFollowsCall, describer.FunctionStart(instruction)};
    CodeBytes code;
    if (describer.IsCode(instruction) && limit > 0) {
        const CodeRange range = ListingRange(fault, limit);
        code = ReadCodeAround(range.from, instruction, range.to);
        code.inLoadedCode = true;
    }
    const ListingNames names{[&](std::uintptr_t target) { return describer.FunctionAt(target); },
                             [&](std::uintptr_t address) { return describer.SourceLine(address); }};
    std::optional<std::wstring> listing = DisassemblyText(ViewOf(code), fault, limit, names, kReserveMemory);
    return listing ? std::move(*listing) : CodeDump(instruction, limit, describer);
}

void AddSection(ReportDocument& doc, const ReportContext& context, const wchar_t* title, std::wstring body) {
    doc.sections.emplace_back(title, std::move(body));
    if (context.onPart) {
        context.onPart(doc);
    }
}

void AddMachineSections(ReportDocument& doc, const ReportContext& context, const Describer& describer,
                        const FaultSummary& summary, const FrameList& dumped) {
    AddSection(doc, context, L"modules", ModulesText(describer.Modules()));
    AddSection(doc, context, L"processes", ProcessesText(RunningProcesses()));
    AddSection(doc, context, L"hardware", HardwareText(ReadHardwareFacts()));
    if (context.settings->Flag(u"StackDump") && summary.stackPointer != 0) {
        AddSection(doc, context, L"stack dump", StackDump(summary.stackPointer, dumped, describer));
    }
    if (context.settings->Flag(u"ShowDisAsm") && summary.address != 0) {
        const int limit = static_cast<int>(context.settings->Number(u"LimitDisAsm", 50));
        const bool formatted = context.settings->Flag(u"FormatDisAsm");
        AddSection(doc, context, L"failing code", FailingCode(summary, limit, formatted, describer));
    }
}

} // namespace

ReportDocument BuildReport(const FaultRequest& fault, const ReportContext& context) {
    const Describer describer(*context.symbols, LoadedModules());
    FaultSummary summary = Summarize(fault, describer);
    ReportDocument doc;
    AddHeaderAndKey(doc, fault, summary, describer);
    if (context.onPart) {
        context.onPart(doc);
    }
    FrameList dumped;
    AddSection(doc, context, L"call stacks", CallStacks(fault, context, describer, summary, dumped));
    AddMachineSections(doc, context, describer, summary, dumped);
    return doc;
}

} // namespace sigilbox::crash
