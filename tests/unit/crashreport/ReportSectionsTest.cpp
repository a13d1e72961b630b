// The text of a report's sections from plain facts: the failing-code listing, the stack dump, call stacks,
// locations and the machine sections, on both pointer sizes.
#include "crash/report/ReportSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TextLines.h"

namespace sigilbox::crash {
namespace {

using text_lines::Lines;

// --- Failing code ------------------------------------------------------------------------------------------------

struct ListingCase {
    // Goes into SCOPED_TRACE, so a failing row names itself in the test output.
    const char* name;
    std::uintptr_t fault;
    std::uintptr_t functionStart; // 0: not known
    int limit;
    std::size_t readableBytes; // from the listing's start on
    // The fault is rounded down to its 8-byte line, then half the limit in whole lines is taken
    // off. For 0x401234 and a limit of 5 that is 0x401230 less 2 * 8, giving 0x401220.
    std::uintptr_t expectStart;
    std::size_t expectLines;
    // Counted in lines from the start: (0x401230 - 0x401220) / 8 = 2 for the first row.
    int expectMarked; // the index of the fault's line, -1: not listed
};

const ListingCase kListingCases[] = {
    {"odd limit: half before, rest after", 0x401234, 0, 5, 4096, 0x401220, 5, 2},
    {"even limit", 0x401234, 0, 4, 4096, 0x401220, 4, 2},
    {"one line is the fault's own", 0x401237, 0, 1, 4096, 0x401230, 1, 0},
    {"the configured fifty", 0x401234, 0, 50, 4096, 0x401168, 50, 25},
    {"function starts close: from its line", 0x401234, 0x401213, 9, 4096, 0x401210, 9, 4},
    {"function starts far: half before", 0x401234, 0x400100, 9, 4096, 0x401210, 9, 4},
    {"function starts on the fault's line", 0x401234, 0x401230, 9, 4096, 0x401230, 9, 0},
    {"fewer bytes than lines: what was read", 0x401234, 0, 50, 8 * 30, 0x401168, 30, 25},
    {"memory ends before the fault", 0x401234, 0, 50, 8 * 10, 0x401168, 10, -1},
    {"partial last line left out", 0x401234, 0, 5, 8 * 3 + 5, 0x401220, 3, 2},
    {"nothing readable", 0x401234, 0, 5, 0, 0x401220, 0, -1},
    {"near address zero the start does not wrap", 0x10, 0, 50, 4096, 0x0, 50, 2},
};

// ListingStart picks where to read and CodeListingText prints what was read. Running both from the
// same fault and limit checks that they agree on which line belongs to the fault.
TEST(FailingCode, ListsAtMostTheLimitAndMarksTheFaultsLineOnce) {
    for (const ListingCase& c : kListingCases) {
        SCOPED_TRACE(c.name);
        // The flag says that the address lies in loaded code. It stays true even for the row
        // without readable bytes, which must give an empty text and not the "not in loaded code"
        // line.
        CodeBytes code{true, ListingStart(c.fault, c.functionStart, c.limit),
                       std::vector<std::uint8_t>(c.readableBytes)};
        EXPECT_EQ(code.start, c.expectStart);
        const std::vector<std::wstring> lines = Lines(CodeListingText(code, c.fault, c.limit));
        // Must stop the test on a mismatch, because the marked line is looked up by index below.
        ASSERT_EQ(lines.size(), c.expectLines);
        // Counting the marks over the whole listing catches a second one, which a look at the
        // expected line alone would miss.
        const auto marked = std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with(L"> "); });
        EXPECT_EQ(marked, c.expectMarked < 0 ? 0 : 1);
        if (c.expectMarked >= 0) {
            EXPECT_TRUE(lines[static_cast<std::size_t>(c.expectMarked)].starts_with(L"> "));
        }
    }
}

TEST(FailingCode, WritesAddressAndEightBytesALineInThePointersWidth) {
    // Sixteen bytes with distinct values make two full lines, so a swapped or skipped byte shows
    // in the text.
    CodeBytes code{true, 0x401000, {}};
    for (int i = 0; i < 16; ++i) {
        code.bytes.push_back(static_cast<std::uint8_t>(0xF0 + i));
    }
    // 0x40100A is inside the second line, which covers 0x401008 to 0x40100F, so the mark goes
    // there although the fault is not at the line's start. A pointer size of 4 gives eight address
    // digits.
    EXPECT_EQ(CodeListingText(code, 0x40100A, 5, 4), L"  00401000  F0 F1 F2 F3 F4 F5 F6 F7\r\n"
                                                     L"> 00401008  F8 F9 FA FB FC FD FE FF\r\n");
    // A pointer size of 8 gives sixteen digits, and the limit of 1 cuts the listing although a
    // second line of bytes is at hand.
    EXPECT_EQ(CodeListingText(code, 0x401000, 1, 8), L"> 0000000000401000  F0 F1 F2 F3 F4 F5 F6 F7\r\n");
}

