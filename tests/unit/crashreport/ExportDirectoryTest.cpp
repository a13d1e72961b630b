#include "crash/report/ExportDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

// A small image with an export directory, laid out as the loader maps it:
//   0x000 "MZ", e_lfanew 0x40;  0x040 "PE\0\0", file header, optional header (PE32+ or PE32) with one data directory
//   0x200 the export directory (0x100 bytes, ordinal base 5), its tables and names, and a forwarder's text
//   0x1000 "Alpha", 0x1100 "Beta", 0x1200 an export without a name (ordinal 7); the image is 0x2000 bytes.
struct ImageBuilder {
    static constexpr std::uint32_t kSize = 0x2000;
    static constexpr std::uint32_t kNt = 0x40, kDirectory = 0x200, kFunctions = 0x240, kNames = 0x260,
                                   kOrdinals = 0x270, kAlphaName = 0x280, kBetaName = 0x288, kForwardName = 0x290,
                                   kForwarderText = 0x2A0;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kSize, 0);

    explicit ImageBuilder(bool pe32Plus = true) {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        Put32(0x3C, kNt);
        Put32(kNt, 0x00004550);
        const std::uint32_t countAt = pe32Plus ? 108 : 92;
        Put16(kNt + 20, static_cast<std::uint16_t>(countAt + 4 + 16 * 8)); // SizeOfOptionalHeader
        Put16(kNt + 24, pe32Plus ? 0x20B : 0x10B);
        Put32(kNt + 24 + countAt, 16);             // NumberOfRvaAndSizes
        Put32(kNt + 24 + countAt + 4, kDirectory); // the export directory
        Put32(kNt + 24 + countAt + 8, 0x100);
        Put32(kDirectory + 16, 5); // ordinal base
        Put32(kDirectory + 20, 5); // functions
        Put32(kDirectory + 24, 3); // names
        Put32(kDirectory + 28, kFunctions);
        Put32(kDirectory + 32, kNames);
        Put32(kDirectory + 36, kOrdinals);
        const std::uint32_t functions[] = {0x1000, 0x1100, 0x1200, kForwarderText, 0};
        for (std::uint32_t i = 0; i < 5; ++i) {
            Put32(kFunctions + 4 * i, functions[i]);
        }
        const std::uint32_t names[] = {kAlphaName, kBetaName, kForwardName};
        const std::uint16_t ordinals[] = {0, 1, 3};
        for (std::uint32_t i = 0; i < 3; ++i) {
            Put32(kNames + 4 * i, names[i]);
            Put16(kOrdinals + 2 * i, ordinals[i]);
        }
        PutText(kAlphaName, "Alpha");
        PutText(kBetaName, "Beta");
        PutText(kForwardName, "Fwd");
        PutText(kForwarderText, "other.Function");
    }
    void Put16(std::uint32_t at, std::uint16_t v) {
        bytes.at(at) = static_cast<std::uint8_t>(v);
        bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    void Put32(std::uint32_t at, std::uint32_t v) {
        Put16(at, static_cast<std::uint16_t>(v));
        Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }
    void PutText(std::uint32_t at, const std::string& text) {
        for (std::size_t i = 0; i <= text.size(); ++i) {
            bytes.at(at + i) = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
        }
    }
};

// Reads the built bytes, except a range that is "not readable" (as a module's memory can be in part).
class BytesReader : public ImageReader {
public:
    BytesReader(const std::vector<std::uint8_t>& bytes, std::uint32_t holeStart = 0, std::uint32_t holeEnd = 0)
        : bytes_(bytes), holeStart_(holeStart), holeEnd_(holeEnd) {}
    bool Read(std::uint32_t rva, void* out, std::size_t size) const override {
        if (rva > bytes_.size() || size > bytes_.size() - rva || (rva < holeEnd_ && rva + size > holeStart_)) {
            return false;
        }
        std::copy_n(bytes_.begin() + rva, size, static_cast<std::uint8_t*>(out));
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint32_t holeStart_, holeEnd_;
};

std::string Named(const std::optional<NearestExport>& e) {
    return e ? std::string(e->name) + " +" + std::to_string(e->offset) : "(none)";
}

TEST(ExportDirectory, NamesTheNearestExportAtOrBeforeTheAddress) {
    const struct {
        std::uint32_t rva;
        const char* expected;
    } cases[] = {
        {0x1000, "Alpha +0"}, {0x10F0, "Alpha +240"}, {0x1150, "Beta +80"}, {0x1250, "#7 +80"}, // no name: its ordinal
        {0x1FFF, "#7 +3583"}, // the last export covers the rest of the image
        {0x0FFF, "(none)"},   // before every export
        {0x02A8, "(none)"},   // inside the forwarder's text: a forwarder has no code here
    };
    for (const bool pe32Plus : {true, false}) {
        const ImageBuilder image(pe32Plus);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.rva) + (pe32Plus ? " PE32+" : " PE32"));
            EXPECT_EQ(Named(FindNearestExport(BytesReader(image.bytes), ImageBuilder::kSize, c.rva)), c.expected);
        }
    }
}

