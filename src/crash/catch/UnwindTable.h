// Whether the DWARF unwind table of an image (its .eh_frame section, as mapped) describes the code at an address:
// the test that a C++ exception can be raised there. It reads the mapped section and nothing else: no lock, no
// allocation, so a fault's way in can ask it while another thread holds any lock of the program's (the unwinder's
// own lookup takes a mutex and allocates on its first call in a process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace sigilbox::crash {

// One frame description entry: where it lies in the section, and the code it describes.
struct UnwindEntry {
    std::size_t offset = 0;
    std::uint64_t begin = 0;
    std::uint64_t size = 0;
};

// `section` is the .eh_frame section mapped at `sectionAddress` in an image whose pointers are `pointerBytes` wide.
// True when a frame description entry from offset `from` on covers `pc` (the entries before `from` may be ones the
// unwinder was never given; the CIEs they share are read wherever they are). A damaged table ends the search: what
// it has not reached is not covered. Entries of functions the linker removed (begin 0) cover nothing, as the
// unwinder treats them.
bool UnwindTableCovers(std::span<const std::uint8_t> section, std::uint64_t sectionAddress, std::size_t from,
                       std::uint64_t pc, unsigned pointerBytes) noexcept;

// The first entry of the section that `accepts`; nothing when none does.
std::optional<UnwindEntry> FirstUnwindEntry(std::span<const std::uint8_t> section, std::uint64_t sectionAddress,
                                            unsigned pointerBytes,
                                            const std::function<bool(const UnwindEntry&)>& accepts);

} // namespace sigilbox::crash
