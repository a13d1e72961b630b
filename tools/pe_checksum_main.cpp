// pe-checksum: checks or rewrites the checksum field of a PE image on the build machine.
//   pe-checksum --verify FILE   exit 0 when the field is set and matches the file, 1 otherwise
//   pe-checksum --write FILE    store the correct checksum in the field
//   pe-checksum --stamp-from LINKED FILE
//                               copy the link stamp (TimeDateStamp) of LINKED into FILE, end it on an 8-byte
//                               boundary, then store the checksum: strip writes its own time into the stamp, and
//                               the Info page shows that stamp as the build date
//   pe-checksum --verify-stamp LINKED FILE
//                               exit 0 when FILE carries the link stamp of LINKED and a matching checksum
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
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

std::optional<std::uint32_t> LinkStampOf(const std::string& path) {
    std::vector<std::uint8_t> linked;
    const auto stamp = ReadFile(path, linked) ? sigilbox::ReadPeLinkStamp(linked) : std::nullopt;
    if (!stamp) {
        std::fprintf(stderr, "pe-checksum: cannot read the link stamp of %s\n", path.c_str());
    }
    return stamp;
}

// An Authenticode signature is appended on an 8-byte boundary, and a signer pads the file to one first. The released
// file ends on one already, so a signature is its only change: removing it gives back these bytes exactly.
constexpr std::size_t kSignatureAlignment = 8;

int CopyStamp(const std::string& linkedPath, const std::string& path, std::vector<std::uint8_t>& image) {
    const auto stamp = LinkStampOf(linkedPath);
    if (!stamp || !sigilbox::WritePeLinkStamp(image, *stamp)) {
        return 1;
    }
    image.resize((image.size() + kSignatureAlignment - 1) / kSignatureAlignment * kSignatureAlignment, 0);
    return Write(path, image);
}

int VerifyStamp(const std::string& linkedPath, const std::string& path, const std::vector<std::uint8_t>& image) {
    const auto expected = LinkStampOf(linkedPath);
    const auto stamp = sigilbox::ReadPeLinkStamp(image);
    if (!expected || stamp != expected) {
        std::fprintf(stderr, "pe-checksum: %s: link stamp 0x%08x, not the linker's 0x%08x\n", path.c_str(),
                     static_cast<unsigned>(stamp.value_or(0)), static_cast<unsigned>(expected.value_or(0)));
        return 1;
    }
    return Verify(path, image);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool oneFile = args.size() == 2 && (args[0] == "--verify" || args[0] == "--write");
    const bool twoFiles = args.size() == 3 && (args[0] == "--stamp-from" || args[0] == "--verify-stamp");
    if (!oneFile && !twoFiles) {
        std::fprintf(stderr, "usage: pe-checksum --verify|--write FILE | --stamp-from|--verify-stamp LINKED FILE\n");
        return 2;
    }
    const std::string path = args.back();
    std::vector<std::uint8_t> image;
    if (!ReadFile(path, image)) {
        std::fprintf(stderr, "pe-checksum: cannot read %s\n", path.c_str());
        return 1;
    }
    if (args[0] == "--stamp-from") {
        return CopyStamp(args[1], path, image);
    }
    if (args[0] == "--verify-stamp") {
        return VerifyStamp(args[1], path, image);
    }
    return args[0] == "--verify" ? Verify(path, image) : Write(path, image);
}
