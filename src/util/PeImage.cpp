// Link time from the PE headers, following exactly the way the Windows loader's readers take through them.
#include "util/PeImage.h"

#include <array>
#include <new>
#include <vector>

namespace sigilbox {

namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kDosLfanewOffset = 60;
constexpr std::uint16_t kDosMagic = 0x5A4D;

// Signature, file header and a PE32 optional header with its 16 data directory entries.
constexpr std::size_t kNtHeadersSize = 248;
constexpr std::uint32_t kPeSignature = 0x00004550;
constexpr std::size_t kNumberOfSectionsOffset = 6;
constexpr std::size_t kTimeDateStampOffset = 8;
constexpr std::size_t kSizeOfOptionalHeaderOffset = 20;
constexpr std::size_t kOptionalMagicOffset = 24;
constexpr std::size_t kResourceTableRvaOffset = 136;
constexpr std::size_t kResourceTableSizeOffset = 140;
constexpr std::uint16_t kPe32Magic = 0x010B;
constexpr std::uint16_t kPe32OptionalHeaderSize = 224;

constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSectionVirtualAddressOffset = 12;
constexpr std::size_t kSectionSizeOfRawDataOffset = 16;
constexpr std::size_t kSectionPointerToRawDataOffset = 20;

constexpr std::size_t kResourceDirectoryHeaderSize = 16;
constexpr std::size_t kResourceDirectoryStampOffset = 4;

// The file offset of the NT headers: e_lfanew after a complete DOS header that begins with "MZ", else 0.
std::int32_t NtHeadersOffset(ExeFile& file) {
    std::array<std::uint8_t, kDosHeaderSize> dos{};
    if (!ReadExactly(file, dos) || Le16(dos, 0) != kDosMagic) {
        return 0;
    }
    return static_cast<std::int32_t>(Le32(dos, kDosLfanewOffset));
}

// The file offset of the resource directory from the first section whose raw data holds the whole resource table,
// compared and summed in unsigned 32-bit arithmetic as the format's readers do; 0 when no section qualifies.
std::uint32_t ResourceDirectoryOffset(std::span<const std::uint8_t> sections, std::uint32_t tableRva,
                                      std::uint32_t tableSize) {
    for (std::size_t at = 0; at + kSectionHeaderSize <= sections.size(); at += kSectionHeaderSize) {
        const std::uint32_t virtualAddress = Le32(sections, at + kSectionVirtualAddressOffset);
        const std::uint32_t rawSize = Le32(sections, at + kSectionSizeOfRawDataOffset);
        const std::uint32_t rawPointer = Le32(sections, at + kSectionPointerToRawDataOffset);
        if (tableRva >= virtualAddress &&
            static_cast<std::uint32_t>(virtualAddress + rawSize) >= static_cast<std::uint32_t>(tableRva + tableSize)) {
            return static_cast<std::uint32_t>(rawPointer - (virtualAddress - tableRva));
        }
    }
    return 0;
}

// Steps after the fixed stamp was found: the DOS time stamp of the resource directory as seconds since 1970, or
// empty when any step of the way fails. `nt` holds the 248 bytes just read; the file stands right behind them.
std::optional<std::uint32_t> ResourceDirectoryLinkTime(ExeFile& file, std::span<const std::uint8_t> nt,
                                                       DosDateTimeConversion convert) {
    const std::uint16_t optionalHeaderSize = Le16(nt, kSizeOfOptionalHeaderOffset);
    if (optionalHeaderSize < kPe32OptionalHeaderSize || Le16(nt, kOptionalMagicOffset) != kPe32Magic) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> sections;
    try {
        sections.resize(std::size_t{Le16(nt, kNumberOfSectionsOffset)} * kSectionHeaderSize);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!file.Seek(optionalHeaderSize - kPe32OptionalHeaderSize, SeekOrigin::Current)) {
        return std::nullopt;
    }
    // An empty table needs no read (ReadFile into no buffer); no section can qualify then.
    if (!sections.empty() && !ReadExactly(file, sections)) {
        return std::nullopt;
    }
    const std::uint32_t directoryOffset =
        ResourceDirectoryOffset(sections, Le32(nt, kResourceTableRvaOffset), Le32(nt, kResourceTableSizeOffset));
    if (directoryOffset == 0) {
        return std::nullopt;
    }
    // The offset goes to the seek as a signed number: 2^31 and above fail.
    std::array<std::uint8_t, kResourceDirectoryHeaderSize> directory{};
    if (!file.Seek(static_cast<std::int32_t>(directoryOffset), SeekOrigin::Begin) || !ReadExactly(file, directory)) {
        return std::nullopt;
    }
    const std::uint32_t dosStamp = Le32(directory, kResourceDirectoryStampOffset);
    const std::optional<std::uint64_t> intervals =
        convert(static_cast<std::uint16_t>(dosStamp >> 16), static_cast<std::uint16_t>(dosStamp & 0xFFFF));
    if (!intervals) {
        return std::nullopt;
    }
    // Unsigned 64-bit arithmetic; dates after 2106-02-07 06:28:15 keep only the low 32 bits of the seconds.
    constexpr std::uint64_t kIntervals1601To1970 = 116444736000000000ULL;
    return static_cast<std::uint32_t>((*intervals - kIntervals1601To1970) / 10000000ULL);
}

} // namespace

std::uint32_t ReadExeLinkTimestamp(ExeFile& file, DosDateTimeConversion convert) {
    const std::int32_t ntOffset = NtHeadersOffset(file);
    if (!file.Seek(ntOffset, SeekOrigin::Begin)) {
        return 0;
    }
    std::array<std::uint8_t, kNtHeadersSize> nt{};
    if (!ReadExactly(file, nt) || Le32(nt, 0) != kPeSignature) {
        return 0;
    }
    const std::uint32_t stamp = Le32(nt, kTimeDateStampOffset);
    if (stamp != kFixedLinkStamp) {
        return stamp;
    }
    return ResourceDirectoryLinkTime(file, nt, convert).value_or(stamp);
}

} // namespace sigilbox
