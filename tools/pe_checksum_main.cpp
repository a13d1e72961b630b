// pe-checksum: checks or rewrites the checksum field of a PE image on the build machine.
//   pe-checksum --verify FILE   exit 0 when the field is set and matches the file, 1 otherwise
//   pe-checksum --write FILE    store the correct checksum in the field
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/PeChecksum.h"

namespace {

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

int Verify(const std::string& path, const std::vector<std::uint8_t>& image) {
    const auto stored = sigilbox::ReadPeChecksumField(image);
    const auto computed = sigilbox::ComputePeChecksum(image);
    if (!stored || !computed) {
        std::fprintf(stderr, "pe-checksum: %s is not a PE image\n", path.c_str());
        return 1;
    }
    if (*stored == 0 || *stored != *computed) {
        std::fprintf(stderr, "pe-checksum: %s: checksum field 0x%08x, file sums to 0x%08x\n", path.c_str(),
                     static_cast<unsigned>(*stored), static_cast<unsigned>(*computed));
        return 1;
    }
    std::printf("pe-checksum: %s: checksum 0x%08x verified\n", path.c_str(), static_cast<unsigned>(*stored));
    return 0;
}

int Write(const std::string& path, std::vector<std::uint8_t>& image) {
    const auto written = sigilbox::WritePeChecksum(image);
    if (!written) {
        std::fprintf(stderr, "pe-checksum: %s is not a PE image\n", path.c_str());
        return 1;
    }
    if (!WriteFile(path, image)) {
        std::fprintf(stderr, "pe-checksum: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("pe-checksum: %s: checksum 0x%08x written\n", path.c_str(), static_cast<unsigned>(*written));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "--verify" && std::string(argv[1]) != "--write")) {
        std::fprintf(stderr, "usage: pe-checksum --verify|--write FILE\n");
        return 2;
    }
    const std::string path = argv[2];
    std::vector<std::uint8_t> image;
    if (!ReadFile(path, image)) {
        std::fprintf(stderr, "pe-checksum: cannot read %s\n", path.c_str());
        return 1;
    }
    return std::string(argv[1]) == "--verify" ? Verify(path, image) : Write(path, image);
}
