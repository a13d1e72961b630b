// crash-symbols: writes the symbol data of a linked executable into its reserved CRASHREP/SYMBOLS resource and
// rewrites the PE checksum. The resource is linked as a fixed-size placeholder, so filling it in place moves no
// code and no other data: the addresses in the table stay those of the file they describe.
//   crash-symbols EXE NM OBJDUMP OWN_FOLDER...
// OWN_FOLDER: the folders of our own code relative to the source tree ("src/"), whose lines the table keeps.
// The data is deflated (zlib): demangled library names are long and repetitive.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "crash/resources/SymbolTable.h"
#include "util/PeChecksum.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<std::uint32_t> Read32(const Bytes& b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::optional<std::uint16_t> Read16(const Bytes& b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct Image {
    std::uint64_t imageBase = 0;
    std::uint32_t resourceRva = 0;
    std::size_t sectionTable = 0;
    std::uint16_t sectionCount = 0;
};

std::optional<Image> ReadHeaders(const Bytes& b) {
    const auto peOffset = Read32(b, 0x3C);
    if (!peOffset || Read32(b, *peOffset) != 0x00004550u) {
        return std::nullopt;
    }
    const std::size_t fileHeader = *peOffset + 4;
    const auto sections = Read16(b, fileHeader + 2);
    const auto optionalSize = Read16(b, fileHeader + 16);
    const std::size_t optional = fileHeader + 20;
    const auto magic = Read16(b, optional);
    if (!sections || !optionalSize || (magic != 0x10B && magic != 0x20B)) {
        return std::nullopt; // neither PE32 (x86) nor PE32+ (x64)
    }
    // PE32+ widens ImageBase to 64 bits (in place of BaseOfData and ImageBase) and the four stack and heap sizes,
    // which moves the data directories 16 bytes on.
    const bool pe32Plus = magic == 0x20B;
    const auto baseLow = Read32(b, optional + (pe32Plus ? 24 : 28));
    const auto baseHigh = pe32Plus ? Read32(b, optional + 28) : std::optional<std::uint32_t>(0);
    const auto resource = Read32(b, optional + (pe32Plus ? 112 : 96) + 2 * 8);
    if (!baseLow || !baseHigh || !resource) {
        return std::nullopt;
    }
    return Image{std::uint64_t{*baseHigh} << 32 | *baseLow, *resource, optional + *optionalSize, *sections};
}

std::optional<std::size_t> RvaToOffset(const Bytes& b, const Image& img, std::uint32_t rva) {
    for (std::uint16_t i = 0; i < img.sectionCount; ++i) {
        const std::size_t s = img.sectionTable + i * 40u;
        const auto vsize = Read32(b, s + 8);
        const auto va = Read32(b, s + 12);
        const auto rawSize = Read32(b, s + 16);
        const auto raw = Read32(b, s + 20);
        if (!vsize || !va || !rawSize || !raw) {
            return std::nullopt;
        }
        if (rva >= *va && rva - *va < std::max(*vsize, *rawSize) && rva - *va < *rawSize) {
            return *raw + (rva - *va);
        }
    }
    return std::nullopt;
}

// The entry of a resource directory whose name is `name`; its offset field (relative to the resource section).
std::optional<std::uint32_t> FindNamedEntry(const Bytes& b, std::size_t resBase, std::size_t dir,
                                            const std::u16string& name) {
    const auto named = Read16(b, dir + 12);
    if (!named) {
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < *named; ++i) {
        const auto nameField = Read32(b, dir + 16 + i * 8u);
        const auto target = Read32(b, dir + 16 + i * 8u + 4);
        if (!nameField || !target || (*nameField & 0x80000000u) == 0) {
            continue;
        }
        const std::size_t str = resBase + (*nameField & 0x7FFFFFFFu);
        const auto length = Read16(b, str);
        if (!length || *length != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            same = Read16(b, str + 2 + 2 * k) == name[k];
        }
        if (same) {
            return *target;
        }
    }
    return std::nullopt;
}

