#include "crash/catch/UnwindTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

// Builds an .eh_frame section as GCC and the linker lay it out: CIEs and FDEs, each a length and a body.
class EhFrameBuilder {
public:
    explicit EhFrameBuilder(std::uint64_t address, unsigned pointerBytes = 4)
        : address_(address), pointerBytes_(pointerBytes) {}

    // A CIE with `augmentation` ("zR", "zPLR" or "" for none); returns its offset, for the FDEs that use it.
    std::size_t Cie(const std::string& augmentation, std::uint8_t fdeEncoding) {
        const std::size_t start = BeginRecord();
        Le(0, 4); // CIE id
        bytes_.push_back(1);
        bytes_.insert(bytes_.end(), augmentation.begin(), augmentation.end());
        bytes_.push_back(0);
        bytes_.push_back(1);    // code alignment
        bytes_.push_back(0x7C); // data alignment -4
        bytes_.push_back(8);    // return address column
        if (!augmentation.empty()) {
            std::vector<std::uint8_t> data;
            for (const char c : augmentation.substr(1)) {
                if (c == 'P') {
                    data.insert(data.end(), {0x9B, 0x10, 0x20, 0x30, 0x40}); // indirect pcrel sdata4, 4 bytes
                } else if (c == 'L' || c == 'R') {
                    data.push_back(c == 'R' ? fdeEncoding : 0x1B);
                }
            }
            bytes_.push_back(static_cast<std::uint8_t>(data.size()));
            bytes_.insert(bytes_.end(), data.begin(), data.end());
        }
        bytes_.insert(bytes_.end(), {0x0C, 0x04, 0x04, 0x88, 0x01}); // def_cfa esp+4; eip at cfa-4
        EndRecord(start);
        encodings_[start] = fdeEncoding;
        return start;
    }

    // An FDE of `cie` for [begin, begin + size).
    EhFrameBuilder& Fde(std::size_t cie, std::uint64_t begin, std::uint64_t size) {
        const std::size_t start = BeginRecord();
        Le(bytes_.size() - cie, 4);
        const std::uint8_t encoding = encodings_.at(cie);
        const unsigned fieldBytes = (encoding & 0x0F) == 0 ? pointerBytes_ : 4;
        const std::uint64_t field = address_ + bytes_.size();
        Le((encoding & 0x70) == 0x10 ? begin - field : begin, fieldBytes);
        Le(size, fieldBytes);
        bytes_.insert(bytes_.end(), {0x41, 0x0E, 0x08}); // advance 1; def_cfa_offset 8
        EndRecord(start);
        return *this;
    }

    EhFrameBuilder& Raw(std::vector<std::uint8_t> raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }

