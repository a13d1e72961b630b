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

class Describer {
public:
    Describer(const SymbolTable& symbols, std::vector<ModuleFacts> modules);

    // The address as LocationText writes it. A return address is looked up one byte back: after a call to a
    // function that does not return, it already points at the next function.
    std::wstring Describe(std::uintptr_t address, bool returnAddress = false) const;
    // The description of `value` if it is a return address (IsReturnAddress), else nothing.
    std::optional<std::wstring> DescribeReturnAddress(std::uintptr_t value) const;
    // Whether `address` lies in the executable's image.
    bool InExecutable(std::uintptr_t address) const;
    // The name of our own image's function holding `address` (UTF-8, as the symbol table has it); empty when the
    // address is elsewhere or no symbol covers it.
    std::string FunctionName(std::uintptr_t address, bool returnAddress) const;
    // The file name of the module holding `address` (UTF-8), "?" for none.
    std::string ModuleName(std::uintptr_t address) const;
    // `address` relative to its module's base; the address itself outside every module.
    std::uint32_t Relative(std::uintptr_t address) const;
    // Executable code of a loaded module.
    bool IsCode(std::uintptr_t address) const;
    // Executable code right after a call instruction: a value on the stack that passes this is a return address,
    // not data that happens to look like one.
    bool IsReturnAddress(std::uintptr_t address) const;
    // Whether the function holding `address` has set up its EBP frame by then (a leaf function may have none).
    bool HasFrameAt(std::uintptr_t address) const;
    // The start of the function around `address` in our own image as far as the symbols tell; 0: not known.
    std::uintptr_t FunctionStart(std::uintptr_t address) const;
    // Our own image's function at `address`: its name at its start, else "name +0x12"; empty elsewhere.
    std::wstring FunctionAt(std::uintptr_t address) const;
    // "Faults.cpp 42": the line of our own code at `address`; empty elsewhere or where the table has none.
    std::wstring SourceLine(std::uintptr_t address) const;
    const std::vector<ModuleFacts>& Modules() const { return modules_; }

private:
    std::optional<SymbolLocation> OwnSymbol(std::uintptr_t address) const;
    void AddSymbol(LocationFacts& location, bool returnAddress) const;
    void AddExport(LocationFacts& location, const ModuleFacts& module, bool returnAddress) const;

    const SymbolTable& symbols_;
    std::vector<ModuleFacts> modules_;
    std::uintptr_t exeBase_ = 0;
};

} // namespace sigilbox::crash