// File offset and size of the data of resource type/name (first language).
std::optional<std::pair<std::size_t, std::uint32_t>> FindResource(const Bytes& b, const Image& img) {
    const auto resBase = RvaToOffset(b, img, img.resourceRva);
    if (!resBase) {
        return std::nullopt;
    }
    const auto type = FindNamedEntry(b, *resBase, *resBase, u"CRASHREP");
    if (!type || (*type & 0x80000000u) == 0) {
        return std::nullopt;
    }
    const auto name = FindNamedEntry(b, *resBase, *resBase + (*type & 0x7FFFFFFFu), u"SYMBOLS");
    if (!name || (*name & 0x80000000u) == 0) {
        return std::nullopt;
    }
    const std::size_t langDir = *resBase + (*name & 0x7FFFFFFFu);
    const auto langEntry = Read32(b, langDir + 16 + 4);
    if (!langEntry || (*langEntry & 0x80000000u) != 0) {
        return std::nullopt;
    }
    const auto dataRva = Read32(b, *resBase + *langEntry);
    const auto dataSize = Read32(b, *resBase + *langEntry + 4);
    if (!dataRva || !dataSize) {
        return std::nullopt;
    }
    const auto offset = RvaToOffset(b, img, *dataRva);
    if (!offset || *offset + *dataSize > b.size()) {
        return std::nullopt;
    }
    return std::make_pair(*offset, *dataSize);
}

std::optional<std::string> RunCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, 65536> buffer;
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    return out;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: crash-symbols EXE NM OBJDUMP OWN_FOLDER...\n");
        return 2;
    }
    const std::string exe = argv[1];
    Bytes bytes;
    {
        std::ifstream in(exe, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto image = ReadHeaders(bytes);
    const auto resource = image ? FindResource(bytes, *image) : std::nullopt;
    if (!resource) {
        std::fprintf(stderr, "crash-symbols: %s has no CRASHREP/SYMBOLS resource\n", exe.c_str());
        return 1;
    }
    const auto [offset, size] = *resource;
    const std::string_view current(reinterpret_cast<const char*>(bytes.data() + offset), size);
    if (!current.starts_with(sigilbox::crash::kSymbolPlaceholderMagic) &&
        !current.starts_with(sigilbox::crash::kPackedSymbolsMagic)) {
        std::fprintf(stderr, "crash-symbols: the SYMBOLS resource of %s is not the reserved block\n", exe.c_str());
        return 1;
    }
    // nm breaks ties between symbols at one address by the locale's collation: LC_ALL=C keeps the table the same
    // on every build machine.
    const auto nm = RunCommand("LC_ALL=C " + Quote(argv[2]) + " -n -C --defined-only " + Quote(exe));
    const auto lines =
        RunCommand("LC_ALL=C " + Quote(argv[3]) + " --dwarf=decodedline -w " + Quote(exe) + " 2>/dev/null");
    if (!nm || !lines) {
        std::fprintf(stderr, "crash-symbols: nm or objdump failed on %s\n", exe.c_str());
        return 1;
    }
    const std::vector<std::string> ownFolders(argv + 4, argv + argc);
    const std::string text = sigilbox::crash::BuildSymbolData(*nm, *lines, image->imageBase, ownFolders);
    std::ofstream(exe + ".symbols.txt", std::ios::binary | std::ios::trunc) << text; // for a look by hand
    const std::string data = sigilbox::crash::PackSymbolData(text);
    if (data.size() >= size) {
        std::fprintf(stderr, "crash-symbols: %zu bytes of symbols do not fit the reserved %u bytes\n", data.size(),
                     static_cast<unsigned>(size));
        return 1;
    }
    std::memset(bytes.data() + offset, 0, size);
    std::memcpy(bytes.data() + offset, data.data(), data.size());
    if (!sigilbox::WritePeChecksum(bytes)) {
        std::fprintf(stderr, "crash-symbols: cannot write the checksum of %s\n", exe.c_str());
        return 1;
    }
    std::ofstream out(exe, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "crash-symbols: cannot write %s\n", exe.c_str());
        return 1;
    }
    std::printf("crash-symbols: %zu bytes of symbols packed into %zu of %u bytes\n", text.size(), data.size(),
                static_cast<unsigned>(size));
    return 0;
}
