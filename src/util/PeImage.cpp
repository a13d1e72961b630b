// Link time from the PE headers, following exactly the way the Windows loader's readers take through them.
#include "util/PeImage.h"

#include <array>
#include <new>
#include <vector>

#include "base/Bytes.h"
#include "util/PeReader.h"

namespace sigilbox {

namespace {

// The NT headers with a PE32 optional header are read in one piece; only this size is taken.
constexpr std::size_t kNtHeadersSize = pe::kNtFixedSize + pe::kPe32OptionalHeaderSize;

constexpr std::size_t kResourceDirectoryHeaderSize = 16;
constexpr std::size_t kResourceDirectoryStampOffset = 4;

// The file offset of the NT headers: e_lfanew after a complete DOS header that begins with "MZ", else 0.
std::uint32_t NtHeadersOffset(ExeFile& file) {
    std::array<std::uint8_t, pe::kDosHeaderSize> dos{};
    if (!ReadExactly(file, dos)) {
        return 0;
    }
    return pe::NtHeadersOffset(dos).value_or(0);
}

// The file offset of the resource directory from the first section whose raw data holds the whole resource table,
// compared and summed in unsigned 32-bit arithmetic as the format's readers do; 0 when no section qualifies.
std::uint32_t ResourceDirectoryOffset(const pe::SectionTable& sections, pe::DataDirectory table) {
    for (std::size_t i = 0; i < sections.Count(); ++i) {
        const pe::Section section = sections.At(i);
        if (table.rva >= section.virtualAddress &&
            static_cast<std::uint32_t>(section.virtualAddress + section.rawSize) >=
                static_cast<std::uint32_t>(table.rva + table.size)) {
            return static_cast<std::uint32_t>(section.rawPointer - (section.virtualAddress - table.rva));
        }
    }
    return 0;
}

// The section table, read from behind the whole optional header; the file stands right behind the 248 bytes of
// the NT headers read first.
std::optional<std::vector<std::uint8_t>> ReadSectionTable(ExeFile& file, const pe::NtHeaders& nt) {
    std::vector<std::uint8_t> sections;
    try {
        sections.resize(nt.SectionTableSize());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!file.Seek(static_cast<std::int32_t>(nt.OptionalHeaderSize() - pe::kPe32OptionalHeaderSize),
                   SeekOrigin::Current)) {
        return std::nullopt;
    }
    // An empty table needs no read (ReadFile into no buffer); no section can qualify then.
    if (!sections.empty() && !ReadExactly(file, sections)) {
        return std::nullopt;
    }
    return sections;
}

// Steps after the fixed stamp was found: the DOS time stamp of the resource directory as seconds since 1970, or
// empty when any step of the way fails.
std::optional<std::uint32_t> ResourceDirectoryLinkTime(ExeFile& file, const pe::NtHeaders& nt,
                                                       DosDateTimeConversion convert) {
    // Only a PE32 file is followed; its resource entry is read whatever NumberOfRvaAndSizes says.
    if (nt.OptionalHeaderSize() < pe::kPe32OptionalHeaderSize || nt.Format() != pe::OptionalFormat::Pe32) {
        return std::nullopt;
    }
    const std::optional<pe::DataDirectory> table = nt.DirectorySlot(pe::kResourceDirectory);
    const std::optional<std::vector<std::uint8_t>> sections = table ? ReadSectionTable(file, nt) : std::nullopt;
    const std::uint32_t directoryOffset = sections ? ResourceDirectoryOffset(pe::SectionTable(*sections), *table) : 0;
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
    // e_lfanew goes to the seek as a signed number: 2^31 and above fail.
    if (!file.Seek(static_cast<std::int32_t>(NtHeadersOffset(file)), SeekOrigin::Begin)) {
        return 0;
    }
    std::array<std::uint8_t, kNtHeadersSize> bytes{};
    const std::optional<pe::NtHeaders> nt = ReadExactly(file, bytes) ? pe::NtHeaders::Parse(bytes) : std::nullopt;
    if (!nt) {
        return 0;
    }
    const std::uint32_t stamp = nt->TimeDateStamp();
    if (stamp != kFixedLinkStamp) {
        return stamp;
    }
    return ResourceDirectoryLinkTime(file, *nt, convert).value_or(stamp);
}

} // namespace sigilbox
