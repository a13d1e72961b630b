// Arbitrary bytes as an image's .eh_frame section, 4- and 8-byte pointers: the reader never reads outside the
// section (AddressSanitizer watches), and what it answers agrees with itself: every entry it lists covers its own
// first byte, and no entry covers address 0.
#include "crash/catch/UnwindTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace sigilbox::crash;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Check(std::span<const std::uint8_t> section, std::uint64_t address, unsigned pointerBytes) {
    int listed = 0;
    FirstUnwindEntry(section, address, pointerBytes, [&](const UnwindEntry& entry) {
        Require(entry.offset < section.size());
        Require(entry.begin != 0);
        if (entry.size > 0) {
            Require(UnwindTableCovers(section, address, entry.offset, entry.begin, pointerBytes));
        }
        return ++listed == 64; // enough to check; the rest is searched by UnwindTableCovers below
    });
    Require(!UnwindTableCovers(section, address, 0, 0, pointerBytes));
    UnwindTableCovers(section, address, section.size() / 2, address + section.size(), pointerBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> section(data, size);
    Check(section, 0x00604000, 4);
    Check(section, 0x140100000, 8);
    return 0;
}
