// Arbitrary bytes as the embedded symbol block (CRASHREP/SYMBOLS): unpacked and parsed as the reporter does it, and
// parsed as table text directly, so the fuzzer reaches the text parser without having to find a deflate stream.
// A damaged block must give an empty table that names nothing; a table that parses must look up any address
// without reading outside its entries (AddressSanitizer watches the rest). Packing any text unpacks to it again.
#include "crash/resources/SymbolTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace sigilbox::crash;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Addresses to look up: a few fixed ones and the input's last bytes, which land near its own entries.
void LookUp(const SymbolTable& table, std::string_view input) {
    std::uint32_t addresses[] = {0, 0x1000, 0x1500, 0xFFFFFFFF, 0};
    for (std::size_t i = 0; i < 4 && i < input.size(); ++i) {
        addresses[4] = (addresses[4] << 8) | static_cast<unsigned char>(input[input.size() - 1 - i]);
    }
    for (const std::uint32_t rva : addresses) {
        const SymbolLocation location = table.Lookup(rva);
        Require(!table.Empty() || location.function.empty());
        Require(location.functionOffset <= rva);
        Require(!location.file.empty() || location.line == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> unpacked = UnpackSymbolData(input);
    const SymbolTable fromBlock = SymbolTable::Parse(unpacked.value_or(std::string{}));
    Require(unpacked || fromBlock.Empty());
    LookUp(fromBlock, input);

    const SymbolTable fromText = SymbolTable::Parse(input);
    Require(input.starts_with(kSymbolDataMagic) || fromText.Empty());
    LookUp(fromText, input);

    if (size <= 1024) { // deflating at the best level is the slow part of a run
        Require(UnpackSymbolData(PackSymbolData(input)) == std::string(input));
    }
    return 0;
}
