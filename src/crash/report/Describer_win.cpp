/*
 * Turns an address into what a report says of it. Place finds the module, then takes the name from
 * the symbol table for our own image or from the nearest export for another module, and builds the
 * text from the facts gathered. OwnSymbol serves the two plain look-ups, FunctionAt and
 * SourceLine. The symbol table is held by reference and must outlive the Describer.
 */
#include "crash/report/Describer_win.h"

#include <windows.h>

#include <utility>

#include "base/WideText_win.h"
#include "crash/report/ExportDirectory.h"
#include "crash/report/ProcessMemory_win.h"

namespace sigilbox::crash {

Describer::Describer(const SymbolTable& symbols, std::vector<ModuleFacts> modules)
    : symbols_(symbols), modules_(std::move(modules)),
      exeBase_(reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr))) {}

AddressPlace Describer::Place(std::uintptr_t address, bool returnAddress) const {
    AddressPlace place;
    place.address = address;
    place.returnAddress = returnAddress;
    LocationFacts location;
    location.address = address;
    if (const ModuleFacts* m = ModuleAt(modules_, address)) {
        // Points at the Describer's own module facts, so a place must not be used after the
        // Describer is gone.
        place.module = m;
        location.inModule = true;
        location.moduleOffset = static_cast<std::uint32_t>(address - m->base);
        location.moduleName = m->name;
        if (m->base == exeBase_) {
            AddSymbol(place, location);
        } else {
            AddExport(location, *m, returnAddress);
        }
    }
    if (!place.inExecutable) {
        place.functionStart = FunctionStart(FaultInstruction(address, returnAddress));
    }
    place.text = LocationText(location);
    return place;
}

void Describer::AddSymbol(AddressPlace& place, LocationFacts& location) const {
    // The look-up goes one byte back, but the offset shown counts to the address itself. For a
    // return address at offset 0x1025 in a function starting at 0x1000, the table is asked for
    // 0x1024 and answers 0x24; functionStart comes out at 0x1000 and the text gets 0x25.
    const std::uint32_t back = place.returnAddress ? 1 : 0;
    const SymbolLocation symbol = symbols_.Lookup(location.moduleOffset - back);
    place.inExecutable = true;
    place.function = symbol.function;
    place.functionStart = symbol.function.empty() ? 0 : place.address - back - symbol.functionOffset;
    location.file = Utf8ToWide(symbol.file);
    location.line = symbol.line;
    location.functionLine = symbol.functionLine;
    location.function = Utf8ToWide(symbol.function);
    location.functionOffset = symbol.functionOffset + back;
}

namespace {

// A loaded module's image, read through the checked read.
class ModuleImage : public ImageReader {
public:
    explicit ModuleImage(std::uintptr_t base) : base_(base) {}
    bool Read(std::uint32_t rva, void* out, std::size_t size) const override {
        return ReadMemory(base_ + rva, out, size);
    }

private:
    std::uintptr_t base_;
};

} // namespace

// Outside our own image there is no symbol table: the nearest export of the module names the frame.
void Describer::AddExport(LocationFacts& location, const ModuleFacts& module, bool returnAddress) const {
    // No step back at offset 0: the unsigned subtraction would wrap to the top of the range.
    const std::uint32_t back = returnAddress && location.moduleOffset > 0 ? 1 : 0;
    const std::optional<NearestExport> found =
        FindNearestExport(ModuleImage(module.base), module.size, location.moduleOffset - back);
    if (found) {
        // Widens the name char by char, which is exact for ASCII.
        location.function.assign(found->name, found->name + std::char_traits<char>::length(found->name));
        location.functionOffset = found->offset + back;
    }
}

std::string ModuleNameOf(const AddressPlace& place) {
    return place.module == nullptr ? std::string("?") : WideToUtf8(place.module->name);
}

std::uint32_t RelativeAddressOf(const AddressPlace& place) {
    return static_cast<std::uint32_t>(place.module == nullptr ? place.address : place.address - place.module->base);
}

bool Describer::IsCode(std::uintptr_t address) const {
    // Both tests are needed: a module also has data pages, and executable memory may lie outside
    // every module.
    return ModuleAt(modules_, address) != nullptr && IsExecutableMemory(address);
}

bool Describer::IsReturnAddress(std::uintptr_t address) const {
    return FollowsCall(address, [this](std::uintptr_t a) { return IsCode(a); });
}

bool Describer::HasFrameAt(const AddressPlace& place) {
    const std::uintptr_t start = place.functionStart;
    std::uint8_t prologue[3] = {};
    if (start == 0 || !ReadMemory(start, prologue, sizeof prologue)) {
        // An unknown start or an unreadable prologue counts as having a frame.
        return true; // unknown: trust the chain
    }
    const bool pushesFrame = prologue[0] == 0x55 && prologue[1] == 0x89 && prologue[2] == 0xE5; // push ebp; mov ebp,esp
    // The push takes one byte and the move two, so EBP is the function's own only from the third
    // byte on: with a start of 0x401000, 0x401001 has no frame yet, 0x401003 has one.
    return pushesFrame && place.address - start >= 3;
}

std::uintptr_t Describer::FunctionStart(std::uintptr_t address) const {
    // Below the image the subtraction would wrap and look up a meaningless offset.
    if (address < exeBase_) {
        return 0;
    }
    const SymbolLocation symbol = symbols_.Lookup(static_cast<std::uint32_t>(address - exeBase_));
    return symbol.function.empty() ? 0 : address - symbol.functionOffset;
}

std::optional<SymbolLocation> Describer::OwnSymbol(std::uintptr_t address) const {
    const ModuleFacts* m = ModuleAt(modules_, address);
    // The table describes only our own image, so an address in another module is turned away
    // before the look-up. A result may still have an empty function or file, which the callers
    // check.
    if (m == nullptr || m->base != exeBase_) {
        return std::nullopt;
    }
    return symbols_.Lookup(static_cast<std::uint32_t>(address - exeBase_));
}

// Looks up the address as given, without the step back that Place makes for a return address, so
// the start of a function yields its bare name.
std::wstring Describer::FunctionAt(std::uintptr_t address) const {
    const std::optional<SymbolLocation> symbol = OwnSymbol(address);
    if (!symbol || symbol->function.empty()) {
        return {};
    }
    const std::wstring name = Utf8ToWide(symbol->function);
    return symbol->functionOffset == 0 ? name : name + Format(L" +0x%X", symbol->functionOffset);
}

std::wstring Describer::SourceLine(std::uintptr_t address) const {
    const std::optional<SymbolLocation> symbol = OwnSymbol(address);
    if (!symbol || symbol->file.empty()) {
        return {};
    }
    return Utf8ToWide(symbol->file) + Format(L" %u", symbol->line);
}

} // namespace sigilbox::crash
