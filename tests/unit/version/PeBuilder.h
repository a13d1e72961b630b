// Builds small synthetic PE files for the version and link-time readers: a DOS header, NT headers (PE32 or PE32+),
// a section table and sections, optionally a resource section with a version resource. The files are complete
// enough for the Windows loader to map them as data, so the Windows API can read them too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sigilbox::test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    if (bytes.size() < at + 2) {
        bytes.resize(at + 2);
    }
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, static_cast<std::uint16_t>(value));
    Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void PutUtf16z(Bytes& bytes, std::size_t at, std::u16string_view text) {
    for (const char16_t c : text) {
        Put16(bytes, at, c);
        at += 2;
    }
    Put16(bytes, at, 0);
}

inline std::size_t AlignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

inline constexpr std::uint32_t kFileAlignment = 0x200;
inline constexpr std::uint32_t kSectionAlignment = 0x1000;

struct SectionSpec {
    std::uint32_t virtualAddress = 0;
    Bytes data;
};

struct PeLayout {
    std::uint32_t timeDateStamp = 0;
    bool pe32Plus = false;
    // Bytes after the standard optional header (224 for PE32, 240 for PE32+), counted in SizeOfOptionalHeader.
    std::uint16_t extraOptionalHeader = 0;
    // 0 puts the NT headers at the start of the file with no DOS header.
    std::uint32_t lfanew = 0x80;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
    std::vector<SectionSpec> sections;
};

// Offsets in the built file, for tests that patch single fields.
inline std::size_t NtOffset(const PeLayout& layout) {
    return layout.lfanew;
}
inline std::size_t SectionTableOffset(const PeLayout& layout) {
    return layout.lfanew + 24 + (layout.pe32Plus ? 240 : 224) + layout.extraOptionalHeader;
}

inline Bytes BuildPe(const PeLayout& layout) {
    const std::uint16_t optionalSize =
        static_cast<std::uint16_t>((layout.pe32Plus ? 240 : 224) + layout.extraOptionalHeader);
    const std::size_t tableOffset = SectionTableOffset(layout);
    const std::size_t headersSize = AlignUp(tableOffset + 40 * layout.sections.size(), kFileAlignment);
    Bytes file(headersSize, 0);
    if (layout.lfanew != 0) {
        Put16(file, 0, 0x5A4D); // "MZ"
        Put32(file, 60, layout.lfanew);
    }
    const std::size_t nt = layout.lfanew;
    Put32(file, nt, 0x00004550); // "PE\0\0"
    Put16(file, nt + 4, layout.pe32Plus ? 0x8664 : 0x014C);
    Put16(file, nt + 6, static_cast<std::uint16_t>(layout.sections.size()));
    Put32(file, nt + 8, layout.timeDateStamp);
    Put16(file, nt + 20, optionalSize);
    Put16(file, nt + 22, layout.pe32Plus ? 0x0022 : 0x0102);

    std::size_t imageEnd = kSectionAlignment;
    for (const SectionSpec& section : layout.sections) {
        imageEnd = std::max(imageEnd, AlignUp(section.virtualAddress + section.data.size(), kSectionAlignment));
    }
    const std::size_t opt = nt + 24;
    Put16(file, opt, layout.pe32Plus ? 0x020B : 0x010B);
    if (layout.pe32Plus) {
        Put32(file, opt + 24, 0x40000000); // ImageBase, 64 bits
    } else {
        Put32(file, opt + 28, 0x00400000);
    }
    Put32(file, opt + 32, kSectionAlignment);
    Put32(file, opt + 36, kFileAlignment);
    Put16(file, opt + 40, 4); // MajorOperatingSystemVersion
    Put16(file, opt + 48, 4); // MajorSubsystemVersion
    Put32(file, opt + 56, static_cast<std::uint32_t>(imageEnd));
    Put32(file, opt + 60, static_cast<std::uint32_t>(headersSize));
    Put16(file, opt + 68, 2); // Windows GUI
    const std::size_t directory = opt + (layout.pe32Plus ? 112 : 96);
    if (layout.pe32Plus) {
        Put32(file, opt + 72, 0x100000);
        Put32(file, opt + 80, 0x1000);
        Put32(file, opt + 88, 0x100000);
        Put32(file, opt + 96, 0x1000);
    } else {
        Put32(file, opt + 72, 0x100000);
        Put32(file, opt + 76, 0x1000);
        Put32(file, opt + 80, 0x100000);
        Put32(file, opt + 84, 0x1000);
    }
    Put32(file, directory - 4, 16); // NumberOfRvaAndSizes
    Put32(file, directory + 16, layout.resourceRva);
    Put32(file, directory + 20, layout.resourceSize);

    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const SectionSpec& section = layout.sections[i];
        const std::size_t header = tableOffset + 40 * i;
        const std::size_t rawPointer = file.size();
        const std::size_t rawSize = AlignUp(section.data.size(), kFileAlignment);
        const char name[8] = {'.', 's', 'e', 'c', static_cast<char>('0' + i), 0, 0, 0};
        std::copy(std::begin(name), std::end(name), file.begin() + static_cast<std::ptrdiff_t>(header));
        Put32(file, header + 8, static_cast<std::uint32_t>(section.data.size()));
        Put32(file, header + 12, section.virtualAddress);
        Put32(file, header + 16, static_cast<std::uint32_t>(rawSize));
        Put32(file, header + 20, static_cast<std::uint32_t>(rawPointer));
        Put32(file, header + 36, 0x40000040); // initialised data, readable
        file.insert(file.end(), section.data.begin(), section.data.end());
        file.resize(rawPointer + rawSize, 0);
    }
    return file;
}

