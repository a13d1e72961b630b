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
        [&](std::uintptr_t address, bool returnAddress) { return describer.Place(address, returnAddress).text; },
        std::span(frames.scanned, count));
}

// Describes the frames from `first` on; `exactFirst`: frame 0 is the faulting instruction, every other one a return
// address.
void DescribeFrom(std::size_t first, bool exactFirst, const Describer& describer, DescribedStack& stack) {
    for (std::size_t i = first; i < static_cast<std::size_t>(stack.frames.count); ++i) {
        stack.places.push_back(describer.Place(stack.frames.address[i], i > 0 || !exactFirst));
    }
}

DescribedStack Described(const FrameList& frames, bool exactFirst, const Describer& describer) {
    DescribedStack stack{frames, exactFirst, {}};
    DescribeFrom(0, exactFirst, describer, stack);
    return stack;
}

std::wstring FramesOf(const DescribedStack& stack) {
    std::vector<std::wstring> lines;
    lines.reserve(stack.places.size());
    for (const AddressPlace& place : stack.places) {
        lines.push_back(place.text);
    }
    return FramesText(lines, std::span(stack.frames.scanned, lines.size()));
}

// x86: a fault in a function without its own frame; its caller's return address is on top of the stack. The caller
// may be code without a module (a stub written at run time), so the test is the one the x64 walk makes where its
// tables end: executable memory right after a call. (The x64 unwind tables describe every function, leaf
// functions included.)
void AddLeafCaller(const FaultRequest& fault, const AddressPlace& instruction, FrameList& frames) {
    std::uintptr_t top = 0;
    if (sizeof(void*) == 4 && !Describer::HasFrameAt(instruction) && frames.count > 0 &&
        frames.count < kMaxFrames && ReadMemory(StackPointer(fault.context), &top, sizeof top) &&
        FollowsCall(top, IsExecutableMemory)) {
        InsertFrame(frames, 1, top, false);
    }
}

// The faulting thread's stack, each frame described: walked from its registers, or where its exception was thrown.
// Its first frame is described before the leaf caller is looked for, which needs to know its function.
DescribedStack FaultingThreadStack(const FaultRequest& fault, const Describer& describer) {
    if (!fault.hasContext) {
        return Described(fault.throwStack, false, describer);
    }
    DescribedStack stack{fault.throwStack, true, {}};
    WalkThreadStack(fault.context, stack.frames);
    if (stack.frames.count > 0) {
        stack.places.push_back(describer.Place(stack.frames.address[0], false));
    }
    const std::uintptr_t ip = InstructionPointer(fault.context);
    const bool firstIsIp = !stack.places.empty() && stack.places[0].address == ip;
    AddLeafCaller(fault, firstIsIp ? stack.places[0] : describer.Place(ip, false), stack.frames);
    DescribeFrom(stack.places.size(), true, describer, stack);
    return stack;
}

std::wstring FaultingThreadText(const FaultRequest& fault, const ReportContext& context, const DescribedStack& stack) {
    return ThreadTitle(fault.threadId, fault.threadId == context.mainThreadId,
                       fault.hasContext ? L"exception thread" : L"exception thread, where it was thrown") +
           FramesOf(stack);
}

// The stacks of all threads, the faulting one first; a trace takes its stack dump from the main thread. `dumped`
// gets the described frames of the thread whose stack is dumped.
std::wstring CallStacks(const FaultRequest& fault, const ReportContext& context, const Describer& describer,
                        FaultSummary& summary, DescribedStack& dumped) {
    std::wstring stacks;
    if (fault.kind != FaultKind::Trace) {
        stacks = FaultingThreadText(fault, context, dumped);
    }
    for (const ThreadStack& t : OtherThreadStacks(fault.threadId, context.ownThreads)) {
        const bool dumpsThis =
            fault.kind == FaultKind::Trace && summary.stackPointer == 0 && t.id == context.mainThreadId;
        if (dumpsThis) {
            summary.stackPointer = t.stackPointer;
            dumped = Described(t.frames, true, describer);
        }
        stacks += ThreadTitle(t.id, t.id == context.mainThreadId);
        if (!t.read) {
            stacks += NotReadableText();
        } else {
            stacks += dumpsThis ? FramesOf(dumped) : FramesOf(t.frames, true, describer);
        }
    }
    return stacks;
}

