// The symbol data that the build extracts from the linked executable (function names from the symbol table,
// source lines of our own code from the line table) and embeds as resource CRASHREP/SYMBOLS, so a report names the
// functions and lines of its call stacks without any debugger library.
//
// Text format, one entry a line, addresses relative to the image base (hex):
//   CRASHREP-SYMBOLS 1
//   F <rva> <function name>
//   S <index> <source file>
//   L <rva> <line> <source index>
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sigilbox::crash {

inline constexpr std::string_view kSymbolDataMagic = "CRASHREP-SYMBOLS 1\n";
// The resource as linked holds this marker and zero padding; the build writes the real data over it.
inline constexpr std::string_view kSymbolPlaceholderMagic = "CRASHREP-SYMBOLS-PLACEHOLDER\n";

struct SymbolLocation {
    std::string function; // empty when no function covers the address
    std::uint32_t functionOffset = 0;
    std::string file; // empty when the address has no line of our own code
    std::uint32_t line = 0;
    std::uint32_t functionLine = 0; // line of the function's first statement, 0 when unknown
};

class SymbolTable {
public:
    // Parses the embedded text; a placeholder, damaged or foreign text gives an empty table.
    static SymbolTable Parse(std::string_view data);
    bool Empty() const { return functions_.empty(); }
    std::size_t FunctionCount() const { return functions_.size(); }
    SymbolLocation Lookup(std::uint32_t rva) const;
    // The name of the function holding `rva` and the offset into it, without allocating (the crash path's short
    // report looks names up when the heaps may be broken); empty when no function covers it.
    std::string_view FunctionAt(std::uint32_t rva, std::uint32_t& offset) const noexcept;

private:
    struct Function {
        std::uint32_t rva;
        std::string name;
    };
    struct Line {
        std::uint32_t rva;
        std::uint32_t line;
        std::uint32_t source;
    };
    std::vector<Function> functions_;
    std::vector<Line> lines_;
    std::vector<std::string> sources_;
};

// The embedded form: this marker, the text's length and the deflated length (32-bit little-endian each), then the
// text deflated with zlib. Nothing when the block is not of this form or does not inflate to the stated length.
inline constexpr std::string_view kPackedSymbolsMagic = "CRASHREP-SYMBOLS-Z\n";
std::string PackSymbolData(std::string_view text);
std::optional<std::string> UnpackSymbolData(std::string_view block);

// Builds the text from `nm -n -C --defined-only` output and `objdump --dwarf=decodedline` output. Only code
// symbols count; line entries are kept for our own code: compile units and included files whose path, leading "./"
// and "../" steps left out, begins with one of `ownFolders` ("src/", "tests/"). Addresses may have 8 or 16 hex digits
// (x86 or x64 image).
std::string BuildSymbolData(std::string_view nmOutput, std::string_view decodedLines, std::uint64_t imageBase,
                            std::span<const std::string> ownFolders);

} // namespace sigilbox::crash
