// The PE header reader on small built files: well-formed PE32 and PE32+ headers side by side with cut, moved and
// damaged ones. A damaged header gives nothing; no case may read outside the bytes it is given (ASan and the
// bounds checks of the little-endian reader would show it).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "../version/PeBuilder.h"
#include "util/PeReader.h"

namespace sigilbox::pe {
namespace {

using test::BuildPe;
using test::Bytes;
using test::NtOffset;
using test::PeLayout;
using test::Put16;
using test::Put32;
using test::SectionSpec;
using test::SectionTableOffset;

// Two sections: 0x1000 with 0x300 bytes (raw data 0x400 in the file) and 0x3000 with 0x20 bytes; the resource
// entry names 0x1010, 0x40 bytes.
PeLayout TwoSections(bool pe32Plus) {
    // In the built file the raw data is padded, 0x300 bytes to 0x400 and 0x20 bytes to 0x200, and
    // the mapping tests count on both. The resource entry points 0x10 bytes into the first
    // section.
    PeLayout layout;
    layout.pe32Plus = pe32Plus;
    layout.timeDateStamp = 0x4C7A6A2C;
    layout.resourceRva = 0x1010;
    layout.resourceSize = 0x40;
    layout.sections.push_back(SectionSpec{0x1000, Bytes(0x300, 0xAA)});
    layout.sections.push_back(SectionSpec{0x3000, Bytes(0x20, 0xBB)});
    return layout;
}

// Offsets in the optional header of NumberOfRvaAndSizes.
std::size_t DirectoryCountOffset(const PeLayout& layout) {
    // PE32+ has the count 16 bytes further on: its four stack and heap sizes take 8 bytes each
    // instead of 4, while the wider ImageBase uses the room of the dropped BaseOfData.
    return NtOffset(layout) + kNtFixedSize + (layout.pe32Plus ? 108 : 92);
}

TEST(PeReader, ReadsPe32AndPe32PlusHeaders) {
    for (const bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        const PeLayout layout = TwoSections(pe32Plus);
        const Bytes file = BuildPe(layout);
        const std::optional<PeFile> pe = PeFile::Parse(file);
        ASSERT_TRUE(pe);
        EXPECT_EQ(pe->NtOffset(), NtOffset(layout));
        EXPECT_EQ(pe->Nt().Machine(), pe32Plus ? 0x8664 : 0x014C);
        EXPECT_EQ(pe->Nt().SectionCount(), 2);
        EXPECT_EQ(pe->Nt().TimeDateStamp(), 0x4C7A6A2Cu);
        EXPECT_EQ(pe->Nt().OptionalHeaderSize(), pe32Plus ? kPe32PlusOptionalHeaderSize : kPe32OptionalHeaderSize);
        EXPECT_EQ(pe->Nt().Format(), pe32Plus ? OptionalFormat::Pe32Plus : OptionalFormat::Pe32);
        EXPECT_EQ(pe->Nt().ImageBase(), pe32Plus ? 0x40000000u : 0x00400000u);
        // The reader's SectionTableOffset counts from the NT headers, the builder's from the start
        // of the file.
        EXPECT_EQ(pe->NtOffset() + pe->Nt().SectionTableOffset(), SectionTableOffset(layout));
        const std::optional<DataDirectory> resources = pe->Nt().Directory(kResourceDirectory);
        ASSERT_TRUE(resources);
        EXPECT_EQ(resources->rva, 0x1010u);
        EXPECT_EQ(resources->size, 0x40u);
        // An entry that is counted but empty is still returned, with zeros; an index past the
        // count gives nothing.
        EXPECT_EQ(pe->Nt().Directory(kExportDirectory)->rva, 0u);
        EXPECT_FALSE(pe->Nt().Directory(16)); // NumberOfRvaAndSizes is 16
    }
}

TEST(PeReader, ImageBaseOfPe32PlusHasAllSixtyFourBits) {
    PeLayout layout = TwoSections(true);
    Bytes file = BuildPe(layout);
    // ImageBase of PE32+ starts at 24 in the optional header, so 28 is its upper half. The lower
    // half keeps the builder's 0x40000000, which is all that a 32-bit read would return.
    Put32(file, NtOffset(layout) + kNtFixedSize + 28, 0x00000001);
    EXPECT_EQ(PeFile::Parse(file)->Nt().ImageBase(), 0x0000000140000000u);
}

// Headers that give no file: each case damages the well-formed PE32 file.
TEST(PeReader, DamagedDosOrNtHeadersGiveNoFile) {
    const PeLayout layout = TwoSections(false);
    const std::size_t nt = NtOffset(layout);
    // 60 is the place of e_lfanew. An offset of size + 1 must be refused before a view is taken
    // there, an offset of size leaves a view of no bytes, and 0xFFFFFF80 would be -128 as a signed
    // number and could wrap in 32-bit sums. The last case keeps one byte less than signature and
    // file header take.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty file", [](Bytes& f) { f.clear(); }},
        {"cut inside the DOS header", [](Bytes& f) { f.resize(kDosHeaderSize - 1); }},
        {"no MZ", [](Bytes& f) { f[1] = 'X'; }},
        {"e_lfanew past the end", [](Bytes& f) { Put32(f, 60, static_cast<std::uint32_t>(f.size() + 1)); }},
        {"e_lfanew at the very end", [](Bytes& f) { Put32(f, 60, static_cast<std::uint32_t>(f.size())); }},
        {"e_lfanew with the top bit set", [](Bytes& f) { Put32(f, 60, 0xFFFFFF80); }},
        {"e_lfanew at no signature", [](Bytes& f) { Put32(f, 60, 0x40); }},
        {"signature PE\\0\\1", [&](Bytes& f) { f[nt + 3] = 1; }},
        {"cut inside the file header", [&](Bytes& f) { f.resize(nt + kNtFixedSize - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that damage does not add up.
        Bytes file = BuildPe(layout);
        c.damage(file);
        EXPECT_FALSE(PeFile::Parse(file));
    }
}

// A file header with nothing behind it is a file, but nothing of the optional header can be read from it.
TEST(PeReader, OptionalHeaderCutByTheBufferGivesOnlyWhatItHolds) {
    const PeLayout layout = TwoSections(false);
    const Bytes file = BuildPe(layout);
    const std::span<const std::uint8_t> nt = std::span(file).subspan(NtOffset(layout));
    // Lengths of a PE32 header counted from its signature. Behind the fixed part, 2 bytes hold the
    // magic, ImageBase ends at 28 + 4 = 32, and the directories start at 96 with 8 bytes each, the
    // resource entry being number 2. The file header still states the full optional size, so the
    // limit tested here is the buffer.
    const struct {
        std::size_t length;
        bool format, imageBase, resources;
    } cases[] = {
        {kNtFixedSize, false, false, false},
        {kNtFixedSize + 2, true, false, false},
        {kNtFixedSize + 32, true, true, false},
        {kNtFixedSize + 96 + 2 * 8 + 7, true, true, false}, // the resource entry one byte short
        {kNtFixedSize + 96 + 2 * 8 + 8, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::optional<NtHeaders> headers = NtHeaders::Parse(nt.first(c.length));
        ASSERT_TRUE(headers);
        // Comes from the file header, which is whole at each of these lengths.
        EXPECT_EQ(headers->SectionCount(), 2);
        EXPECT_EQ(headers->Format().has_value(), c.format);
        EXPECT_EQ(headers->ImageBase().has_value(), c.imageBase);
        EXPECT_EQ(headers->Directory(kResourceDirectory).has_value(), c.resources);
    }
}

TEST(PeReader, DirectoriesNeedAKnownMagicAndRoomInTheOptionalHeader) {
    for (const bool pe32Plus : {false, true}) {
        const PeLayout layout = TwoSections(pe32Plus);
        // SizeOfOptionalHeader: 4 bytes of signature, then 16 bytes into the file header.
        const std::size_t optionalSizeAt = NtOffset(layout) + 20;
        // Bytes from the start of the optional header to the end of entry 2: 92 + 4 + 24 = 120 for
        // PE32, 136 for PE32+.
        const std::size_t resourceEnd = DirectoryCountOffset(layout) + 4 + 3 * 8 - (NtOffset(layout) + kNtFixedSize);
        const struct {
            const char* name;
            std::function<void(Bytes&)> change;
            // Directory needs a known magic, room in the optional header and a count above the
            // index. DirectorySlot ignores the count, so it finds the entry even where the file
            // counts two directories or none.
            bool directory, slot;
        } cases[] = {
            {"as built", [](Bytes&) {}, true, true},
            {"no magic", [&](Bytes& f) { Put16(f, NtOffset(layout) + kNtFixedSize, 0); }, false, false},
            {"ROM image magic", [&](Bytes& f) { Put16(f, NtOffset(layout) + kNtFixedSize, 0x0107); }, false, false},
            {"two directories counted", [&](Bytes& f) { Put32(f, DirectoryCountOffset(layout), 2); }, false, true},
            {"no directories counted", [&](Bytes& f) { Put32(f, DirectoryCountOffset(layout), 0); }, false, true},
            {"optional header ends with the entry",
             [&](Bytes& f) { Put16(f, optionalSizeAt, static_cast<std::uint16_t>(resourceEnd)); }, true, true},
            {"optional header ends inside the entry",
             [&](Bytes& f) { Put16(f, optionalSizeAt, static_cast<std::uint16_t>(resourceEnd - 1)); }, false, false},
            {"optional header ends before the count", [&](Bytes& f) { Put16(f, optionalSizeAt, pe32Plus ? 108 : 92); },
             false, false},
            {"no optional header", [&](Bytes& f) { Put16(f, optionalSizeAt, 0); }, false, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pe32Plus ? " PE32+" : " PE32"));
            Bytes file = BuildPe(layout);
            c.change(file);
            const std::optional<PeFile> pe = PeFile::Parse(file);
            // Damage to the optional header does not stop the file from parsing; it shows in the
            // directory calls.
            ASSERT_TRUE(pe);
            EXPECT_EQ(pe->Nt().Directory(kResourceDirectory).has_value(), c.directory);
            const std::optional<DataDirectory> slot = pe->Nt().DirectorySlot(kResourceDirectory);
            ASSERT_EQ(slot.has_value(), c.slot);
            if (slot) {
                EXPECT_EQ(slot->rva, 0x1010u);
            }
        }
    }
}

TEST(PeReader, SectionTableMustLieWhollyInsideTheFile) {
    const PeLayout layout = TwoSections(false);
    const std::size_t table = SectionTableOffset(layout);
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
        // nullopt stands for no table, 0 for a table without entries. A section header takes 40
        // bytes, so table + 40 + 39 lacks the last byte of the second and table + 80 is just
        // enough; 0xFFFF headers would need 2621400 bytes.
        std::optional<std::size_t> count;
    } cases[] = {
        {"as built", [](Bytes&) {}, 2},
        {"no sections", [&](Bytes& f) { Put16(f, NtOffset(layout) + 6, 0); }, 0},
        {"cut inside the second header", [&](Bytes& f) { f.resize(table + 40 + 39); }, std::nullopt},
        {"cut right after the table", [&](Bytes& f) { f.resize(table + 80); }, 2},
        {"count past the end of the file", [&](Bytes& f) { Put16(f, NtOffset(layout) + 6, 0xFFFF); }, std::nullopt},
        {"optional header size moves the table past the end",
         [&](Bytes& f) { Put16(f, NtOffset(layout) + 20, 0xFFFF); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = BuildPe(layout);
        c.change(file);
        const std::optional<PeFile> pe = PeFile::Parse(file);
        ASSERT_TRUE(pe);
        const std::optional<SectionTable> sections = pe->Sections();
        ASSERT_EQ(sections.has_value(), c.count.has_value());
        if (sections) {
            EXPECT_EQ(sections->Count(), *c.count);
        }
    }
    // The first header is whole and its section holds 0x1010, yet a table that is cut is not used
    // in part.
    Bytes cut = BuildPe(layout);
    cut.resize(table + 40 + 39);
    EXPECT_FALSE(PeFile::Parse(cut)->MapRva(0x1010)); // no table, no mapping
}

TEST(PeReader, SectionHeadersGiveTheirFields) {
    const PeLayout layout = TwoSections(false);
    const Bytes file = BuildPe(layout);
    // The span has 119 bytes, and 119 / 40 rounds down to 2.
    const SectionTable table{std::span<const std::uint8_t>(file).subspan(SectionTableOffset(layout), 40 * 2 + 39)};
    ASSERT_EQ(table.Count(), 2u); // a partial header at the end counts for nothing
    const Section second = table.At(1);
    EXPECT_EQ(second.virtualSize, 0x20u);
    EXPECT_EQ(second.virtualAddress, 0x3000u);
    // The raw size is the padded size in the file, the virtual size the 0x20 bytes of content.
    EXPECT_EQ(second.rawSize, 0x200u);
    EXPECT_EQ(second.rawPointer, 0x600u);
    // An index past the end gives a section of zeros, even though 39 bytes of the span lie there.
    const Section outside = table.At(2);
    EXPECT_EQ(outside.virtualAddress, 0u);
    EXPECT_EQ(outside.rawSize, 0u);
}

// The built file: section 1 at 0x1000, 0x300 bytes, raw 0x400 bytes at 0x200; section 2 at 0x3000, 0x20 bytes,
// raw 0x200 bytes at 0x600.
TEST(PeReader, MapsRvasToFilePlaces) {
    // `available` is the raw data left from the place on: 0x1010 is 0x10 bytes in, so the offset
    // is 0x210 and 0x400 - 0x10 = 0x3F0 bytes remain. Raw data past the virtual size still maps
    // (0x13FF); virtual space past the raw data does not (0x1500 is 0x500 bytes in). With a
    // virtual size of 0x2100 the first section reaches to 0x3100 and claims 0x3004, which the
    // second would have mapped to 0x604.
    const struct {
        const char* name;
        std::uint32_t rva;
        std::uint32_t virtualSize; // of the first section
        std::optional<FileSpan> expected;
    } cases[] = {
        {"first byte of a section", 0x1000, 0x300, FileSpan{0x200, 0x400}},
        {"inside a section", 0x1010, 0x300, FileSpan{0x210, 0x3F0}},
        {"raw data beyond the virtual size", 0x13FF, 0x300, FileSpan{0x5FF, 1}},
        {"second section", 0x3004, 0x300, FileSpan{0x604, 0x1FC}},
        {"before every section", 0x0FFF, 0x300, std::nullopt},
        {"between the sections", 0x2000, 0x300, std::nullopt},
        {"after every section", 0x3200, 0x300, std::nullopt},
        {"top of the address space", 0xFFFFFFFF, 0x300, std::nullopt},
        {"zero-filled tail beyond the raw data", 0x1500, 0x2000, std::nullopt},
        {"zero-filled tail of an overlapping section", 0x3004, 0x2100, std::nullopt}, // the first holder decides
    };
    const PeLayout layout = TwoSections(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = BuildPe(layout);
        // VirtualSize is at 8 in a section header; the raw size stays 0x400.
        Put32(file, SectionTableOffset(layout) + 8, c.virtualSize);
        const std::optional<FileSpan> place = PeFile::Parse(file)->MapRva(c.rva);
        ASSERT_EQ(place.has_value(), c.expected.has_value());
        if (place) {
            EXPECT_EQ(place->offset, c.expected->offset);
            EXPECT_EQ(place->available, c.expected->available);
        }
    }
}

TEST(PeReader, RawPointerNearTheTopDoesNotWrapTheOffset) {
    const PeLayout layout = TwoSections(false);
    Bytes file = BuildPe(layout);
    // PointerToRawData, at 20 in the first section header.
    Put32(file, SectionTableOffset(layout) + 20, 0xFFFFFF00);
    const std::optional<FileSpan> place = PeFile::Parse(file)->MapRva(0x1200);
    ASSERT_TRUE(place);
    // In 32 bits the sum would wrap to 0x100, a place inside the file. The true 0x100000100 lies
    // far past the end, so a place from MapRva is no promise that the file holds those bytes; a
    // caller has to check it against the file size.
    EXPECT_EQ(place->offset, std::uint64_t{0xFFFFFF00} + 0x200);
}

} // namespace
} // namespace sigilbox::pe