// The words of the stack that are return addresses of its walked call stack, where they lie. A word is never
// shown for what the code before it looks like: two characters of a password side by side are an x86 stack word
// that can point right after a call instruction in our code, and the dump would print them.
std::wstring StackDump(std::uintptr_t stackPointer, const DescribedStack& stack, const Describer& describer) {
    const std::span<const std::uintptr_t> walked(stack.frames.address, stack.places.size());
    return StackDumpText(
        stackPointer, ReadStackWords(stackPointer, kStackDumpWords),
        [&](std::uintptr_t value) -> std::optional<std::wstring> {
            const auto at = std::find(walked.begin(), walked.end(), value);
            if (at == walked.end() || !describer.IsReturnAddress(value)) {
                return std::nullopt;
            }
            const AddressPlace& place = stack.places[static_cast<std::size_t>(at - walked.begin())];
            return place.returnAddress ? place.text : describer.Place(value, true).text;
        });
}

// The decoder's memory comes from the crash path's reserve: the fault may have broken the program's heaps.
constexpr DecoderMemory kReserveMemory{CrashAlloc, CrashCalloc, CrashRealloc, CrashFree};

// Eight bytes a line: the listing with FormatDisAsm off, or when the decoder cannot be set up.
std::wstring CodeDump(const AddressPlace& fault, std::uintptr_t instruction, bool inCode, int limit) {
    CodeBytes code;
    code.inLoadedCode = inCode;
    if (code.inLoadedCode && limit > 0) {
        code.start = ListingStart(instruction, fault.functionStart, limit);
        code.bytes = ReadChunksWhileReadable(code.start, kListingLineBytes, static_cast<std::size_t>(limit));
    }
    return CodeListingText(code, instruction, limit);
}

std::wstring FailingCode(const AddressPlace& place, int limit, bool formatted, const Describer& describer) {
    const std::uintptr_t instruction = FaultInstruction(place.address, place.returnAddress);
    const bool inCode = place.module != nullptr && IsExecutableMemory(instruction);
    if (!formatted) {
        return CodeDump(place, instruction, inCode, limit);
    }
    const ListingFault fault{place.address, place.returnAddress, place.functionStart};
    CodeBytes code;
    if (inCode && limit > 0) {
        const CodeRange range = ListingRange(fault, limit);
        code = ReadCodeAround(range.from, instruction, range.to);
        code.inLoadedCode = true;
    }
    const ListingNames names{[&](std::uintptr_t target) { return describer.FunctionAt(target); },
                             [&](std::uintptr_t address) { return describer.SourceLine(address); }};
    std::optional<std::wstring> listing = DisassemblyText(ViewOf(code), fault, limit, names, kReserveMemory);
    return listing ? std::move(*listing) : CodeDump(place, instruction, inCode, limit);
}

void AddSection(ReportDocument& doc, const ReportContext& context, const wchar_t* title, std::wstring body) {
    doc.sections.emplace_back(title, std::move(body));
    if (context.onPart) {
        context.onPart(doc);
    }
}

void AddMachineSections(ReportDocument& doc, const ReportContext& context, const Describer& describer,
                        const FaultSummary& summary, const DescribedStack& dumped) {
    AddSection(doc, context, L"modules", ModulesText(describer.Modules()));
    AddSection(doc, context, L"processes", ProcessesText(RunningProcesses()));
    AddSection(doc, context, L"hardware", HardwareText(ReadHardwareFacts()));
    if (context.settings->Flag(u"StackDump") && summary.stackPointer != 0) {
        AddSection(doc, context, L"stack dump", StackDump(summary.stackPointer, dumped, describer));
    }
    if (context.settings->Flag(u"ShowDisAsm") && summary.place.address != 0) {
        const int limit = static_cast<int>(context.settings->Number(u"LimitDisAsm", 50));
        const bool formatted = context.settings->Flag(u"FormatDisAsm");
        AddSection(doc, context, L"failing code", FailingCode(summary.place, limit, formatted, describer));
    }
}

} // namespace

// Each address is described once: the faulting thread's frames before the summary, which names one of them (or
// the fault's own address, often their first), and every section takes what was found.
ReportDocument BuildReport(const FaultRequest& fault, const ReportContext& context) {
    const Describer describer(*context.symbols, LoadedModules());
    DescribedStack dumped;
    if (fault.kind != FaultKind::Trace) {
        dumped = FaultingThreadStack(fault, describer);
    }
    FaultSummary summary = Summarize(fault, dumped, describer);
    ReportDocument doc;
    AddHeaderAndKey(doc, fault, summary);
    if (context.onPart) {
        context.onPart(doc);
    }
    AddSection(doc, context, L"call stacks", CallStacks(fault, context, describer, summary, dumped));
    AddMachineSections(doc, context, describer, summary, dumped);
    return doc;
}

} // namespace sigilbox::crash
