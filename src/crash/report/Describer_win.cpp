#include "crash/report/Describer_win.h"

#include <windows.h>

#include <utility>

#include "base/WideText_win.h"
#include "crash/report/ProcessMemory_win.h"

namespace sigilbox::crash {

Describer::Describer(const SymbolTable& symbols, std::vector<ModuleFacts> modules)
    : symbols_(symbols), modules_(std::move(modules)),
      exeBase_(reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr))) {}

std::wstring Describer::Describe(std::uintptr_t address, bool returnAddress) const {
    LocationFacts location;
    location.address = address;
    if (const ModuleFacts* m = ModuleAt(modules_, address)) {
        location.inModule = true;
        location.moduleOffset = static_cast<std::uint32_t>(address - m->base);
        location.moduleName = m->name;
        if (m->base == exeBase_) {
            AddSymbol(location, returnAddress);
        }
    }
    return LocationText(location);
}

void Describer::AddSymbol(LocationFacts& location, bool returnAddress) const {
    const std::uint32_t back = returnAddress ? 1 : 0;
    const SymbolLocation symbol = symbols_.Lookup(location.moduleOffset - back);
    location.file = Utf8ToWide(symbol.file);
    location.line = symbol.line;
    location.functionLine = symbol.functionLine;
    location.function = Utf8ToWide(symbol.function);
    location.functionOffset = symbol.functionOffset + back;
}

std::optional<std::wstring> Describer::DescribeReturnAddress(std::uintptr_t value) const {
    if (!IsReturnAddress(value)) {
        return std::nullopt;
    }
    return Describe(value, true);
}

std::string Describer::ModuleName(std::uintptr_t address) const {
    const ModuleFacts* m = ModuleAt(modules_, address);
    return m == nullptr ? std::string("?") : WideToUtf8(m->name);
}

std::uint32_t Describer::Relative(std::uintptr_t address) const {
    const ModuleFacts* m = ModuleAt(modules_, address);
    return static_cast<std::uint32_t>(m == nullptr ? address : address - m->base);
}

bool Describer::IsCode(std::uintptr_t address) const {
    return ModuleAt(modules_, address) != nullptr && IsExecutableMemory(address);
}

bool Describer::IsReturnAddress(std::uintptr_t address) const {
    std::uint8_t before[7] = {};
    if (address < sizeof before || !IsCode(address) || !ReadMemory(address - sizeof before, before, sizeof before)) {
        return false;
    }
    // E8 rel32, or FF /2 in its register and memory forms (2, 3, 6 or 7 bytes long).
    const auto indirectCall = [&](int at) { return before[at] == 0xFF && (before[at + 1] & 0x38) == 0x10; };
    return before[2] == 0xE8 || indirectCall(5) || indirectCall(4) || indirectCall(1) || indirectCall(0);
}

bool Describer::HasFrameAt(std::uintptr_t address) const {
    const std::uintptr_t start = FunctionStart(address);
    std::uint8_t prologue[3] = {};
    if (start == 0 || !ReadMemory(start, prologue, sizeof prologue)) {
        return true; // unknown: trust the chain
    }
    const bool pushesFrame = prologue[0] == 0x55 && prologue[1] == 0x89 && prologue[2] == 0xE5; // push ebp; mov ebp,esp
    return pushesFrame && address - start >= 3;
}

std::uintptr_t Describer::FunctionStart(std::uintptr_t address) const {
    if (address < exeBase_) {
        return 0;
    }
    const SymbolLocation symbol = symbols_.Lookup(static_cast<std::uint32_t>(address - exeBase_));
    return symbol.function.empty() ? 0 : address - symbol.functionOffset;
}

} // namespace sigilbox::crash
