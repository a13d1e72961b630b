// The shared case tables of the version and link-time readers: the unit tests run them over memory, the Windows
// tests write them to files and compare the Windows API with the portable readers on them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "PeBuilder.h"
#include "util/VersionResource.h"

namespace sigilbox::test {

// Tables of synthetic executables and DOS dates, each row pairing an input with the answer a
// reader must give. The rows hold builder functions, so a file is made only when a test calls
// build, starting from a valid layout with usually one thing wrong. Some rows change the PeLayout
// before BuildPe, which keeps the rest of the file consistent; others patch the finished bytes to
// make fields contradict each other. The patch offsets rely on the default header position 0x80
// and on the resource section being the first one written.
inline constexpr std::uint32_t kFixed = 0x2A425E19;
inline constexpr std::uint32_t kStamp2010 = 0x4C7A6A2C;    // 2010-08-29 14:09:48 UTC
inline constexpr std::uint32_t kDosStamp2010 = 0x3D1D8138; // DOS 2010-08-29 16:09:48
// This is kDosStamp2010 with its fields read as UTC, without any time zone shift. It lies 7200
// seconds after kStamp2010 (1283090988), so a result shows which of the two stamps the reader
// used.
inline constexpr std::uint32_t kDosLinkTime2010 = 1283098188;

inline PeLayout FixedStampExe(std::uint32_t directoryStamp = kDosStamp2010) {
    return ExeWithResources(kFixed, directoryStamp);
}

// The fixed-stamp executable with one patch applied to the built file.
inline Bytes Patched(const PeLayout& layout, const std::function<void(Bytes&)>& patch) {
    // Patching after the build lets one field disagree with the rest of the file. Put16 and Put32
    // enlarge the vector when the offset lies past its end, so a wrong offset grows the file
    // instead of failing.
    Bytes file = BuildPe(layout);
    patch(file);
    return file;
}

// Section headers are 40 bytes each. In the default PE32 layout the first is at 0x80 + 24 + 224 =
// 376; tests patch its raw size at +16 and its raw pointer at +20.
inline std::size_t SectionHeader(const PeLayout& layout, std::size_t index) {
    return SectionTableOffset(layout) + 40 * index;
}

struct LinkCase {
    const char* name;
    std::function<Bytes()> build;
    // Only 32 bits are kept: the DOS date at the end of 2107 is 4354819198 seconds, and taking
    // away 2^32 leaves 59851902.
    std::uint32_t expected;
};

// The rows expect three outcomes. Headers that cannot be read give 0, a stamp other than kFixed
// comes back unchanged, and kFixed is replaced by the resource directory's DOS time only if every
// step to that time succeeds; otherwise kFixed itself is the answer.
inline const LinkCase kLinkCases[] = {
    {"empty file", [] { return Bytes{}; }, 0},
    {"file under 64 bytes", [] { return Bytes{'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0}; }, 0},
    {"neither MZ nor PE at offset 0", [] { return Bytes(1024, 0x7F); }, 0},
    {"no MZ, PE headers at offset 0",
     [] {
         PeLayout layout = ExeWithResources(kStamp2010, kDosStamp2010);
         // With lfanew 0, BuildPe writes neither the MZ mark nor the pointer at offset 60, so the
         // file begins with the PE signature.
         layout.lfanew = 0;
         return BuildPe(layout);
     },
     1283090988},
    {"no MZ, PE at offset 0 with the fixed stamp",
     [] {
         PeLayout layout = FixedStampExe();
         layout.lfanew = 0;
         return BuildPe(layout);
     },
     kDosLinkTime2010},
    {"MZ but e_lfanew points at no PE signature",
     [] { return Patched(ExeWithResources(kStamp2010, 0), [](Bytes& f) { Put32(f, 60, 0x40); }); }, 0},
    {"negative e_lfanew",
     [] { return Patched(ExeWithResources(kStamp2010, 0), [](Bytes& f) { Put32(f, 60, 0xFFFFFF80); }); }, 0},
    {"e_lfanew past the end of the file",
     [] { return Patched(ExeWithResources(kStamp2010, 0), [](Bytes& f) { Put32(f, 60, 0x100000); }); }, 0},
    {"NT headers cut short by the end of the file",
     [] {
         Bytes file = BuildPe(ExeWithResources(kStamp2010, 0));
         // The PE32 NT headers take 4 + 20 + 224 = 248 bytes, so this leaves them one byte short.
         // The link stamp itself is still present, yet the result must be 0.
         file.resize(0x80 + 247);
         return file;
     },
     0},
    {"TimeDateStamp 0", [] { return BuildPe(ExeWithResources(0, kDosStamp2010)); }, 0},
    {"TimeDateStamp 0x4C7A6A2C", [] { return BuildPe(ExeWithResources(kStamp2010, kDosStamp2010)); }, 1283090988},
    {"fixed stamp, resource directory stamp 0x3D1D8138", [] { return BuildPe(FixedStampExe()); }, kDosLinkTime2010},
    {"fixed stamp in a PE32+ file",
     [] {
         PeLayout layout = FixedStampExe();
         layout.pe32Plus = true;
         return BuildPe(layout);
     },
     kFixed},
    {"fixed stamp, SizeOfOptionalHeader 223",
     [] { return Patched(FixedStampExe(), [](Bytes& f) { Put16(f, 0x80 + 20, 223); }); }, kFixed},
    {"fixed stamp, SizeOfOptionalHeader 240 with the section table behind it",
     [] {
         PeLayout layout = FixedStampExe();
         // The extra 16 bytes raise SizeOfOptionalHeader to 240 and also move the section table,
         // so the two still agree. The next row changes only the size field, which sends the
         // reader 16 bytes into the first section header.
         layout.extraOptionalHeader = 16;
         return BuildPe(layout);
     },
     kDosLinkTime2010},
    {"fixed stamp, SizeOfOptionalHeader 240 but the section table right after 224 bytes",
     [] { return Patched(FixedStampExe(), [](Bytes& f) { Put16(f, 0x80 + 20, 240); }); }, kFixed},
    {"fixed stamp, no resource table",
     [] {
         PeLayout layout = FixedStampExe();
         layout.resourceRva = 0;
         layout.resourceSize = 0;
         return BuildPe(layout);
     },
     kFixed},
    {"fixed stamp, resource table in no section",
     [] {
         PeLayout layout = FixedStampExe();
         // The only section starts at 0x1000 and has 0x200 raw bytes, so 0x8000 lies outside it.
         layout.resourceRva = 0x8000;
         return BuildPe(layout);
     },
     kFixed},
    {"fixed stamp, no sections",
     [] {
         PeLayout layout = FixedStampExe();
         layout.sections.clear();
         return BuildPe(layout);
     },
     kFixed},
    {"fixed stamp, first of two qualifying sections wins",
     [] {
         PeLayout layout = FixedStampExe();
         // The section at 0x3000 starts above the resource table and does not qualify, which makes
         // the match the second of three sections. The one appended next covers the same addresses
         // with a different stamp, so a reader that took the last match would fail.
         layout.sections.insert(layout.sections.begin(), SectionSpec{0x3000, Bytes(16, 0)});
         layout.sections.push_back(SectionSpec{kResourceRva, BuildResourceSection(kResourceRva, 0x3C7F0000, {})});
         return BuildPe(layout);
     },
     kDosLinkTime2010},
    {"fixed stamp, section end wraps around 2^32 and does not qualify",
     [] {
         const PeLayout layout = FixedStampExe();
         // 0x1000 + 0xFFFFF000 is exactly 2^32, so in 32 bits the section ends at 0, below the
         // resource table.
         return Patched(layout, [&](Bytes& f) { Put32(f, SectionHeader(layout, 0) + 16, 0xFFFFF000); });
     },
     kFixed},
    {"fixed stamp, resource table end wraps around 2^32 and qualifies",
     [] {
         PeLayout layout = FixedStampExe();
         // 0x1000 + 0xFFFFF100 wraps to 0x100, which is below the section end 0x1200, so the table
         // counts as inside. A 64-bit sum would turn this result into kFixed.
         layout.resourceSize = 0xFFFFF100;
         return BuildPe(layout);
     },
     kDosLinkTime2010},
    {"fixed stamp, resource directory at offset 0",
     [] {
         const PeLayout layout = FixedStampExe();
         return Patched(layout, [&](Bytes& f) { Put32(f, SectionHeader(layout, 0) + 20, 0); });
     },
     kFixed},
    {"fixed stamp, resource directory offset 2^31",
     [] {
         const PeLayout layout = FixedStampExe();
         // The smallest offset that is negative as a signed 32-bit number; the row at 0x7FFF0000
         // covers a positive offset beyond the end.
         return Patched(layout, [&](Bytes& f) { Put32(f, SectionHeader(layout, 0) + 20, 0x80000000); });
     },
     kFixed},
    {"fixed stamp, resource directory past the end of the file",
     [] {
         const PeLayout layout = FixedStampExe();
         return Patched(layout, [&](Bytes& f) { Put32(f, SectionHeader(layout, 0) + 20, 0x7FFF0000); });
     },
     kFixed},
    {"fixed stamp, section table cut short",
     [] { return Patched(FixedStampExe(), [](Bytes& f) { Put16(f, 0x80 + 6, 1000); }); }, kFixed},
    {"fixed stamp, resource directory stamp 0", [] { return BuildPe(FixedStampExe(0)); }, kFixed},
    {"fixed stamp, seconds field 30", [] { return BuildPe(FixedStampExe(0x3D1D811E)); }, kFixed},
    {"fixed stamp, 30 February", [] { return BuildPe(FixedStampExe(0x3C5E0000)); }, kFixed},
    {"fixed stamp, DOS date 2107-12-31 23:59:58 keeps the low 32 bits",
     [] { return BuildPe(FixedStampExe(0xFF9FBF7D)); }, 59851902},
    {"fixed stamp, DOS date 2106-02-07 06:28:14, the last second below 2^32",
     [] { return BuildPe(FixedStampExe(0xFC473387)); }, 4294967294},
};

struct DosCase {
    const char* name;
    std::uint16_t date;
    std::uint16_t time;
    // 64 bits are needed because DOS dates run to 2107, past the 32-bit limit reached in February
    // 2106.
    std::optional<std::uint64_t> secondsSince1970; // empty: the conversion fails
};

// The date word holds year - 1980 in the top 7 bits, then 4 bits of month and 5 of day; the time
// word holds 5 bits of hour, 6 of minute and 5 of seconds halved. So 0x3D1D is 30, 8, 29, or
// 2010-08-29, and 0x8138 is 16, 9, 24, or 16:09:48.
inline const DosCase kDosCases[] = {
    {"1980-01-01 00:00:00, the first DOS date", 0x0021, 0x0000, 315532800},
    {"2010-08-29 16:09:48", 0x3D1D, 0x8138, 1283098188},
    {"seconds field 29 is 58 seconds", 0x3D1D, 0x001D, 1283040058},
    {"2010-08-29 23:59:58", 0x3D1D, 0xBF7D, 1283126398},
    {"31 March", 0x3C7F, 0x0000, 1269993600},
    {"29 February 2000 (divisible by 400)", 0x285D, 0x6000, 951825600},
    {"29 February 2096", 0xE85D, 0x0000, 3981312000},
    {"2107-12-31 23:59:58, the last DOS date", 0xFF9F, 0xBF7D, 4354819198},
    {"date and time 0", 0x0000, 0x0000, std::nullopt},
    {"day 0", 0x3D00, 0x0000, std::nullopt},
    {"month 0", 0x3C01, 0x0000, std::nullopt},
    {"month 13", 0x3DA1, 0x0000, std::nullopt},
    {"31 April", 0x3C9F, 0x0000, std::nullopt},
    {"30 February", 0x3C5E, 0x0000, std::nullopt},
    {"29 February 1981", 0x025D, 0x0000, std::nullopt},
    {"29 February 2100 (century, not divisible by 400)", 0xF05D, 0x0000, std::nullopt},
    {"hour 24", 0x3D1D, 0xC000, std::nullopt},
    {"minute 60", 0x3D1D, 0x0780, std::nullopt},
    {"seconds field 30 (60 seconds)", 0x3D1D, 0x001E, std::nullopt},
    {"seconds field 31 (62 seconds)", 0x3D1D, 0x001F, std::nullopt},
};

inline constexpr std::uint32_t kVersionMs = 0x00010001;
inline constexpr std::uint32_t kVersionLs = 0x00000015;
// Each 32-bit half splits into two 16-bit numbers, high one first: 0x00010001 gives 1 and 1,
// 0x00000015 gives 0 and 21.
inline const FileVersion kVersion{1, 1, 0, 21};

struct FileCase {
    const char* name;
    std::function<Bytes()> build;
    std::optional<FileVersion> expected; // empty: no version information
    // False where the system's own version interface faults on the file (Wine's does, reading past the mapped
    // image): only the portable reader is compared there.
    bool apiReadable = true;
};

inline PeLayout ExeWithVersion(const Bytes& versionInfo = BuildVersionInfo(kVersionMs, kVersionLs)) {
    return ExeWithResources(0x4C7A6A2C, 0, versionInfo);
}

// Offset of the resource section's raw data in a file built from ExeWithVersion.
inline std::size_t RsrcRaw() {
    // Holds for PE32 and PE32+ alike while there is one section: the headers end at 416 or 432
    // bytes, and both round up to 0x200.
    return 0x200;
}

inline const FileCase kFileCases[] = {
    {"PE32 with a version resource", [] { return BuildPe(ExeWithVersion()); }, kVersion},
    {"PE32+ with a version resource",
     [] {
         PeLayout layout = ExeWithVersion();
         layout.pe32Plus = true;
         return BuildPe(layout);
     },
     kVersion},
    {"version resource without a root block",
     [] { return BuildPe(ExeWithVersion(BuildVersionInfo(kVersionMs, kVersionLs, false))); }, FileVersion{}},
    {"resources but no version resource", [] { return BuildPe(ExeWithResources(0x4C7A6A2C, 0, std::nullopt)); },
     std::nullopt},
    {"no resource table",
     [] {
         PeLayout layout = ExeWithVersion();
         // The size stays set, so a zero address alone has to mean that there is no table.
         layout.resourceRva = 0;
         return BuildPe(layout);
     },
     std::nullopt},
    {"version resource under a name other than 1",
     [] {
         Bytes file = BuildPe(ExeWithVersion());
         // Offset 24 is the name-level directory and its first entry follows 16 bytes later, so
         // this changes the resource's id from 1 to 2.
         Put32(file, RsrcRaw() + 24 + 16, 2);
         return file;
     },
     std::nullopt},
    {"language level holding a subdirectory instead of data",
     [] {
         Bytes file = BuildPe(ExeWithVersion());
         // The high bit marks a subdirectory. The offset 72 is still that of the real data entry,
         // so only the flag is wrong.
         Put32(file, RsrcRaw() + 48 + 20, 0x80000000 | 72);
         return file;
     },
     std::nullopt},
    {"subdirectory offset past the section",
     [] {
         Bytes file = BuildPe(ExeWithVersion());
         Put32(file, RsrcRaw() + 20, 0x80000000 | 0x7FFFFFF0);
         return file;
     },
     std::nullopt},
    {"named-entry count that pushes the id entries past the section",
     [] {
         Bytes file = BuildPe(ExeWithVersion());
         // Id entries follow the named ones at 8 bytes each, so they would start at 16 + 65535 * 8
         // = 524296, far beyond the section's 0x200 raw bytes.
         Put16(file, RsrcRaw() + 12, 0xFFFF);
         return file;
     },
     std::nullopt},
    {"version type listed after a named type",
     [] {
         Bytes file = BuildPe(ExeWithVersion());
         // The total stays at one entry, but it now counts as named, so a search among the id
         // entries finds nothing.
         Put16(file, RsrcRaw() + 12, 1);
         Put16(file, RsrcRaw() + 14, 0);
         return file;
     },
     std::nullopt},
    {"data entry pointing outside every section",
     [] {
         Bytes file = BuildPe(ExeWithVersion());
         Put32(file, RsrcRaw() + 72, 0x00900000);
         return file;
     },
     std::nullopt, false},
    {"data size larger than the section",
     [] {
         Bytes file = BuildPe(ExeWithVersion());
         // The section holds 88 bytes of directories and a 160-byte version block, far less than
         // the 0x10000 claimed here.
         Put32(file, RsrcRaw() + 76, 0x10000);
         return file;
     },
     std::nullopt, false},
    {"section raw pointer past the end of the file",
     [] {
         const PeLayout layout = ExeWithVersion();
         Bytes file = BuildPe(layout);
         Put32(file, SectionTableOffset(layout) + 20, 0x7FFFFF00);
         return file;
     },
     std::nullopt},
    {"no MZ", [] { return Bytes(512, 0); }, std::nullopt},
};

} // namespace sigilbox::test
