// Writes the unwind table fuzz target's seeds into the folder it is given: .eh_frame sections as GCC and the
// linker lay them out for i686 Windows ("zR" and "zPLR" CIEs, PC-relative 4-byte addresses, one CIE shared by the
// FDEs of several objects), one with absolute addresses and no augmentation, one ending in a terminator, and a cut
// one.
//   fuzz-seeds-unwindtable FOLDER
#include <cstdint>
#include <string>
#include <vector>

#include "../SeedFile.h"

namespace {

using sigilbox::test::WriteSeed;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kSection = 0x00604000;

void Le(Bytes& out, std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Closes the record begun at `start`: padded to four bytes, its length filled in.
void Close(Bytes& out, std::size_t start) {
    while ((out.size() - start) % 4 != 0) {
        out.push_back(0);
    }
    const std::uint64_t length = out.size() - start - 4;
    for (int i = 0; i < 4; ++i) {
        out[start + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
}

std::size_t Cie(Bytes& out, const std::string& augmentation, std::uint8_t encoding) {
    const std::size_t start = out.size();
    Le(out, 0, 4);
    Le(out, 0, 4);
    out.push_back(1);
    out.insert(out.end(), augmentation.begin(), augmentation.end());
    out.insert(out.end(), {0, 1, 0x7C, 8});
    if (augmentation == "zR") {
        out.insert(out.end(), {1, encoding});
    } else if (augmentation == "zPLR") {
        out.insert(out.end(), {7, 0x9B, 0x10, 0x20, 0x30, 0x40, 0x1B, encoding});
    }
    out.insert(out.end(), {0x0C, 0x04, 0x04, 0x88, 0x01});
    Close(out, start);
    return start;
}

void Fde(Bytes& out, std::size_t cie, std::uint64_t begin, std::uint32_t size, bool pcRelative) {
    const std::size_t start = out.size();
    Le(out, 0, 4);
    Le(out, out.size() - cie, 4);
    Le(out, pcRelative ? begin - (kSection + out.size()) : begin, 4);
    Le(out, size, 4);
    out.insert(out.end(), {0x41, 0x0E, 0x08, 0x85, 0x02, 0x42, 0x0D, 0x05});
    Close(out, start);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    Bytes gcc;
    const std::size_t plain = Cie(gcc, "zR", 0x1B);
    Fde(gcc, plain, 0x00401000, 0x1, true);
    Fde(gcc, plain, 0x00401010, 0x104, true);
    const std::size_t cxx = Cie(gcc, "zPLR", 0x1B);
    Fde(gcc, cxx, 0x00402000, 0x80, true);
    Fde(gcc, plain, 0x00403000, 0x40, true);
    Fde(gcc, plain, 0, 0x40, true);
    Bytes absolute;
    Fde(absolute, Cie(absolute, "", 0), 0x00405000, 0x20, false);
    Bytes terminated = gcc;
    Le(terminated, 0, 4);
    Fde(terminated, plain, 0x00406000, 0x10, true);
    Bytes cut(gcc.begin(), gcc.begin() + static_cast<std::ptrdiff_t>(gcc.size() - 7));
    bool ok = WriteSeed(folder + "gcc", gcc);
    ok = WriteSeed(folder + "absolute", absolute) && ok;
    ok = WriteSeed(folder + "terminated", terminated) && ok;
    ok = WriteSeed(folder + "cut", cut) && ok;
    return ok ? 0 : 1;
}