// A fault without a processor context is known by the return address after its call; when that address starts a
// line, the call itself ends on the line before, and that line is the one to mark.
TEST(FailingCode, AReturnAddressMarksTheLineOfTheCallBeforeIt) {
    const struct {
        std::uintptr_t address;
        bool returnAddress;
        std::uintptr_t marked;
    } kCases[] = {
        {0x401010, true, 0x401008},  {0x401013, true, 0x401010},  {0x401011, true, 0x401010},
        {0x401010, false, 0x401010}, {0x401013, false, 0x401010},
    };
    const CodeBytes code{true, 0x401000, std::vector<std::uint8_t>(32)};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << (c.returnAddress ? " return" : " exact"));
        const std::wstring listing = CodeListingText(code, FaultInstruction(c.address, c.returnAddress), 4, 4);
        const std::size_t mark = listing.find(L"> ");
        ASSERT_NE(mark, std::wstring::npos);
        EXPECT_EQ(listing.find(L"> ", mark + 1), std::wstring::npos) << "one line marked";
        // The address follows the mark directly and has eight digits because the pointer size
        // passed is 4. With 8 this cut would take only the upper half of the address.
        EXPECT_EQ(listing.substr(mark + 2, 8), Format(L"%08X", static_cast<unsigned>(c.marked)));
    }
}

// A limit of zero or below gives the same text as an address outside loaded code, even when bytes
// were read, so the section is never left blank for either reason.
TEST(FailingCode, NoListingOutsideLoadedCodeOrWithoutLines) {
    const CodeBytes readable{true, 0x401000, std::vector<std::uint8_t>(64)};
    const CodeBytes foreign{false, 0, {}};
    EXPECT_EQ(CodeListingText(foreign, 0x1234, 50), L"  (not in loaded code)\r\n");
    EXPECT_EQ(CodeListingText(readable, 0x401000, 0), L"  (not in loaded code)\r\n");
    EXPECT_EQ(CodeListingText(readable, 0x401000, -3), L"  (not in loaded code)\r\n");
}

// --- Stack dump ----------------------------------------------------------------------------------------------------

// Verifies only the values listed as return addresses, as the real check does for code after a call.
DescribeReturnAddress OnlyReturnAddresses(std::vector<std::uintptr_t> returnAddresses) {
    // The list is captured by copy, since the returned function outlives the parameter.
    return [returnAddresses](std::uintptr_t value) -> std::optional<std::wstring> {
        if (std::find(returnAddresses.begin(), returnAddresses.end(), value) == returnAddresses.end()) {
            return std::nullopt;
        }
        // The value is written in decimal, 4198964 for 0x00401234, which is why the expectations
        // build it with std::to_wstring too.
        return L"code " + std::to_wstring(value);
    };
}

// Each printed address is the dump's base plus the word's index times the pointer size, so skipped
// words still count towards the position of later ones.
TEST(StackDump, ListsOnlyVerifiedReturnAddressesAtTheirStackAddress) {
    // Two UTF-16 letters of a password ("AB") and a value that looks like an address in the image sit beside one
    // real return address.
    const std::vector<std::uintptr_t> words = {0x00420041, 0x00401234, 0x00402000, 7};
    // The accepted word has index 1: 0x0012FF00 + 1 * 4 = 0x0012FF04.
    const std::wstring x86 = StackDumpText(0x0012FF00, words, OnlyReturnAddresses({0x00401234}), 4);
    EXPECT_EQ(x86, L"  0012FF04: code " + std::to_wstring(0x00401234) + L"\r\n");
    // The same words at eight bytes each: index 1 lands on 0x0012FF08 and index 3 on 0x0012FF00 +
    // 0x18.
    const std::wstring x64 = StackDumpText(0x0012FF00, words, OnlyReturnAddresses({0x00401234, 7}), 8);
    EXPECT_EQ(x64,
              L"  000000000012FF08: code " + std::to_wstring(0x00401234) + L"\r\n" + L"  000000000012FF18: code 7\r\n");
    // The raw value of a rejected word must not reach the text in any form, because stack words
    // can hold what the user typed.
    EXPECT_EQ(x64.find(L"420041"), std::wstring::npos);
}

