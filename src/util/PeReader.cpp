/*
 * Decodes the headers and section table of a PE image straight from a span of bytes and translates
 * RVAs to file offsets. PeFile::Parse follows the DOS header to the NT headers and keeps both the
 * offset and the parsed headers, from which Sections and MapRva later locate the table. Parsing
 * checks just the signature and the fixed part; fields of the optional header are bounds-checked
 * when they are asked for, so a truncated header can parse and still yield no directory. The
 * objects are views into the caller's bytes, which must outlive them. Malformed input is reported
 * as an empty optional.
 */
#include "util/PeReader.h"

#include <algorithm>

#include "base/Bytes.h"

namespace sigilbox::pe {

namespace {

constexpr std::uint16_t kDosMagic = 0x5A4D; // "MZ"
constexpr std::size_t kLfanewOffset = 60;
constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"

// Fields of the file header, from the start of the NT headers.
constexpr std::size_t kMachineOffset = 4;
constexpr std::size_t kSectionCountOffset = 6;
// Counted from the signature: the field is at 16 in the file header, and the 4 signature bytes
// make it 20.
constexpr std::size_t kOptionalHeaderSizeOffset = 20;

// Fields of the optional header, from its start. PE32+ widens ImageBase to 64 bits in place of BaseOfData and
// ImageBase, and the four stack and heap sizes, which moves NumberOfRvaAndSizes and the directories 16 bytes on.
constexpr std::uint16_t kPe32Magic = 0x010B;
constexpr std::uint16_t kPe32PlusMagic = 0x020B;
constexpr std::size_t kPe32ImageBaseOffset = 28;
constexpr std::size_t kPe32PlusImageBaseOffset = 24;
constexpr std::size_t kPe32DirectoryCountOffset = 92;
constexpr std::size_t kPe32PlusDirectoryCountOffset = 108;
constexpr std::size_t kDirectoryEntrySize = 8;

// Fields of a section header.
constexpr std::size_t kVirtualSizeOffset = 8;
constexpr std::size_t kVirtualAddressOffset = 12;
constexpr std::size_t kRawSizeOffset = 16;
constexpr std::size_t kRawPointerOffset = 20;

} // namespace

// The offset is returned as stored, without comparing it with the file size; PeFile::Parse does
// that before slicing.
std::optional<std::uint32_t> NtHeadersOffset(std::span<const std::uint8_t> file) noexcept {
    if (file.size() < kDosHeaderSize || Le16(file, 0) != kDosMagic) {
        return std::nullopt;
    }
    return Le32(file, kLfanewOffset);
}

// The size check here is what allows the getters for the fixed fields to read without checks of
// their own.
std::optional<NtHeaders> NtHeaders::Parse(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < kNtFixedSize || Le32(bytes, 0) != kPeSignature) {
        return std::nullopt;
    }
    return NtHeaders(bytes);
}

std::uint16_t NtHeaders::Machine() const noexcept {
    return Le16(bytes_, kMachineOffset);
}

std::uint16_t NtHeaders::SectionCount() const noexcept {
    return Le16(bytes_, kSectionCountOffset);
}

std::uint32_t NtHeaders::TimeDateStamp() const noexcept {
    return Le32(bytes_, kTimeDateStampOffset);
}

std::uint16_t NtHeaders::OptionalHeaderSize() const noexcept {
    return Le16(bytes_, kOptionalHeaderSizeOffset);
}

std::span<const std::uint8_t> NtHeaders::Optional() const noexcept {
    const std::span<const std::uint8_t> rest = bytes_.subspan(kNtFixedSize);
    // Cut to the bytes at hand: a declared size of 224 with 100 bytes left gives a span of 100.
    // The declared size also limits it, so lookups cannot stray into the section table behind.
    return rest.first(std::min<std::size_t>(OptionalHeaderSize(), rest.size()));
}

