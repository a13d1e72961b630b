/*
 * Formats gathered facts as the bodies of a report's sections: modules, processes, hardware, call
 * stacks, the stack dump and the plain code listing. The builders work on the values, spans and
 * callbacks they are given and query nothing from the system themselves. Missing input becomes a
 * short note in brackets in several sections, so a reader can tell it from an empty result. For
 * the code listing, ListingStart picks the address to read from, and CodeListingText later prints
 * the bytes read there.
 */
#include "crash/report/ReportSections.h"

#include <algorithm>

#include "crash/report/ReportDocument.h"

namespace sigilbox::crash {

namespace {

std::wstring Line(const std::wstring& text) {
    return L"  " + text + L"\r\n";
}

// "  00401230  8B 45 08 ...", marked "> " when it holds the fault.
std::wstring CodeLine(std::uintptr_t at, const std::uint8_t* bytes, std::uintptr_t faultAddress, int pointerBytes) {
    // The order matters: for an address below `at` the unsigned difference would wrap to a huge
    // value.
    const bool fault = faultAddress >= at && faultAddress - at < kListingLineBytes;
    std::wstring text = (fault ? L"> " : L"  ") + AddressText(at, pointerBytes) + L" ";
    // Reads a full line without a check of its own; CodeListingText passes only whole lines.
    for (std::uintptr_t i = 0; i < kListingLineBytes; ++i) {
        text += Format(L" %02X", bytes[i]);
    }
    return text + L"\r\n";
}

} // namespace

const ModuleFacts* ModuleAt(std::span<const ModuleFacts> modules, std::uintptr_t address) {
    for (const ModuleFacts& m : modules) {
        // Compares the offset, not base + size, which could overflow. With base 0x400000 and size
        // 0x1000, 0x400FFF is inside and 0x401000 is not. The result points into the caller's span
        // and lives no longer than its elements.
        if (address >= m.base && address - m.base < m.size) {
            return &m;
        }
    }
    return nullptr;
}

std::wstring ModulesText(std::span<const ModuleFacts> modules, int pointerBytes) {
    std::wstring text;
    for (const ModuleFacts& m : modules) {
        text += Line(AddressText(m.base, pointerBytes) + Format(L" %08X  ", static_cast<unsigned>(m.size)) + m.path);
    }
    return text;
}

std::wstring ProcessesText(const std::optional<std::vector<ProcessFacts>>& processes) {
    // No list at all gets the note, while a list without entries gives an empty body.
    if (!processes) {
        return Line(L"(not available)");
    }
    std::wstring text;
    for (const ProcessFacts& p : *processes) {
        text += Line(Format(L"%6u  ", static_cast<unsigned>(p.id)) + p.exeName);
    }
    return text;
}

std::wstring HardwareText(const HardwareFacts& hardware) {
    std::wstring text =
        L"  " + LabelledRow(L"processor", hardware.processorName.value_or(L"?") +
                                              Format(L", %u logical processors", hardware.logicalProcessors));
    // The shift by 20 divides by 1048576 and drops the remainder: 1572864 shows as 1 MB.
    text += L"  " + LabelledRow(L"physical memory", Format(L"%llu MB total, %llu MB free",
                                                           static_cast<unsigned long long>(hardware.memoryTotal >> 20),
                                                           static_cast<unsigned long long>(hardware.memoryFree >> 20)));
    for (const std::wstring& display : hardware.displays) {
        text += L"  " + LabelledRow(L"display", display);
    }
    return text;
}

std::wstring LocationText(const LocationFacts& location, int pointerBytes) {
    std::wstring text = AddressText(location.address, pointerBytes);
    if (!location.inModule) {
        return text + L" (no module)";
    }
    // The name is padded to 16 characters so that what follows lines up; a longer name is printed
    // in full.
    text += Format(L" +%08X %-16ls", location.moduleOffset, location.moduleName.c_str());
    if (!location.file.empty()) {
        text += L" " + location.file + Format(L" %u", location.line);
        if (location.functionLine != 0) {
            text += Format(L" +%u", location.line - location.functionLine);
        }
    }
    if (!location.function.empty()) {
        text += L"  " + location.function + Format(L" +0x%X", location.functionOffset);
    }
    return text;
}

std::wstring ThreadTitle(std::uint32_t id, bool mainThread, std::wstring_view note) {
    // Both formats take the same single argument, so id 4660 gives "$1234" either way.
    std::wstring title = Format(mainThread ? L"main thread ($%X)" : L"thread $%X", static_cast<unsigned>(id));
    if (!note.empty()) {
        title += L": ";
        title += note;
    }
    return title + L"\r\n";
}

std::wstring FramesText(std::span<const std::uintptr_t> frames, bool exactFirst, const DescribeFrame& describe,
                        std::span<const bool> scanned) {
    std::vector<std::wstring> described;
    described.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frames after the first are return addresses; frame 0 is one too unless exactFirst is
        // set.
        described.push_back(describe(frames[i], i > 0 || !exactFirst));
    }
    return FramesText(described, scanned);
}