TEST(StackDump, SaysWhenNothingIsListed) {
    // No value means the stack could not be read. An empty list, or one without a verified
    // address, was read but held nothing to show, and gets a different line.
    EXPECT_EQ(StackDumpText(0x0012FF00, std::nullopt, OnlyReturnAddresses({}), 4), L"  (not readable)\r\n");
    const std::vector<std::uintptr_t> none;
    EXPECT_EQ(StackDumpText(0x0012FF00, none, OnlyReturnAddresses({}), 4), L"  (no code addresses)\r\n");
    const std::vector<std::uintptr_t> data = {1, 2, 3};
    EXPECT_EQ(StackDumpText(0x0012FF00, data, OnlyReturnAddresses({}), 4), L"  (no code addresses)\r\n");
}

// --- Call stacks ---------------------------------------------------------------------------------------------------

TEST(CallStacks, FirstFrameIsExactOnlyAtAFault) {
    // Records each call of the callback, so the test can see the arguments as well as the
    // resulting text.
    std::vector<std::pair<std::uintptr_t, bool>> asked;
    const DescribeFrame describe = [&](std::uintptr_t address, bool returnAddress) {
        asked.emplace_back(address, returnAddress);
        return returnAddress ? L"ret" : L"exact";
    };
    const std::uintptr_t frames[] = {0x10, 0x20, 0x30};
    // At a fault the first address is the failing instruction itself. The frames below it are
    // return addresses, and the callback is told so.
    EXPECT_EQ(FramesText(frames, true, describe), L"  exact\r\n  ret\r\n  ret\r\n");
    // Without a fault the first frame is a return address like the others.
    EXPECT_EQ(FramesText(frames, false, describe), L"  ret\r\n  ret\r\n  ret\r\n");
    // The address reaches the callback unchanged; stepping back to the call is left to the
    // callback, guided by the flag.
    EXPECT_EQ(asked.front().first, 0x10u);
    EXPECT_EQ(FramesText({}, true, describe), L"  (no stack)\r\n");
}

// Frames found by scanning the stack (past code without unwind data) say so; the others and a list without marks
// stay as they are.
TEST(CallStacks, FramesFoundByScanningAreMarked) {
    const DescribeFrame describe = [](std::uintptr_t address, bool) { return std::to_wstring(address); };
    const std::uintptr_t frames[] = {1, 2, 3};
    // Runs parallel to the frames: the mark at index 1 belongs to the second frame.
    const bool scanned[] = {false, true, false};
    EXPECT_EQ(FramesText(frames, true, describe, scanned), L"  1\r\n  2  (found by scanning)\r\n  3\r\n");
    EXPECT_EQ(FramesText(frames, true, describe, std::span(scanned, 2)), L"  1\r\n  2  (found by scanning)\r\n  3\r\n")
        << "a shorter list of marks leaves the rest unmarked";
    // Leaving the marks out altogether must give the plain lines, as callers without scanned
    // frames expect.
    EXPECT_EQ(FramesText(frames, true, describe), L"  1\r\n  2\r\n  3\r\n");
}

// The thread id is written in hexadecimal after "$", the main thread has it in brackets, and the
// colon appears only together with a note.
TEST(CallStacks, ThreadTitleNamesTheMainThreadAndTheNote) {
    EXPECT_EQ(ThreadTitle(0x1A, true, L"exception thread"), L"main thread ($1A): exception thread\r\n");
    EXPECT_EQ(ThreadTitle(0x1B, false), L"thread $1B\r\n");
    EXPECT_EQ(ThreadTitle(0xD4, false, L"exception thread, where it was thrown"),
              L"thread $D4: exception thread, where it was thrown\r\n");
}

// --- Locations -----------------------------------------------------------------------------------------------------

TEST(Location, NamesModuleOffsetAndOurOwnSymbols) {
    // The facts are filled in step by step, so each expectation shows what one more known fact
    // adds to the line.
    LocationFacts at;
    at.address = 0x7BC0C51C;
    EXPECT_EQ(LocationText(at, 4), L"7BC0C51C (no module)");
    EXPECT_EQ(LocationText(at, 8), L"000000007BC0C51C (no module)");

    at.inModule = true;
    at.moduleOffset = 0xC51C;
    at.moduleName = L"ntdll.dll";
    // "ntdll.dll" has 9 characters and gets 7 blanks. They stay even at the end of the line when
    // no symbol follows.
    EXPECT_EQ(LocationText(at, 4), L"7BC0C51C +0000C51C ntdll.dll       ") << "module names padded to 16";

    at.moduleName = L"Sigilbox.exe";
    at.function = L"TSigilboxMainForm::ButtonKopierenClick";
    at.functionOffset = 0x12;
    // "Sigilbox.exe" is padded by 4 to 16, then two blanks separate the function, whose offset is
    // in hexadecimal.
    EXPECT_EQ(LocationText(at, 4),
              L"7BC0C51C +0000C51C Sigilbox.exe      TSigilboxMainForm::ButtonKopierenClick +0x12");
    at.file = L"Sigilbox_MainForm.cpp";
    at.line = 215;
    // With a source file only one blank follows the padded module name, and the two blanks move in
    // front of the function.
    EXPECT_EQ(LocationText(at, 4),
              L"7BC0C51C +0000C51C Sigilbox.exe     Sigilbox_MainForm.cpp 215  TSigilboxMainForm::ButtonKopierenClick "
              L"+0x12");
    at.functionLine = 212;
    // 215 - 212 = 3; without a first line of the function the "+3" is left out, as in the
    // expectation above.
    EXPECT_NE(LocationText(at, 4).find(L"Sigilbox_MainForm.cpp 215 +3  TSigilbox"), std::wstring::npos)
        << "the line relative to the function's first";
}

