/*
 * Feeds text listings of functions and source lines to BuildSymbolData, parses the result into a
 * SymbolTable and looks addresses up in it. The listings hold absolute addresses and the table
 * holds them relative to the image base, so 0x401513 with base 0x400000 is looked up as 0x1513. A
 * lookup takes the nearest function at or below the address, and a line only if that function has
 * one from our own source folders. PackSymbolData and UnpackSymbolData carry the same text in
 * packed form. Damaged input leads to an empty table or an empty optional.
 */
#include "crash/resources/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

// Shapes of the real tool output (nm -n -C --defined-only, objdump --dwarf=decodedline -w).
constexpr std::string_view kNm = "00401000 t .text\n"
                                 "00401000 t __mingw_invalidParameterHandler\n"
                                 "00401500 T sigilbox::TSigilboxMainForm::ButtonKopierenClick()\n"
                                 "00401580 T sigilbox::Clipboard::SetText(std::u16string_view)\n"
                                 "0041d000 D __data_start__\n"
                                 "00402000 T _WinMain@16\n";
// A "CU:" line opens a compile unit, and a path line without it switches to another file within
// that unit. The string_view rows therefore lie inside one of our own units and still have to be
// left out, while crtexe.c is dropped with its whole unit.
constexpr std::string_view kLines =
    "Contents of the .debug_line section:\n\n"
    "CU: ./mingw-w64-crt/crt/crtexe.c:\n"
    "File name                            Line number    Starting address    View    Stmt\n"
    "crtexe.c                                     118            0x401000               x\n"
    "CU: src/ui/Sigilbox_MainForm.cpp:\n"
    "File name                            Line number    Starting address    View    Stmt\n"
    "Sigilbox_MainForm.cpp                        200            0x401500               x\n"
    "Sigilbox_MainForm.cpp                        201            0x401510               x\n"
    "Sigilbox_MainForm.cpp                        201            0x401512       1\n"
    "/usr/include/c++/string_view:\n"
    "string_view                                  99            0x401520\n"
    "src/ui/Sigilbox_MainForm.cpp:\n"
    "Sigilbox_MainForm.cpp                        203            0x401530               x\n";

// The folders of our own code, relative to the source tree (the build maps its absolute path away).
const std::vector<std::string> kOwnFolders{"src/", "tests/"};

TEST(SymbolTable, BuildsAndLooksUpFunctionsAndLines) {
    const std::string data = BuildSymbolData(kNm, kLines, 0x400000, kOwnFolders);
    const SymbolTable table = SymbolTable::Parse(data);
    // Six rows give four functions: the section name .text and the data symbol __data_start__ are
    // left out. Keeping .text would put two names at 0x1000.
    ASSERT_EQ(table.FunctionCount(), 4u) << data;

    const struct {
        std::uint32_t rva;
        const char* function;
        std::uint32_t offset;
        const char* file;
        std::uint32_t line;
    } cases[] = {
        {0x1000, "__mingw_invalidParameterHandler", 0, "", 0}, // not our unit: no line
        {0x1500, "sigilbox::TSigilboxMainForm::ButtonKopierenClick()", 0, "Sigilbox_MainForm.cpp", 200},
        {0x1513, "sigilbox::TSigilboxMainForm::ButtonKopierenClick()", 0x13, "Sigilbox_MainForm.cpp", 201},
        {0x1525, "sigilbox::TSigilboxMainForm::ButtonKopierenClick()", 0x25, "Sigilbox_MainForm.cpp",
         201}, // library header rows are left out
        {0x1540, "sigilbox::TSigilboxMainForm::ButtonKopierenClick()", 0x40, "Sigilbox_MainForm.cpp", 203},
        {0x1590, "sigilbox::Clipboard::SetText(std::u16string_view)", 0x10, "", 0}, // no line data of its own
        {0x2004, "_WinMain@16", 4, "", 0},
        {0x0500, "", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rva);
        const SymbolLocation loc = table.Lookup(c.rva);
        EXPECT_EQ(loc.function, c.function);
        EXPECT_EQ(loc.functionOffset, c.offset);
        EXPECT_EQ(loc.file, c.file);
        EXPECT_EQ(loc.line, c.line);
    }
    EXPECT_EQ(table.Lookup(0x1513).functionLine, 200u);
}

