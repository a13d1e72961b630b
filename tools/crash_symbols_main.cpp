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

#include "base/Bytes.h"
#include "crash/resources/SymbolTable.h"
#include "util/PeChecksum.h"
#include "util/PeReader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sigilbox::ReadLe16;
using sigilbox::ReadLe32;

struct Image {
    std::uint64_t imageBase = 0;
    std::uint32_t resourceRva = 0;
    sigilbox::pe::SectionTable sections;
};

std::optional<Image> ReadHeaders(const Bytes& b) {
    const auto file = sigilbox::pe::PeFile::Parse(b);
    // Only PE32 (x86) and PE32+ (x64) headers give an image base.
    const auto imageBase = file ? file->Nt().ImageBase() : std::nullopt;
    const auto resources = file ? file->Nt().Directory(sigilbox::pe::kResourceDirectory) : std::nullopt;
    const auto sections = file ? file->Sections() : std::nullopt;
    if (!imageBase || !resources || !sections) {
        return std::nullopt;
    }
    return Image{*imageBase, resources->rva, *sections};
}

std::optional<std::size_t> RvaToOffset(const Image& img, std::uint32_t rva) {
    const auto place = img.sections.MapRva(rva);
    if (!place) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(place->offset);
}

// The entry of a resource directory whose name is `name`; its offset field (relative to the resource section).
std::optional<std::uint32_t> FindNamedEntry(const Bytes& b, std::size_t resBase, std::size_t dir,
                                            const std::u16string& name) {
    const auto named = ReadLe16(b, dir + 12);
    if (!named) {
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < *named; ++i) {
        const auto nameField = ReadLe32(b, dir + 16 + i * 8u);
        const auto target = ReadLe32(b, dir + 16 + i * 8u + 4);
        if (!nameField || !target || (*nameField & 0x80000000u) == 0) {
            continue;
        }
        const std::size_t str = resBase + (*nameField & 0x7FFFFFFFu);
        const auto length = ReadLe16(b, str);
        if (!length || *length != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            same = ReadLe16(b, str + 2 + 2 * k) == name[k];
        }
        if (same) {
            return *target;
        }
    }
    return std::nullopt;
}

// File offset and size of the data of resource type/name (first language).
std::optional<std::pair<std::size_t, std::uint32_t>> FindResource(const Bytes& b, const Image& img) {
    const auto resBase = RvaToOffset(img, img.resourceRva);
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
    const auto langEntry = ReadLe32(b, langDir + 16 + 4);
    if (!langEntry || (*langEntry & 0x80000000u) != 0) {
        return std::nullopt;
    }
    const auto dataRva = ReadLe32(b, *resBase + *langEntry);
    const auto dataSize = ReadLe32(b, *resBase + *langEntry + 4);
    if (!dataRva || !dataSize) {
        return std::nullopt;
    }
    const auto offset = RvaToOffset(img, *dataRva);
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