std::optional<OptionalFormat> NtHeaders::Format() const noexcept {
    // An empty result compares unequal to both magics, so an optional header too short for its
    // magic has no format.
    const std::optional<std::uint16_t> magic = ReadLe16(Optional(), 0);
    if (magic == kPe32Magic) {
        return OptionalFormat::Pe32;
    }
    if (magic == kPe32PlusMagic) {
        return OptionalFormat::Pe32Plus;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> NtHeaders::ImageBase() const noexcept {
    const std::optional<OptionalFormat> format = Format();
    if (!format) {
        return std::nullopt;
    }
    if (*format == OptionalFormat::Pe32Plus) {
        return ReadLe64(Optional(), kPe32PlusImageBaseOffset);
    }
    // The 32-bit base widens to 64 bits here, and an empty result stays empty.
    return ReadLe32(Optional(), kPe32ImageBaseOffset);
}

// The offset of NumberOfRvaAndSizes in the optional header; the entries follow it.
std::optional<std::size_t> NtHeaders::DirectoriesOffset() const noexcept {
    const std::optional<OptionalFormat> format = Format();
    if (!format) {
        return std::nullopt;
    }
    return *format == OptionalFormat::Pe32 ? kPe32DirectoryCountOffset : kPe32PlusDirectoryCountOffset;
}

// Respects NumberOfRvaAndSizes: with a count of 2, index 2 is refused even if the bytes for it
// exist. DirectorySlot skips that test and asks only whether the entry fits.
std::optional<DataDirectory> NtHeaders::Directory(std::uint32_t index) const noexcept {
    const std::optional<std::size_t> countAt = DirectoriesOffset();
    const std::optional<std::uint32_t> count = countAt ? ReadLe32(Optional(), *countAt) : std::nullopt;
    if (!count || *count <= index) {
        return std::nullopt;
    }
    return DirectorySlot(index);
}

std::optional<DataDirectory> NtHeaders::DirectorySlot(std::uint32_t index) const noexcept {
    const std::optional<std::size_t> countAt = DirectoriesOffset();
    if (!countAt) {
        return std::nullopt;
    }
    // The 4 steps over the count itself. Index 2 of a PE32 header is at 92 + 4 + 16 = 112, so the
    // optional header must hold at least 120 bytes.
    const std::size_t entryAt = *countAt + 4 + std::size_t{index} * kDirectoryEntrySize;
    if (!Holds(Optional(), entryAt, kDirectoryEntrySize)) {
        return std::nullopt;
    }
    return DataDirectory{Le32(Optional(), entryAt), Le32(Optional(), entryAt + 4)};
}

Section SectionTable::At(std::size_t index) const noexcept {
    // An index past the table selects an empty span, because a subspan out of range would be
    // undefined.
    const std::span<const std::uint8_t> header =
        index < Count() ? table_.subspan(index * kSectionHeaderSize, kSectionHeaderSize) : table_.first(0);
    return Section{Le32(header, kVirtualSizeOffset), Le32(header, kVirtualAddressOffset), Le32(header, kRawSizeOffset),
                   Le32(header, kRawPointerOffset)};
}

// The first section that covers the address decides. With virtualAddress 0x1000, virtualSize
// 0x500, rawSize 0x400 and rawPointer 0x600, RVA 0x1234 maps to offset 0x834 with 0x1CC bytes
// left, while 0x1450 has no bytes in the file.
std::optional<FileSpan> SectionTable::MapRva(std::uint32_t rva) const noexcept {
    for (std::size_t i = 0; i < Count(); ++i) {
        const Section section = At(i);
        if (rva < section.virtualAddress) {
            continue;
        }
        const std::uint32_t into = rva - section.virtualAddress;
        // Comparing the distance avoids adding address and size, which could wrap in 32 bits. The
        // larger size counts, so a section whose virtualSize is 0 is still found through its raw
        // data.
        if (into >= std::max(section.virtualSize, section.rawSize)) {
            continue;
        }
        if (into >= section.rawSize) {
            return std::nullopt;
        }
        // Widened first, as pointer plus distance can exceed 32 bits. The span is not checked
        // against the file's length; that is left to the caller.
        return FileSpan{std::uint64_t{section.rawPointer} + into, section.rawSize - into};
    }
    return std::nullopt;
}

std::optional<PeFile> PeFile::Parse(std::span<const std::uint8_t> file) noexcept {
    const std::optional<std::uint32_t> ntOffset = NtHeadersOffset(file);
    // Must come before the subspan, which is undefined past the end. An offset equal to the size
    // passes and leaves an empty span, which NtHeaders::Parse rejects.
    if (!ntOffset || *ntOffset > file.size()) {
        return std::nullopt;
    }
    const std::optional<NtHeaders> nt = NtHeaders::Parse(file.subspan(*ntOffset));
    if (!nt) {
        return std::nullopt;
    }
    return PeFile(file, *ntOffset, *nt);
}

std::optional<SectionTable> PeFile::Sections() const noexcept {
    // ntOffset_ lies inside the file, so the sum stays far from wrapping around.
    const std::size_t tableAt = ntOffset_ + nt_.SectionTableOffset();
    // All or nothing: if the last section header is cut off, no table is returned and MapRva finds
    // nothing.
    if (!Holds(file_, tableAt, nt_.SectionTableSize())) {
        return std::nullopt;
    }
    return SectionTable(file_.subspan(tableAt, nt_.SectionTableSize()));
}

std::optional<FileSpan> PeFile::MapRva(std::uint32_t rva) const noexcept {
    const std::optional<SectionTable> sections = Sections();
    return sections ? sections->MapRva(rva) : std::nullopt;
}

} // namespace sigilbox::pe