// A VS_VERSIONINFO block: the root value (a VS_FIXEDFILEINFO, or none) and a VarFileInfo child with the
// translation 0407/04B0.
inline Bytes BuildVersionInfo(std::uint32_t fileVersionMs, std::uint32_t fileVersionLs, bool withFixedInfo = true) {
    Bytes block;
    Put16(block, 2, withFixedInfo ? 52 : 0);
    Put16(block, 4, 0);
    PutUtf16z(block, 6, u"VS_VERSION_INFO");
    block.resize(40);
    if (withFixedInfo) {
        Put32(block, 40, 0xFEEF04BD);
        Put32(block, 44, 0x00010000);
        Put32(block, 48, fileVersionMs);
        Put32(block, 52, fileVersionLs);
        Put32(block, 56, fileVersionMs); // product version
        Put32(block, 60, fileVersionLs);
        Put32(block, 64, 0x3F);
        Put32(block, 72, 0x00040004); // VOS_NT_WINDOWS32
        Put32(block, 76, 1);          // VFT_APP
        block.resize(92);
    }
    const std::size_t child = block.size();
    Put16(block, child + 0, 68);
    Put16(block, child + 4, 1);
    PutUtf16z(block, child + 6, u"VarFileInfo");
    const std::size_t var = child + 32;
    Put16(block, var + 0, 36);
    Put16(block, var + 2, 4);
    PutUtf16z(block, var + 6, u"Translation");
    Put16(block, var + 32, 0x0407);
    Put16(block, var + 34, 0x04B0);
    Put16(block, 0, static_cast<std::uint16_t>(block.size()));
    return block;
}

// The raw data of a resource section at `rva`: a root directory with the DOS time stamp `directoryStamp` and, given
// `versionInfo`, the path RT_VERSION / `nameId` / German to it.
inline Bytes BuildResourceSection(std::uint32_t rva, std::uint32_t directoryStamp,
                                  const std::optional<Bytes>& versionInfo, std::uint16_t nameId = 1) {
    Bytes data(16, 0);
    Put32(data, 4, directoryStamp);
    if (!versionInfo) {
        return data;
    }
    Put16(data, 14, 1);
    Put32(data, 16, 16); // RT_VERSION
    Put32(data, 20, 0x80000000 | 24);
    Put16(data, 24 + 14, 1);
    Put32(data, 24 + 16, nameId);
    Put32(data, 24 + 20, 0x80000000 | 48);
    Put16(data, 48 + 14, 1);
    Put32(data, 48 + 16, 0x0407);
    Put32(data, 48 + 20, 72);
    Put32(data, 72, rva + 88);
    Put32(data, 76, static_cast<std::uint32_t>(versionInfo->size()));
    data.resize(88);
    data.insert(data.end(), versionInfo->begin(), versionInfo->end());
    return data;
}

inline constexpr std::uint32_t kResourceRva = 0x1000;

// An executable with one resource section: link stamp, resource-directory stamp and an optional version resource.
inline PeLayout ExeWithResources(std::uint32_t linkStamp, std::uint32_t directoryStamp,
                               const std::optional<Bytes>& versionInfo = std::nullopt) {
    PeLayout layout;
    layout.timeDateStamp = linkStamp;
    Bytes rsrc = BuildResourceSection(kResourceRva, directoryStamp, versionInfo);
    layout.resourceRva = kResourceRva;
    layout.resourceSize = static_cast<std::uint32_t>(rsrc.size());
    layout.sections.push_back(SectionSpec{kResourceRva, std::move(rsrc)});
    return layout;
}

} // namespace sigilbox::test