std::wstring FramesText(std::span<const std::wstring> described, std::span<const bool> scanned) {
    if (described.empty()) {
        return Line(L"(no stack)");
    }
    std::wstring text;
    for (std::size_t i = 0; i < described.size(); ++i) {
        // `scanned` may be shorter than `described`, or empty; frames beyond its end get no note.
        text += Line(i < scanned.size() && scanned[i] ? described[i] + std::wstring(kScannedFrameNote) : described[i]);
    }
    return text;
}

std::wstring NotReadableText() {
    return Line(L"(not readable)");
}

std::wstring StackDumpText(std::uintptr_t stackPointer, const std::optional<std::vector<std::uintptr_t>>& words,
                           const DescribeReturnAddress& describe, int pointerBytes) {
    if (!words) {
        return NotReadableText();
    }
    std::wstring text;
    for (std::size_t i = 0; i < words->size(); ++i) {
        if (const std::optional<std::wstring> description = describe((*words)[i])) {
            // Words without a description are skipped, so the address comes from the word's index
            // and not from the lines printed. With 4-byte pointers, word 3 from 0012FF00 lies at
            // 0012FF0C.
            const std::uintptr_t at = stackPointer + static_cast<std::uintptr_t>(pointerBytes) * i;
            text += Line(AddressText(at, pointerBytes) + L": " + *description);
        }
    }
    // The words were readable here but none was described, which differs from the unreadable case
    // above.
    return text.empty() ? Line(L"(no code addresses)") : text;
}

std::uintptr_t ListingStart(std::uintptr_t faultAddress, std::uintptr_t functionStart, int limit) {
    // Clears the low bits, which works only while kListingLineBytes is a power of two.
    constexpr std::uintptr_t kLineMask = ~(kListingLineBytes - 1);
    const std::uintptr_t faultLine = faultAddress & kLineMask;
    // Half the limit goes before the fault. With 8-byte lines, limit 50 and a fault at 0x401236,
    // the fault's line is 0x401230 and the start 200 bytes lower, at 0x401168.
    const std::uintptr_t before = kListingLineBytes * static_cast<std::uintptr_t>(std::max(limit, 0) / 2);
    std::uintptr_t start = faultLine >= before ? faultLine - before : 0;
    // Code before the function is left out when its start is known (not 0). A function at 0x401204
    // moves that start up to 0x401200, still on a line boundary.
    if (functionStart != 0 && functionStart > start) {
        start = functionStart & kLineMask;
    }
    return start;
}

std::wstring CodeListingText(const CodeBytes& code, std::uintptr_t faultAddress, int limit, int pointerBytes) {
    // A limit of 0 or less has to leave here, since the cast to size_t below would turn a negative
    // one into a huge count.
    if (!code.inLoadedCode || limit <= 0) {
        return Line(L"(not in loaded code)");
    }
    // Bytes that do not fill a line are dropped: 20 bytes at 8 a line give two lines.
    const std::size_t lines =
        std::min<std::size_t>(static_cast<std::size_t>(limit), code.bytes.size() / kListingLineBytes);
    std::wstring text;
    for (std::size_t line = 0; line < lines; ++line) {
        text += CodeLine(code.start + kListingLineBytes * line, code.bytes.data() + kListingLineBytes * line,
                         faultAddress, pointerBytes);
    }
    return text;
}

} // namespace sigilbox::crash
