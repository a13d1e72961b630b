// Writes the symbol fuzz target's seeds into the folder it is given: symbol blocks as the build embeds them, made
// from the shapes of nm's and objdump's output for an x86 and an x64 image, their table text, the placeholder the
// exe is linked with, and damaged blocks (cut short, a wrong stated length).
//   fuzz-seeds-symbols FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "crash/resources/SymbolTable.h"
#include "../SeedFile.h"

namespace {

using namespace sigilbox::crash;
using sigilbox::test::WriteSeed;

// Symbols with 8-digit addresses, in shapes the builder has to cope with: a section name and a
// function share 00401000, one entry is data (D), C++ names contain blanks and commas, and the
// last line has a lower address than the one before it.
constexpr std::string_view kNmX86 = "00401000 t .text\n"
                                    "00401000 t __mingw_invalidParameterHandler\n"
                                    "00401500 T sigilbox::TSigilboxMainForm::ButtonKopierenClick()\n"
                                    "00401580 T sigilbox::Clipboard::SetText(std::u16string_view)\n"
                                    "00401700 t sigilbox::(anonymous namespace)::Paeth(int, int, int)\n"
                                    "0041d000 D __data_start__\n"
                                    "00402000 T _WinMain@16\n";
// The 16-digit counterpart. The StoreReport entry is spread over several literals but has no
// newline before its end, so it is one symbol with a long name full of blanks, commas and angle
// brackets.
constexpr std::string_view kNmX64 = "0000000140001000 t .text\n"
                                    "0000000140001010 T WinMain\n"
                                    "0000000140001500 T sigilbox::crash::CrashReporter::GuardLoop()\n"
                                    "0000000140001600 t sigilbox::crash::StoreReport(std::basic_string_view<char, "
                                    "std::char_traits<char> >, std::basic_string_view<char, std::char_traits<char> "
                                    ">, std::basic_string_view<char, std::char_traits<char> >, "
                                    "sigilbox::crash::StoreMode, unsigned long long)\n"
                                    "0000000140030000 B __bss_start__\n";

std::string Lines(std::string_view prefix) {
    const std::string p(prefix);
    return "Contents of the .debug_line section:\n\n"
           "CU: ./mingw-w64-crt/crt/crtexe.c:\n"
           "File name                            Line number    Starting address    View    Stmt\n"
           "crtexe.c                                     118            0x" +
           p + "1000               x\n" +
           "CU: ../src/ui/Sigilbox_MainForm.cpp:\n"
           "File name                            Line number    Starting address    View    Stmt\n"
           "Sigilbox_MainForm.cpp                        200            0x" +
           p + "1500               x\n" + "Sigilbox_MainForm.cpp                        201            0x" + p +
           "1510               x\n" + "Sigilbox_MainForm.cpp                        201            0x" + p +
           "1512       1\n" + "/usr/include/c++/12/string_view:\n" +
           "string_view                                  99            0x" + p + "1520\n" +
           "src/toolkit/PngImage.cpp:\n" + "PngImage.cpp                                 160            0x" + p +
           "1700               x\n" + "PngImage.cpp                                 163            0x" + p +
           "1720               x\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds-symbols FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const std::vector<std::string> own{"src/", "tests/"};
    // Prefix and image base must belong together: 0x00401500 lies 0x1500 above 0x400000, as
    // 0x140001500 does above 0x140000000, and 0x1500 is one of the fixed addresses the fuzz target
    // looks up.
    const std::string x86 = BuildSymbolData(kNmX86, Lines("0040"), 0x400000, own);
    const std::string x64 = BuildSymbolData(kNmX64, Lines("000000014000"), 0x140000000, own);
    const std::string packed = PackSymbolData(x86);
    // Changed in a copy, because the intact block is still needed for cut.block below.
    std::string wrongLength = packed;
    wrongLength[kPackedSymbolsMagic.size()] ^= 0x01; // the stated text length, one off
    bool ok = WriteSeed(folder + "x86.block", packed);
    // The call stands left of && so that later seeds are still written after one has failed, while
    // ok stays false for the exit code.
    ok = WriteSeed(folder + "x64.block", PackSymbolData(x64)) && ok;
    ok = WriteSeed(folder + "x86.txt", x86) && ok;
    // The count constructor keeps the 64 zero bytes; a literal taken as a C string would end at
    // the first one.
    ok = WriteSeed(folder + "x64-padded.txt", x64 + std::string(64, '\0')) && ok;
    ok = WriteSeed(folder + "placeholder.block", std::string(kSymbolPlaceholderMagic) + std::string(64, '\n')) && ok;
    ok = WriteSeed(folder + "cut.block", packed.substr(0, packed.size() / 2)) && ok;
    ok = WriteSeed(folder + "wrong-length.block", wrongLength) && ok;
    return ok ? 0 : 1;
}
