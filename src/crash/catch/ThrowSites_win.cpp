#include "crash/catch/ThrowSites_win.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "crash/catch/UnwindTable.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace sigilbox::crash {

namespace {

std::uintptr_t ImageBase() {
    return reinterpret_cast<std::uintptr_t>(&__ImageBase);
}

const IMAGE_NT_HEADERS& NtHeaders() {
    return *reinterpret_cast<const IMAGE_NT_HEADERS*>(ImageBase() + __ImageBase.e_lfanew);
}

#if !defined(__x86_64__)

// The mapped .eh_frame section, and where the part the unwinder was given begins (the start-up code's entries
// before it are not registered with it). The section's name is not in the mapped headers (it is longer than eight
// characters, so the file's string table holds it): it is the section that holds the unwinder's entry for a
// function of ours.
std::span<const std::uint8_t> unwindTable;
std::size_t firstRegisteredEntry = 0;

std::span<const std::uint8_t> SectionHolding(std::uintptr_t address) {
    const IMAGE_NT_HEADERS& nt = NtHeaders();
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&nt);
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section) {
        const std::uintptr_t start = ImageBase() + section->VirtualAddress;
        const DWORD size = std::min(section->Misc.VirtualSize, section->SizeOfRawData);
        if (address >= start && address - start < size) {
            return {reinterpret_cast<const std::uint8_t*>(start), size};
        }
    }
    return {};
}

std::uintptr_t AddressOf(std::span<const std::uint8_t> bytes) {
    return reinterpret_cast<std::uintptr_t>(bytes.data());
}

// The unwinder's answer for the code an entry describes is that very entry.
bool RegisteredWithTheUnwinder(const UnwindEntry& entry) {
    DwarfEhBases bases{};
    return _Unwind_Find_FDE(reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry.begin)), &bases) ==
           unwindTable.data() + entry.offset;
}
#endif

} // namespace

void PrepareThrowSites() {
#if !defined(__x86_64__)
    DwarfEhBases bases{};
    const void* entry = _Unwind_Find_FDE(reinterpret_cast<void*>(&PrepareThrowSites), &bases);
    unwindTable =
        entry != nullptr ? SectionHolding(reinterpret_cast<std::uintptr_t>(entry)) : std::span<const std::uint8_t>{};
    const std::optional<UnwindEntry> first =
        FirstUnwindEntry(unwindTable, AddressOf(unwindTable), sizeof(void*), RegisteredWithTheUnwinder);
    firstRegisteredEntry = first ? first->offset : unwindTable.size();
#endif
}

bool InOwnImage(std::uintptr_t address) {
    return address - ImageBase() < NtHeaders().OptionalHeader.SizeOfImage;
}

namespace {

// Whether our own code at `address` has unwind data.
bool HasUnwindData(std::uintptr_t address) {
#if defined(__x86_64__)
    // x64 C++ exceptions unwind by the system's tables.
    DWORD64 imageBase = 0;
    return RtlLookupFunctionEntry(address, &imageBase, nullptr) != nullptr;
#else
    return UnwindTableCovers(unwindTable, AddressOf(unwindTable), firstRegisteredEntry, address, sizeof(void*));
#endif
}

} // namespace

bool CanThrowAt(std::uintptr_t address) {
    return SiteOf(address).canThrow;
}

FaultSite SiteOf(std::uintptr_t address) {
    const bool own = InOwnImage(address);
    return {own, own && HasUnwindData(address)};
}

} // namespace sigilbox::crash