TEST(SymbolTable, KeepsLinesOfOwnUnitsHoweverTheCompilerWasGivenTheirPath) {
    // Leading "./" and "../" parts do not count, but what follows must start with one of our
    // folders. So "elsewhere/src/" fails although it contains "src/", and "srcx/" fails because
    // the slash belongs to the folder name.
    const struct {
        const char* unit;
        bool own;
    } cases[] = {
        {"src/ui/Sigilbox_MainForm.cpp", true},             // absolute path mapped to the source tree
        {"../../../../src/ui/Sigilbox_MainForm.cpp", true}, // relative to the build folder (a compiler launcher)
        {"./tests/win/crash/faults/Faults.cpp", true},
        {"./mingw-w64-crt/crt/crtexe.c", false},
        {"/work/tree/src/ui/Sigilbox_MainForm.cpp", false}, // not mapped: not recognised as ours
        {"../../elsewhere/src/ui/Sigilbox_MainForm.cpp", false},
        {"srcx/ui/Sigilbox_MainForm.cpp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        // The row is the same in each case, so the path of the unit alone decides whether the line
        // is kept.
        const std::string lines =
            std::string("CU: ") + c.unit +
            ":\n"
            "File name                            Line number    Starting address    View    Stmt\n"
            "Sigilbox_MainForm.cpp                        200            0x401500               x\n";
        const SymbolTable table = SymbolTable::Parse(BuildSymbolData(kNm, lines, 0x400000, kOwnFolders));
        EXPECT_EQ(table.Lookup(0x1504).line, c.own ? 200u : 0u);
    }
}

// An x64 image: 16-digit addresses above 4 GiB. Only addresses within 4 GiB of the image base are entries of it.
TEST(SymbolTable, TakesSixtyFourBitAddressesRelativeToTheImageBase) {
    // The last two rows lie outside the image. 0x240001000 minus the base is 0x100001000, which
    // cut to 32 bits would be 0x1000 and collide with the first function.
    constexpr std::string_view kNm64 = "0000000140001000 t __mingw_invalidParameterHandler\n"
                                       "0000000140001500 T sigilbox::TSigilboxMainForm::ButtonKopierenClick()\n"
                                       "0000000100001000 T below_the_image\n"
                                       "0000000240001000 T beyond_four_gib\n";
    constexpr std::string_view kLines64 =
        "CU: src/ui/Sigilbox_MainForm.cpp:\n"
        "File name                            Line number    Starting address    View    Stmt\n"
        "Sigilbox_MainForm.cpp                        200         0x140001500               x\n"
        "Sigilbox_MainForm.cpp                        201         0x140001510               x\n";
    const SymbolTable table = SymbolTable::Parse(BuildSymbolData(kNm64, kLines64, 0x140000000, kOwnFolders));
    ASSERT_EQ(table.FunctionCount(), 2u);
    const SymbolLocation loc = table.Lookup(0x1513);
    EXPECT_EQ(loc.function, "sigilbox::TSigilboxMainForm::ButtonKopierenClick()");
    EXPECT_EQ(loc.functionOffset, 0x13u);
    EXPECT_EQ(loc.file, "Sigilbox_MainForm.cpp");
    EXPECT_EQ(loc.line, 201u);
    // Would give the wrong name if the address beyond 4 GiB had been cut to 0x1000.
    EXPECT_EQ(table.Lookup(0x1010).function, "__mingw_invalidParameterHandler");
}

TEST(SymbolTable, PlaceholderAndDamagedDataGiveAnEmptyTable) {
    const std::string good = BuildSymbolData(kNm, kLines, 0x400000, kOwnFolders);
    // Zero bytes stand for the unused rest of a fixed-size block and must not be read as a damaged
    // record.
    const std::string padded = good + std::string(64, '\0');
    EXPECT_FALSE(SymbolTable::Parse(padded).Empty()) << "zero padding ends the data";
    // One bad record empties the whole table: in the last text the function at 1000 is valid, yet
    // the lookup of 0x1000 below must not find it. The others have a bad address, a line whose
    // file was not declared, file numbers that do not start at 0, an unknown record type and a
    // function without a name.
    for (const std::string& bad :
         {std::string(kSymbolPlaceholderMagic) + std::string(32, '\0'), std::string(),
          std::string(kSymbolDataMagic) + "F zz name\n", std::string(kSymbolDataMagic) + "L 10 5 3\n",
          std::string(kSymbolDataMagic) + "S 1 skipped-index.cpp\n", std::string(kSymbolDataMagic) + "Q what\n",
          std::string(kSymbolDataMagic) + "F 1000 \n",
          std::string(kSymbolDataMagic) + "F 1000 f\nS 0 \nL 1000 5 0\n"}) { // no name, a file without a name
        SCOPED_TRACE(bad);
        const SymbolTable table = SymbolTable::Parse(bad);
        EXPECT_TRUE(table.Empty());
        EXPECT_EQ(table.Lookup(0x1000).function, "");
    }
}

TEST(SymbolTable, PackedBlockRoundTripsAndRejectsDamage) {
    const std::string text = BuildSymbolData(kNm, kLines, 0x400000, kOwnFolders);
    const std::string packed = PackSymbolData(text);
    // Stops here on failure, since the damaged copies below prove nothing if the intact block
    // cannot be unpacked.
    ASSERT_EQ(UnpackSymbolData(packed), text);
    // The filler is ignored, so the end of the packed data has to be known from the block itself
    // and not from the size of the string.
    EXPECT_EQ(UnpackSymbolData(packed + std::string(100, '\n')), text) << "the rest of the reserved block";
    std::string flipped = packed;
    // XOR with a nonzero value changes the byte whatever it was, so the copy is sure to differ.
    flipped.back() = static_cast<char>(flipped.back() ^ 0x55);
    std::string wrongLength = packed;
    // Changes the first byte after the magic and leaves the magic itself intact, so the block is
    // still recognised and has to be rejected for its content.
    wrongLength[kPackedSymbolsMagic.size()] = static_cast<char>(wrongLength[kPackedSymbolsMagic.size()] + 1);
    for (const std::string& bad : {std::string(kSymbolPlaceholderMagic) + "\n\n\n\n\n\n\n\n\n", flipped, wrongLength,
                                   packed.substr(0, packed.size() / 2), std::string(kPackedSymbolsMagic)}) {
        // Rejection is an empty optional, which a caller can tell apart from a block that unpacks
        // to an empty text.
        EXPECT_FALSE(UnpackSymbolData(bad).has_value());
    }
}

} // namespace
} // namespace sigilbox::crash
