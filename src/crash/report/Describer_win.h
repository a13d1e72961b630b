// Symbol look-up for a report: which module and, in our own image, which function and source line an address
// belongs to (in other modules: the nearest export), and whether a value on the stack is a real return address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crash/resources/SymbolTable.h"
#include "crash/report/ReportSections.h"

namespace sigilbox::crash {

// What a report says of one address, found once and handed to every section that names it.
struct AddressPlace {
    std::uintptr_t address = 0;
    bool returnAddress = false;          // looked up one byte back: it follows a call
    const ModuleFacts* module = nullptr; // null: the address lies in no module
    bool inExecutable = false;           // in our own image
    std::string function;                // our own image's function (UTF-8, as the symbol table has it); empty: none
    // The start of the function around the instruction the address stands for, as far as our symbols tell; 0: not
    // known.
    std::uintptr_t functionStart = 0;
    std::wstring text; // as LocationText writes it
};

// The file name of the place's module (UTF-8), "?" for none.
std::string ModuleNameOf(const AddressPlace& place);
// The address relative to its module's base; the address itself outside every module.
std::uint32_t RelativeAddressOf(const AddressPlace& place);

class Describer {
public:
    Describer(const SymbolTable& symbols, std::vector<ModuleFacts> modules);

    // Module, symbol and text of `address`. A return address is looked up one byte back: after a call to a
    // function that does not return, it already points at the next function.
    AddressPlace Place(std::uintptr_t address, bool returnAddress) const;
    // Executable code of a loaded module.
    bool IsCode(std::uintptr_t address) const;
    // Executable code right after a call instruction: a value on the stack that passes this is a return address,
    // not data that happens to look like one.
    bool IsReturnAddress(std::uintptr_t address) const;
    // Whether the function holding the place has set up its EBP frame by then (a leaf function may have none).
    static bool HasFrameAt(const AddressPlace& place);
    // Our own image's function at `address`: its name at its start, else "name +0x12"; empty elsewhere.
    std::wstring FunctionAt(std::uintptr_t address) const;
    // "Faults.cpp 42": the line of our own code at `address`; empty elsewhere or where the table has none.
    std::wstring SourceLine(std::uintptr_t address) const;
    const std::vector<ModuleFacts>& Modules() const { return modules_; }

private:
    std::optional<SymbolLocation> OwnSymbol(std::uintptr_t address) const;
    void AddSymbol(AddressPlace& place, LocationFacts& location) const;
    void AddExport(LocationFacts& location, const ModuleFacts& module, bool returnAddress) const;
    std::uintptr_t FunctionStart(std::uintptr_t address) const;

    const SymbolTable& symbols_;
    std::vector<ModuleFacts> modules_;
    std::uintptr_t exeBase_ = 0;
};

} // namespace sigilbox::crash
