#include "crash/report/Describer_win.h"

#include <windows.h>

#include <utility>

#include "base/WideText_win.h"
#include "crash/report/CallInstruction.h"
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

bool Describer::InExecutable(std::uintptr_t address) const {
    const ModuleFacts* m = ModuleAt(modules_, address);
    return m != nullptr && m->base == exeBase_;
}

std::string Describer::FunctionName(std::uintptr_t address, bool returnAddress) const {
    if (!InExecutable(address)) {
        return {};
    }
    const std::uint32_t back = returnAddress ? 1 : 0;
    return symbols_.Lookup(static_cast<std::uint32_t>(address - exeBase_) - back).function;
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

// Executable code right after a call instruction (E8 rel32 into loaded code, or FF /2 whose encoded form ends
// exactly here): a value on the stack that passes this is a return address, not data that happens to look like one.
bool Describer::IsReturnAddress(std::uintptr_t address) const {
    BytesBeforeReturn before{};
    if (address < before.size() || !IsCode(address) ||
        !ReadMemory(address - before.size(), before.data(), before.size())) {
        return false;
    }
    return CallEndsBefore(before, address, [this](std::uintptr_t target) { return IsCode(target); });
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
