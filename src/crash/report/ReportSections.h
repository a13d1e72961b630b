// The text of a report's sections, built from facts gathered beforehand (SystemFacts_win.h, StackCapture_win.h,
// Describer_win.h). Every line is indented by two spaces and ends with CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crash/report/ReportText.h"

namespace sigilbox::crash {

struct ModuleFacts {
    std::uintptr_t base = 0;
    std::uint32_t size = 0;
    std::wstring path;
    std::wstring name; // the file name of `path`
};

struct ProcessFacts {
    std::uint32_t id = 0;
    std::wstring exeName;
};

struct HardwareFacts {
    std::optional<std::wstring> processorName; // nothing: not known
    std::uint32_t logicalProcessors = 0;
    std::uint64_t memoryTotal = 0; // bytes
    std::uint64_t memoryFree = 0;
    std::vector<std::wstring> displays;
};

// The module whose image holds `address`; null when none does.
const ModuleFacts* ModuleAt(std::span<const ModuleFacts> modules, std::uintptr_t address);

// "  00400000 00AE0000  C:\Programme\Sigilbox.exe", one line a module.
std::wstring ModulesText(std::span<const ModuleFacts> modules, int pointerBytes = kPointerBytes);
// "     208  Sigilbox.exe", one line a process; nothing: the list could not be taken.
std::wstring ProcessesText(const std::optional<std::vector<ProcessFacts>>& processes);
// Processor, memory and one line a display.
std::wstring HardwareText(const HardwareFacts& hardware);

// Where an address lies, as far as the modules and the symbols of our own image tell.
struct LocationFacts {
    std::uintptr_t address = 0;
    bool inModule = false;
    std::uint32_t moduleOffset = 0;
    std::wstring moduleName;
    std::wstring file; // empty: no line of our own code
    std::uint32_t line = 0;
    std::uint32_t functionLine = 0; // the function's first line; 0: not known
    std::wstring function;          // empty: no function known
    std::uint32_t functionOffset = 0;
};

// "00401234 +00001234 Sigilbox.exe      Sigilbox_MainForm.cpp 215 +3  TSigilboxMainForm::ButtonKopierenClick +0x12",
// or "00001234 (no module)".
std::wstring LocationText(const LocationFacts& location, int pointerBytes = kPointerBytes);

// "main thread ($1A): exception thread" or "thread $1B", with its line break.
std::wstring ThreadTitle(std::uint32_t id, bool mainThread, std::wstring_view note = {});

// The text of an address on a call stack; `returnAddress`: it follows a call, so it is looked up one byte back.
using DescribeFrame = std::function<std::wstring(std::uintptr_t address, bool returnAddress)>;
// Ends the line of a frame that was found by scanning the stack, not by unwinding it.
inline constexpr std::wstring_view kScannedFrameNote = L"  (found by scanning)";
// One line a frame. `exactFirst`: the first frame is the faulting instruction itself, every other one a return
// address. `scanned` (as long as `frames`, or empty) marks the frames found by scanning.
std::wstring FramesText(std::span<const std::uintptr_t> frames, bool exactFirst, const DescribeFrame& describe,
                        std::span<const bool> scanned = {});
// The same for frames described beforehand: one text a frame.
std::wstring FramesText(std::span<const std::wstring> described, std::span<const bool> scanned = {});
// The body of a stack or dump that could not be read.
std::wstring NotReadableText();

// The text of a stack value that is a verified return address; nothing for any other value.
using DescribeReturnAddress = std::function<std::optional<std::wstring>(std::uintptr_t value)>;
// "  0012FF40: <description>" for each stack word that `describe` verifies as a return address, and nothing of any
// other word: those may hold the user's data (the password passes through the stack). `words` were read from
// `stackPointer` upwards; nothing: the stack could not be read.
std::wstring StackDumpText(std::uintptr_t stackPointer, const std::optional<std::vector<std::uintptr_t>>& words,
                           const DescribeReturnAddress& describe, int pointerBytes = kPointerBytes);

// The listing of the failing code shows this many bytes a line, each line starting at a multiple of it.
inline constexpr std::uintptr_t kListingLineBytes = 8;

// The instruction a fault address stands for: the address itself, or for a return address the call that ends right
// before it (its last byte), which may lie on the line before the return address's.
inline std::uintptr_t FaultInstruction(std::uintptr_t address, bool returnAddress) {
    return returnAddress && address != 0 ? address - 1 : address;
}

// Where the listing of at most `limit` lines around `faultAddress` starts: half the lines before the fault's line,
// or the start of its function (0: not known) when that is closer.
std::uintptr_t ListingStart(std::uintptr_t faultAddress, std::uintptr_t functionStart, int limit);

// The failing code as read: the bytes from `start` on, as far as they could be read. `inLoadedCode` false: the
// address lies in no executable part of a loaded module and nothing was read.
struct CodeBytes {
    bool inLoadedCode = false;
    std::uintptr_t start = 0;
    std::vector<std::uint8_t> bytes;
    bool cutOff = false; // the memory right after `bytes` could not be read
};

// Address and bytes of each line, the fault's line marked "> "; at most `limit` lines, and only whole lines that
// were read.
std::wstring CodeListingText(const CodeBytes& code, std::uintptr_t faultAddress, int limit,
                             int pointerBytes = kPointerBytes);

} // namespace sigilbox::crash
