// The failing code as instructions, on real code of both compilers: bytes of the x86 and x64 builds of the fault
// programs (tests/win/crash/faults/Faults.cpp) as objdump shows them, with the fault at an instruction, inside a call,
// after a start that is no instruction boundary, before memory that cannot be read, and at bytes that decode to
// nothing; the decoder's memory comes only from the functions handed in.
#include "crash/report/Disassembly.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TextLines.h"

namespace sigilbox::crash {
namespace {

using text_lines::Lines;

// --- The decoder's memory -------------------------------------------------------------------------------------

long gOpenBlocks = 0;
// Only ever counts up between resets, while gOpenBlocks goes down again with each block freed. The
// two together tell "all given back" from "never asked".
long gBlocksHandedOut = 0;

// Adds the comparison as 0 or 1, so a failed allocation is not counted as an open block, and hands
// the pointer on so that it can wrap the allocating call.
void* Counted(void* block) {
    gOpenBlocks += block != nullptr;
    gBlocksHandedOut += block != nullptr;
    return block;
}

// The four functions stand in the order malloc, calloc, realloc, free. They capture nothing, so
// the counts are kept in globals.
const DecoderMemory kCountedMemory{
    [](std::size_t size) noexcept { return Counted(std::malloc(size)); },
    [](std::size_t count, std::size_t size) noexcept { return Counted(std::calloc(count, size)); },
    [](void* block, std::size_t size) noexcept {
        void* moved = std::realloc(block, size);
        // Only a realloc of null opens a new block. Resizing a live block leaves one block open
        // wherever it moves to, and if that fails the old block stays open and is still counted.
        return block == nullptr ? Counted(moved) : moved;
    },
    [](void* block) noexcept {
        // Freeing null does nothing, so it must not lower the count either.
        gOpenBlocks -= block != nullptr;
        std::free(block);
    },
};

// Every request fails. It also serves to show that an answer was given without any decoder memory.
// The free function can be empty because no block is ever handed out.
const DecoderMemory kNoMemory{
    [](std::size_t) noexcept -> void* { return nullptr; },
    [](std::size_t, std::size_t) noexcept -> void* { return nullptr; },
    [](void*, std::size_t) noexcept -> void* { return nullptr; },
    [](void*) noexcept {},
};

// --- Code of the two builds -----------------------------------------------------------------------------------

// Bytes at an address, and what the symbol table says about them.
struct Code {
    // Handed to DisassemblyText in place of the test build's own pointer size, so both kinds of
    // code are listed in either build. The expected addresses have 8 digits for 4 bytes and 16
    // digits for 8.
    int pointerBytes;
    std::uintptr_t start;
    std::vector<std::uint8_t> bytes;
    // Looked up by exact address, so a branch into the middle of a function gets no name. In the
    // x86 code the call at 0x42C652 ends at 0x42C657, and its offset of -0xAF leads to 0x42C5A8,
    // which is listed here.
    std::map<std::uintptr_t, std::wstring> functions; // start address -> name
    // An entry holds for every address up to the next entry, so only the places where the line
    // changes are kept.
    std::map<std::uintptr_t, std::wstring> lines;     // first address of a source line -> "Faults.cpp 21"
};

// Both lambdas refer to `code` and do not copy it, so it has to outlive the names. An empty string
// stands for "nothing known" in both.
ListingNames NamesOf(const Code& code) {
    return {[&code](std::uintptr_t target) {
                const auto found = code.functions.find(target);
                return found == code.functions.end() ? std::wstring() : found->second;
            },
            [&code](std::uintptr_t address) {
                // upper_bound finds the first entry behind the address, and the one before it is
                // the entry that covers it. For 0x42C7D5 in kAccessViolation32 it finds 0x42C7DB,
                // and the step back gives 0x42C7D0, "Faults.cpp 21". When it returns begin, the
                // map is empty or the address lies before the first entry, and there is nothing to
                // step back to.
                auto line = code.lines.upper_bound(address);
                return line == code.lines.begin() ? std::wstring() : std::prev(line)->second;
            }};
}

// x64 (MinGW-w64 x86_64 GCC 12, -Os): faults::NarrowSecretThen, a loop and a call of faults::WideSecretThen. The x64
// code is rebased from 0x14002CBB0 to below 4 GiB, so the table runs in the x86 build too; its branches and memory
// operands are relative, so nothing but the addresses changes.
const Code kNarrowSecretThen64{
    8,
    0x4002CBB0,
    {
        0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x70, 0x31, 0xC0, 0x4C, 0x8D, 0x0D, 0x9F, 0x27, 0x09,
        0x00, 0x4C, 0x8D, 0x55, 0xB0, 0x49, 0x89, 0xC0, 0x49, 0x8D, 0x14, 0x02, 0x48, 0xFF, 0xC0, 0x41,
        0x83, 0xE0, 0x0F, 0x47, 0x8A, 0x04, 0x01, 0x44, 0x88, 0x02, 0x48, 0x83, 0xF8, 0x50, 0x75, 0xE5,
        0xE8, 0xFB, 0xFE, 0xFF, 0xFF, 0x8A, 0x45, 0xB0, 0x48, 0x83, 0xC4, 0x70, 0x5D, 0xC3, 0x90, 0x90,
    },
    {{0x4002CAE0, L"faults::WideSecretThen(void (*)())"}},
    {{0x4002CBB0, L"Faults.cpp 134"},
     {0x4002CBB8, L"Faults.cpp 122"},
     {0x4002CBBA, L"Faults.cpp 123"},
     {0x4002CBCC, L"Faults.cpp 122"},
     {0x4002CBCF, L"Faults.cpp 123"},
     {0x4002CBDA, L"Faults.cpp 122"},
     {0x4002CBE0, L"Faults.cpp 137"},
     {0x4002CBE5, L"Faults.cpp 138"},
     {0x4002CBE8, L"Faults.cpp 139"}},
};

// The same function from its twelfth byte on, inside `lea r9, [rip + 0x9279f]`: no instruction starts there.
const Code kNarrowSecretThen64Inside{
    8, 0x4002CBBB, std::vector<std::uint8_t>(kNarrowSecretThen64.bytes.begin() + 11, kNarrowSecretThen64.bytes.end()),
    kNarrowSecretThen64.functions, kNarrowSecretThen64.lines};

// x64: faults::FaultAccessViolation, `*nowhere = 42`, and its padding.
const Code kAccessViolation64{
    8,
    0x4002CD70,
    {0x48, 0x8B, 0x05, 0xA9, 0xC7, 0x04, 0x00, 0xC7, 0x00, 0x2A, 0x00, 0x00, 0x00, 0xC3, 0x90, 0x90},
    {},
    {{0x4002CD70, L"Faults.cpp 21"}, {0x4002CD7D, L"Faults.cpp 22"}},
};

// x86 (MinGW-w64 i686 GCC 12, -Os): the same two functions.
const Code kNarrowSecretThen32{
    4,
    0x42C62C,
    {
        0x55, 0x31, 0xC0, 0x89, 0xE5, 0x83, 0xEC, 0x68, 0x89, 0xC1, 0x8D, 0x55, 0xA8, 0x83, 0xE1, 0x0F,
        0x01, 0xC2, 0x40, 0x8A, 0x89, 0xD8, 0x64, 0x47, 0x00, 0x88, 0x0A, 0x83, 0xF8, 0x50, 0x75, 0xE8,
        0x8B, 0x45, 0x08, 0x89, 0x04, 0x24, 0xE8, 0x51, 0xFF, 0xFF, 0xFF, 0x8A, 0x45, 0xA8, 0xC9, 0xC3,
    },
    {{0x42C5A8, L"faults::WideSecretThen(void (*)())"}},
    {{0x42C62C, L"Faults.cpp 134"},
     {0x42C62D, L"Faults.cpp 122"},
     {0x42C62F, L"Faults.cpp 134"},
     {0x42C631, L"Faults.cpp 122"},
     {0x42C634, L"Faults.cpp 123"},
     {0x42C63E, L"Faults.cpp 122"},
     {0x42C63F, L"Faults.cpp 123"},
     {0x42C647, L"Faults.cpp 122"},
     {0x42C64C, L"Faults.cpp 137"},
     {0x42C657, L"Faults.cpp 138"},
     {0x42C65A, L"Faults.cpp 139"}},
};

// x86: faults::FaultAccessViolation and the first bytes of the function after it.
const Code kAccessViolation32{
    4,
    0x42C7D0,
    {0xA1, 0xF0, 0xB1, 0x46, 0x00, 0xC7, 0x00, 0x2A, 0x00, 0x00, 0x00, 0xC3, 0x55, 0x31, 0xC0, 0x89},
    {},
    {{0x42C7D0, L"Faults.cpp 21"}, {0x42C7DB, L"Faults.cpp 22"}, {0x42C7DC, L"Faults.cpp 65"}},
};

// The same with its padding overwritten by bytes that start no x64 instruction (as data between functions would),
// then the next function's first instructions.
const Code kAccessViolation64Data{
    8,
    0x4002CD70,
    {0x48, 0x8B, 0x05, 0xA9, 0xC7, 0x04, 0x00, 0xC7, 0x00, 0x2A, 0x00, 0x00, 0x00, 0xC3, 0x06,
     0x07, 0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x20, 0x41, 0xB9, 0x0A, 0x00, 0x00, 0x00},
    {},
    {},
};

// --- The listing ----------------------------------------------------------------------------------------------

struct ListingCase {
    const char* name;
    const Code* code;
    // A row that can read everything says 99, more than the longest code here, and the test cuts
    // that down to the real size.
    std::size_t readable; // bytes of the code that can be read; the rest cannot (when fewer than all)
    // In order: the address, whether it is one that follows a call, and the start of the function,
    // 0 when unknown.
    ListingFault fault;
    // The most lines wanted, the marked one among them.
    int limit;
    std::vector<std::wstring> expected;
};

// With a limit of 5 the rows expect two lines on either side of the fault's address, and with 7
// three. After a call that address is where the call returns to, so the mark moves up one line:
// for 0x42C657 it stands at the call at 0x42C652, with one line above it and three below. A source
// line is printed only where it differs from the one before, which is why the mov at 0x42C7D5 has
// none. Bytes cut off at the end are still listed, with the reason in brackets.
const ListingCase kCases[] = {
    {"x86: the faulting instruction, from its function's start; the bytes read end inside an instruction",
     &kAccessViolation32,
     99,
     {0x42C7D5, false, 0x42C7D0},
     50,
     {
         L"  0042C7D0  A1 F0 B1 46 00           mov eax, dword ptr [0x46b1f0]  ; Faults.cpp 21",
         L"> 0042C7D5  C7 00 2A 00 00 00        mov dword ptr [eax], 0x2a",
         L"  0042C7DB  C3                       ret  ; Faults.cpp 22",
         L"  0042C7DC  55                       push ebp  ; Faults.cpp 65",
         L"  0042C7DD  31 C0                    xor eax, eax",
         L"  0042C7DF  89                       (the rest was not read)",
     }},
    {"x86: after a call the call is marked and names its target",
     &kNarrowSecretThen32,
     99,
     {0x42C657, true, 0x42C62C},
     5,
     {
         L"  0042C64F  89 04 24                 mov dword ptr [esp], eax  ; Faults.cpp 137",
         L"> 0042C652  E8 51 FF FF FF           call 0x42c5a8 <faults::WideSecretThen(void (*)())>",
         L"  0042C657  8A 45 A8                 mov al, byte ptr [ebp - 0x58]  ; Faults.cpp 138",
         L"  0042C65A  C9                       leave  ; Faults.cpp 139",
         L"  0042C65B  C3                       ret",
     }},
    {"x86: no function start: the neighbouring starts that agree",
     &kNarrowSecretThen32,
     99,
     {0x42C645, false, 0},
     5,
     {
         L"  0042C63E  40                       inc eax  ; Faults.cpp 122",
         L"  0042C63F  8A 89 D8 64 47 00        mov cl, byte ptr [ecx + 0x4764d8]  ; Faults.cpp 123",
         L"> 0042C645  88 0A                    mov byte ptr [edx], cl",
         L"  0042C647  83 F8 50                 cmp eax, 0x50  ; Faults.cpp 122",
         L"  0042C64A  75 E8                    jne 0x42c634",
     }},
    {"x64: the faulting instruction, from its function's start",
     &kAccessViolation64,
     99,
     {0x4002CD77, false, 0x4002CD70},
     50,
     {
         L"  000000004002CD70  48 8B 05 A9 C7 04 00     mov rax, qword ptr [rip + 0x4c7a9]  ; Faults.cpp 21",
         L"> 000000004002CD77  C7 00 2A 00 00 00        mov dword ptr [rax], 0x2a",
         L"  000000004002CD7D  C3                       ret  ; Faults.cpp 22",
         L"  000000004002CD7E  90                       nop",
         L"  000000004002CD7F  90                       nop",
     }},
    {"x64: after a call the fault's byte lies inside the call, which is marked and names its target",
     &kNarrowSecretThen64,
     99,
     {0x4002CBE5, true, 0x4002CBB0},
     5,
     {
         L"  000000004002CBDE  75 E5                    jne 0x4002cbc5  ; Faults.cpp 122",
         L"> 000000004002CBE0  E8 FB FE FF FF           call 0x4002cae0 <faults::WideSecretThen(void (*)())>  ; "
         L"Faults.cpp 137",
         L"  000000004002CBE5  8A 45 B0                 mov al, byte ptr [rbp - 0x50]  ; Faults.cpp 138",
         L"  000000004002CBE8  48 83 C4 70              add rsp, 0x70  ; Faults.cpp 139",
         L"  000000004002CBEC  5D                       pop rbp",
     }},
    {"x64: one line is the fault's own instruction, after a call the call",
     &kNarrowSecretThen64,
     99,
     {0x4002CBE5, true, 0x4002CBB0},
     1,
     {
         L"> 000000004002CBE0  E8 FB FE FF FF           call 0x4002cae0 <faults::WideSecretThen(void (*)())>  ; "
         L"Faults.cpp 137",
     }},
    {"x64: no function start: the neighbouring starts that agree",
     &kNarrowSecretThen64,
     99,
     {0x4002CBD7, false, 0},
     7,
     {
         L"  000000004002CBCC  48 FF C0                 inc rax  ; Faults.cpp 122",
         L"  000000004002CBCF  41 83 E0 0F              and r8d, 0xf  ; Faults.cpp 123",
         L"  000000004002CBD3  47 8A 04 01              mov r8b, byte ptr [r9 + r8]",
         L"> 000000004002CBD7  44 88 02                 mov byte ptr [rdx], r8b",
         L"  000000004002CBDA  48 83 F8 50              cmp rax, 0x50  ; Faults.cpp 122",
         L"  000000004002CBDE  75 E5                    jne 0x4002cbc5",
         L"  000000004002CBE0  E8 FB FE FF FF           call 0x4002cae0 <faults::WideSecretThen(void (*)())>  ; "
         L"Faults.cpp 137",
     }},
    {"x64: bytes that start inside an instruction, and a function start that is none",
     &kNarrowSecretThen64Inside,
     99,
     {0x4002CBD7, false, 0x4002CBBB},
     7,
     {
         L"  000000004002CBCC  48 FF C0                 inc rax  ; Faults.cpp 122",
         L"  000000004002CBCF  41 83 E0 0F              and r8d, 0xf  ; Faults.cpp 123",
         L"  000000004002CBD3  47 8A 04 01              mov r8b, byte ptr [r9 + r8]",
         L"> 000000004002CBD7  44 88 02                 mov byte ptr [rdx], r8b",
         L"  000000004002CBDA  48 83 F8 50              cmp rax, 0x50  ; Faults.cpp 122",
         L"  000000004002CBDE  75 E5                    jne 0x4002cbc5",
         L"  000000004002CBE0  E8 FB FE FF FF           call 0x4002cae0 <faults::WideSecretThen(void (*)())>  ; "
         L"Faults.cpp 137",
     }},
    {"x64: memory ends inside the fault's instruction",
     &kAccessViolation64,
     10,
     {0x4002CD77, false, 0x4002CD70},
     50,
     {
         L"  000000004002CD70  48 8B 05 A9 C7 04 00     mov rax, qword ptr [rip + 0x4c7a9]  ; Faults.cpp 21",
         L"> 000000004002CD77  C7 00 2A                 (the rest is not readable)",
     }},
    {"x64: memory ends after the fault's instruction",
     &kAccessViolation64,
     13,
     {0x4002CD77, false, 0x4002CD70},
     50,
     {
         L"  000000004002CD70  48 8B 05 A9 C7 04 00     mov rax, qword ptr [rip + 0x4c7a9]  ; Faults.cpp 21",
         L"> 000000004002CD77  C7 00 2A 00 00 00        mov dword ptr [rax], 0x2a",
         L"  000000004002CD7D                           (not readable)",
     }},
    {"x64: the fault's own bytes cannot be read",
     &kAccessViolation64,
     7,
     {0x4002CD77, false, 0x4002CD70},
     50,
     {
         L"> 000000004002CD77                           (not readable)",
     }},
    {"x64: bytes that start no instruction, one a line",
     &kAccessViolation64Data,
     99,
     {0x4002CD77, false, 0x4002CD70},
     50,
     {
         L"  000000004002CD70  48 8B 05 A9 C7 04 00     mov rax, qword ptr [rip + 0x4c7a9]",
         L"> 000000004002CD77  C7 00 2A 00 00 00        mov dword ptr [rax], 0x2a",
         L"  000000004002CD7D  C3                       ret",
         L"  000000004002CD7E  06                       (no instruction)",
         L"  000000004002CD7F  07                       (no instruction)",
         L"  000000004002CD80  55                       push rbp",
         L"  000000004002CD81  48 89 E5                 mov rbp, rsp",
         L"  000000004002CD84  48 83 EC 20              sub rsp, 0x20",
         L"  000000004002CD88  41 B9 0A 00 00 00        mov r9d, 0xa",
     }},
};

TEST(Disassembly, ListsRealCodeOfBothBuildsFromAnInstructionBoundary) {
    for (const ListingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Keeps `first` below within the bytes, since asking a span for more than it holds is
        // undefined. In the row with 10 readable bytes the fault at offset 7 keeps three of its
        // six.
        const std::size_t readable = std::min(c.readable, c.code->bytes.size());
        // The last flag says why the bytes stop. False means that no more were asked for, and a
        // cut instruction reads "(the rest was not read)"; true means that the memory ends there,
        // and the listing says "not readable".
        const CodeView view{true, c.code->start, std::span(c.code->bytes).first(readable),
                            readable < c.code->bytes.size()};
        const std::optional<std::wstring> text =
            DisassemblyText(view, c.fault, c.limit, NamesOf(*c.code), kCountedMemory, c.code->pointerBytes);
        // ASSERT, because the next lines dereference the text.
        ASSERT_TRUE(text);
        EXPECT_EQ(Lines(*text), c.expected);
        // Checked apart from the expected lines, so a row that itself expects more lines than its
        // limit fails too.
        EXPECT_LE(Lines(*text).size(), static_cast<std::size_t>(c.limit));
    }
}

TEST(Disassembly, TakesItsMemoryOnlyFromTheFunctionsHandedInAndGivesItAllBack) {
    const CodeView view{true, kNarrowSecretThen64.start, kNarrowSecretThen64.bytes, false};
    // The listing test counts with the same functions, so this count starts afresh. gOpenBlocks is
    // not reset: a block left open by a test that ran earlier in the process would show up below
    // as well.
    gBlocksHandedOut = 0;
    // Without a function start and with no name lookups at all, a listing still has to come out.
    ASSERT_TRUE(DisassemblyText(view, {0x4002CBE5, true, 0}, 50, {}, kCountedMemory, 8));
    // Without this check the next one would also pass for a decoder that took its memory from
    // somewhere else.
    EXPECT_GT(gBlocksHandedOut, 0) << "the decoder's memory came through the functions";
    EXPECT_EQ(gOpenBlocks, 0) << "and all of it went back";
}

TEST(Disassembly, WithoutMemoryThereIsNoListingAndTheCallerListsBytes) {
    const CodeView view{true, kAccessViolation64.start, kAccessViolation64.bytes, false};
    // No value at all, as opposed to the text for code that is not loaded: this is how the caller
    // can tell that it has to list the bytes itself.
    EXPECT_FALSE(DisassemblyText(view, {0x4002CD77, false, 0}, 50, {}, kNoMemory, 8));
}

TEST(Disassembly, NothingOutsideLoadedCodeOrWithoutLines) {
    const CodeView foreign{false, 0, {}, false};
    const CodeView readable{true, kAccessViolation64.start, kAccessViolation64.bytes, false};
    // The code is foreign in the first pair; in the other two it is readable but the limit leaves
    // no lines. All three expect the same single line, even at limit 0.
    for (const auto& [code, limit] : {std::pair(foreign, 50), std::pair(readable, 0), std::pair(readable, -3)}) {
        // Handing in kNoMemory shows that this answer does not depend on the decoder: if memory
        // were needed first, there would be no text, as in the test before.
        EXPECT_EQ(DisassemblyText(code, {0x4002CD77, false, 0}, limit, {}, kNoMemory, 8),
                  L"  (not in loaded code)\r\n");
    }
}

// What the Windows half reads: from the function's start when it is near, else a little before; up to as far as
// `limit` of the longest instructions reach; never past either end of the address space.
TEST(Disassembly, ReadsFromAFunctionStartNearByOrALittleBeforeTheFault) {
    // An x86 instruction has at most 15 bytes, so 50 lines reach 750 bytes forward and 3 lines
    // reach 45. Backwards, a start 0x234 bytes away is near enough to be used at limit 50, but one
    // 4 bytes away is not far enough back, and 240 bytes are read instead. Limits 3 and 1 both
    // expect 56 bytes. In the last two rows plain arithmetic would wrap: 0x10 - 240 falls below
    // zero, and 750 bytes do not fit in the 5 left at the top, so the ends stop at the first and
    // last address.
    const struct {
        const char* name;
        ListingFault fault;
        int limit;
        std::uintptr_t from, to;
    } kRanges[] = {
        {"near function start", {0x401234, false, 0x401000}, 50, 0x401000, 0x401234 + 15 * 50},
        {"function start closer than the look back", {0x401234, false, 0x401230}, 50, 0x401234 - 240, 0x401234 + 750},
        {"far function start", {0x409000, false, 0x401000}, 3, 0x409000 - 56, 0x409000 + 45},
        {"after a call, one instruction before at least", {0x409000, true, 0}, 1, 0x409000 - 56, 0x409000 + 15},
        {"near address zero", {0x10, false, 0}, 50, 0, 0x10 + 750},
        {"near the top", {~std::uintptr_t{0} - 5, false, 0}, 50, ~std::uintptr_t{0} - 5 - 240, ~std::uintptr_t{0}},
    };
    for (const auto& r : kRanges) {
        SCOPED_TRACE(r.name);
        // Only computes addresses and reads no memory, so the made-up addresses in the table can
        // be used on any machine.
        const CodeRange range = ListingRange(r.fault, r.limit);
        EXPECT_EQ(range.from, r.from);
        EXPECT_EQ(range.to, r.to);
    }
}

} // namespace
} // namespace sigilbox::crash