// Damaged headers and tables give no name, or the ordinal where only the name is damaged; never a read outside the
// image (the reader would refuse it) and never a fault.
TEST(ExportDirectory, DamagedHeadersAndTablesGiveNoNameOrTheOrdinal) {
    using B = ImageBuilder;
    const struct {
        const char* name;
        std::function<void(B&)> damage;
        const char* expected; // for the address 0x1150, in Beta
        std::uint32_t holeStart = 0, holeEnd = 0;
    } cases[] = {
        {"undamaged", [](B&) {}, "Beta +80"},
        {"no MZ", [](B& b) { b.bytes[0] = 'X'; }, "(none)"},
        {"e_lfanew beyond the image", [](B& b) { b.Put32(0x3C, 0xFFFFFFF0); }, "(none)"},
        {"e_lfanew at the image's end", [](B& b) { b.Put32(0x3C, B::kSize - 8); }, "(none)"},
        {"no PE signature", [](B& b) { b.Put32(B::kNt, 0x00004551); }, "(none)"},
        {"unknown optional header", [](B& b) { b.Put16(B::kNt + 24, 0x107); }, "(none)"},
        {"optional header too short", [](B& b) { b.Put16(B::kNt + 20, 100); }, "(none)"},
        {"no data directories", [](B& b) { b.Put32(B::kNt + 24 + 108, 0); }, "(none)"},
        {"no export directory", [](B& b) { b.Put32(B::kNt + 24 + 112, 0); }, "(none)"},
        {"export directory beyond the image", [](B& b) { b.Put32(B::kNt + 24 + 112, B::kSize - 20); }, "(none)"},
        {"function count beyond any ordinal", [](B& b) { b.Put32(B::kDirectory + 20, 0xFFFFFFFF); }, "(none)"},
        {"function table past the image's end", [](B& b) { b.Put32(B::kDirectory + 28, B::kSize - 8); }, "(none)"},
        {"function table wrapping around", [](B& b) { b.Put32(B::kDirectory + 28, 0xFFFFFFFC); }, "(none)"},
        {"name table past the image's end", [](B& b) { b.Put32(B::kDirectory + 32, B::kSize - 4); }, "(none)"},
        {"ordinal table past the image's end", [](B& b) { b.Put32(B::kDirectory + 36, B::kSize - 2); }, "(none)"},
        {"function table not readable", [](B&) {}, "(none)", B::kFunctions, B::kFunctions + 4},
        {"name pointer beyond the image", [](B& b) { b.Put32(B::kNames + 4, 0x80000000); }, "#6 +80"},
        {"name pointer at the image's last byte", [](B& b) { b.Put32(B::kNames + 4, B::kSize - 1); }, "#6 +80"},
        {"name not ended before the image ends",
         [](B& b) {
             b.PutText(B::kSize - 4, "Bet");
             b.bytes[B::kSize - 1] = 'a';
             b.Put32(B::kNames + 4, B::kSize - 4);
         },
         "#6 +80"},
        {"name with a control character", [](B& b) { b.bytes[B::kBetaName + 1] = 0x07; }, "#6 +80"},
        {"empty name", [](B& b) { b.bytes[B::kBetaName] = 0; }, "#6 +80"},
        {"ordinal of the name pointing elsewhere", [](B& b) { b.Put16(B::kOrdinals + 2, 9); }, "#6 +80"},
        {"name table not readable", [](B&) {}, "#6 +80", B::kNames + 4, B::kNames + 8},
        {"name itself not readable", [](B&) {}, "#6 +80", B::kBetaName, B::kBetaName + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder image;
        c.damage(image);
        EXPECT_EQ(Named(FindNearestExport(BytesReader(image.bytes, c.holeStart, c.holeEnd), B::kSize, 0x1150)),
                  c.expected);
    }
}

TEST(ExportDirectory, ALongNameIsCutToTheBuffer) {
    ImageBuilder image;
    const std::string longName(300, 'L');
    image.PutText(0x400, longName);
    image.Put32(ImageBuilder::kNames + 4, 0x400);
    const std::optional<NearestExport> found = FindNearestExport(BytesReader(image.bytes), ImageBuilder::kSize, 0x1100);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(found->name), longName.substr(0, kMaxExportName - 1));
}

} // namespace
} // namespace sigilbox::crash