// --- Machine sections ----------------------------------------------------------------------------------------------

TEST(MachineSections, ModulesAndTheModuleOfAnAddress) {
    const std::vector<ModuleFacts> modules = {
        {0x400000, 0xAE0000, L"Z:\\app\\Sigilbox.exe", L"Sigilbox.exe"},
        {0x7BC00000, 0x2BA000, L"C:\\windows\\system32\\ntdll.dll", L"ntdll.dll"}};
    EXPECT_EQ(ModulesText(modules, 4), L"  00400000 00AE0000  Z:\\app\\Sigilbox.exe\r\n"
                                       L"  7BC00000 002BA000  C:\\windows\\system32\\ntdll.dll\r\n");
    // Only the base address widens with the pointer size; the module's size keeps eight digits.
    EXPECT_EQ(ModulesText(std::vector<ModuleFacts>(modules.begin(), modules.begin() + 1), 8),
              L"  0000000000400000 00AE0000  Z:\\app\\Sigilbox.exe\r\n");
    EXPECT_EQ(ModulesText({}, 4), L"");

    EXPECT_EQ(ModuleAt(modules, 0x400000), &modules[0]);
    // A module covers its base up to, but not including, base plus size: 0xEDFFFF is the last
    // address inside, 0xEE0000 the first one outside. The result points into the list passed in,
    // so it is valid only as long as that list.
    EXPECT_EQ(ModuleAt(modules, 0x400000 + 0xAE0000 - 1), &modules[0]);
    EXPECT_EQ(ModuleAt(modules, 0x400000 + 0xAE0000), nullptr) << "the end is outside";
    EXPECT_EQ(ModuleAt(modules, 0x3FFFFF), nullptr);
    EXPECT_EQ(ModuleAt(modules, 0x7BC00010), &modules[1]);
}

TEST(MachineSections, Processes) {
    const std::vector<ProcessFacts> processes = {{56, L"services.exe"}, {1234567, L"Sigilbox.exe"}};
    // Ids are right-aligned to six places. A longer one such as 1234567 is written in full and
    // pushes its name one place to the right rather than losing a digit.
    EXPECT_EQ(ProcessesText(processes), L"      56  services.exe\r\n  1234567  Sigilbox.exe\r\n");
    EXPECT_EQ(ProcessesText(std::vector<ProcessFacts>{}), L"");
    // An empty list prints nothing, while a list that could not be read says so.
    EXPECT_EQ(ProcessesText(std::nullopt), L"  (not available)\r\n");
}

TEST(MachineSections, HardwareInMegabytesWithEveryDisplay) {
    HardwareFacts hardware;
    hardware.processorName = L"Intel(R) Xeon(R) Processor";
    hardware.logicalProcessors = 2;
    // The ull suffix is needed: 24105 << 20 is about 25 billion and does not fit a 32-bit int.
    hardware.memoryTotal = 24105ull << 20;
    // One byte short of 23289 MB, so rounding to the nearest megabyte would be caught here.
    hardware.memoryFree = (23288ull << 20) + (1 << 20) - 1; // whole megabytes, rounded down
    hardware.displays = {L"Wine Adapter", L"Second Adapter"};
    EXPECT_EQ(HardwareText(hardware), L"  processor          : Intel(R) Xeon(R) Processor, 2 logical processors\r\n"
                                      L"  physical memory    : 24105 MB total, 23288 MB free\r\n"
                                      L"  display            : Wine Adapter\r\n"
                                      L"  display            : Second Adapter\r\n");
    // An unknown processor name becomes "?" so the line keeps its shape. The processor and memory
    // lines are written even when nothing is known.
    EXPECT_EQ(Lines(HardwareText(HardwareFacts{}))[0], L"  processor          : ?, 0 logical processors");
    EXPECT_EQ(Lines(HardwareText(HardwareFacts{})).size(), 2u) << "no display, no display line";
}

} // namespace
} // namespace sigilbox::crash