    bool Covers(std::uint64_t pc, std::size_t from = 0) const {
        return UnwindTableCovers(bytes_, address_, from, pc, pointerBytes_);
    }
    std::optional<UnwindEntry> First(const std::function<bool(const UnwindEntry&)>& accepts) const {
        return FirstUnwindEntry(bytes_, address_, pointerBytes_, accepts);
    }

private:
    std::size_t BeginRecord() {
        const std::size_t start = bytes_.size();
        Le(0, 4);
        return start;
    }
    void EndRecord(std::size_t start) {
        while ((bytes_.size() - start) % 4 != 0) {
            bytes_.push_back(0); // DW_CFA_nop
        }
        const std::uint64_t length = bytes_.size() - start - 4;
        for (int i = 0; i < 4; ++i) {
            bytes_[start + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
    }
    void Le(std::uint64_t value, unsigned size) {
        for (unsigned i = 0; i < size; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    std::uint64_t address_;
    unsigned pointerBytes_;
    std::vector<std::uint8_t> bytes_;
    std::map<std::size_t, std::uint8_t> encodings_;
};

constexpr std::uint8_t kPcRelSdata4 = 0x1B; // what GCC writes for i686 Windows
constexpr std::uint8_t kAbsolute = 0x00;

// Code is covered from an FDE's first byte up to, not including, its end; between FDEs and outside them it is not.
// Every CIE form GCC writes is read: "zR", "zPLR" with a personality before the encoding, none at all (absolute).
TEST(UnwindTable, CoversExactlyTheRangesOfItsEntries) {
    EhFrameBuilder table(0x00604000);
    const std::size_t plain = table.Cie("zR", kPcRelSdata4);
    const std::size_t cxx = table.Cie("zPLR", kPcRelSdata4);
    const std::size_t old = table.Cie("", kAbsolute);
    table.Fde(plain, 0x00401010, 0x104).Fde(cxx, 0x00402000, 0x40).Fde(old, 0x00403000, 0x10);
    const struct {
        std::uint64_t pc;
        bool covered;
    } cases[] = {
        {0x00401010, true},  {0x00401113, true},  {0x00401114, false}, {0x0040100F, false},
        {0x00402020, true},  {0x00402040, false}, {0x00403000, true},  {0x00403010, false},
        {0x00000000, false}, {0x00000001, false}, {0xFFFFFFFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc);
        EXPECT_EQ(table.Covers(c.pc), c.covered);
    }
}

// An x64 table: absolute 8-byte addresses in an image above 4 GiB.
TEST(UnwindTable, ReadsEightBytePointers) {
    EhFrameBuilder table(0x140100000, 8);
    table.Fde(table.Cie("", kAbsolute), 0x140001000, 0x80);
    EXPECT_TRUE(table.Covers(0x140001000));
    EXPECT_TRUE(table.Covers(0x14000107F));
    EXPECT_FALSE(table.Covers(0x40001000)) << "not the low 32 bits alone";
}

// The linker leaves the FDEs of functions it removed with a begin of 0: address 0 and the bytes after it are no
// code with unwind data (a call through a null pointer must not count as throwable).
TEST(UnwindTable, EntriesOfRemovedFunctionsCoverNothing) {
    EhFrameBuilder table(0x00604000);
    table.Fde(table.Cie("", kAbsolute), 0, 0x200);
    EXPECT_FALSE(table.Covers(0));
    EXPECT_FALSE(table.Covers(0x10));
}

// A damaged table ends the search where the damage is, and never reads past the section: a length past its end,
// a CIE pointer before its start, the terminator.
TEST(UnwindTable, DamageEndsTheSearch) {
    {
        EhFrameBuilder table(0x00604000);
        table.Fde(table.Cie("zR", kPcRelSdata4), 0x00401000, 0x10).Raw({0x00, 0x00, 0x00, 0x00});
        table.Fde(0, 0x00405000, 0x10);
        EXPECT_TRUE(table.Covers(0x00401000));
        EXPECT_FALSE(table.Covers(0x00405000)) << "behind the terminator";
    }
    {
        EhFrameBuilder table(0x00604000);
        table.Cie("zR", kPcRelSdata4);
        table.Raw({0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}); // an FDE whose CIE would lie before the section
        table.Fde(0, 0x00405000, 0x10);
        EXPECT_FALSE(table.Covers(0x00405000));
    }
    {
        EhFrameBuilder table(0x00604000);
        table.Fde(table.Cie("zR", kPcRelSdata4), 0x00401000, 0x10);
        table.Raw({0xF0, 0xFF, 0x00, 0x00, 0x18, 0x00}); // a length past the end
        EXPECT_TRUE(table.Covers(0x00401000));
        EXPECT_FALSE(table.Covers(0x00409000));
    }
    EXPECT_FALSE(UnwindTableCovers({}, 0x1000, 0, 0x1000, 4));
}

// The start-up code's entries come before the ones the unwinder is given, and share their CIE: a search from the
// first given entry leaves the earlier ones out and still reads the CIE before it. The entries are visited in order,
// removed functions left out, and the first one accepted is the one found.
TEST(UnwindTable, SearchesFromAnEntryOnAndFindsTheFirstAccepted) {
    EhFrameBuilder table(0x00604000);
    const std::size_t cie = table.Cie("zR", kPcRelSdata4);
    table.Fde(cie, 0x00401000, 0x10).Fde(cie, 0, 0x10).Fde(cie, 0x00402000, 0x10).Fde(cie, 0x00403000, 0x10);
    std::vector<std::uint64_t> visited;
    const std::optional<UnwindEntry> given = table.First([&](const UnwindEntry& entry) {
        visited.push_back(entry.begin);
        return entry.begin >= 0x00402000;
    });
    ASSERT_TRUE(given);
    EXPECT_EQ(given->begin, 0x00402000u);
    EXPECT_EQ(given->size, 0x10u);
    EXPECT_EQ(visited, (std::vector<std::uint64_t>{0x00401000, 0x00402000}));
    EXPECT_TRUE(table.Covers(0x00401008, 0));
    EXPECT_FALSE(table.Covers(0x00401008, given->offset));
    EXPECT_TRUE(table.Covers(0x00403008, given->offset));
    EXPECT_FALSE(table.First([](const UnwindEntry&) { return false; }));
}

} // namespace
} // namespace sigilbox::crash
