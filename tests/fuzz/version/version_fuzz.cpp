// Fuzzes the link-time reader and the version resource reader: once on the raw input, and, unless the input is an
// executable itself (it begins "MZ" or "PE"), once with the input read as field patches on a well-formed
// executable, so the deep paths through section table and resource directory are reached as often as the headers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "../../unit/version/PeBuilder.h"
#include "util/DosDateTime.h"
#include "util/ExeFile.h"
#include "util/PeImage.h"
#include "util/VersionResource.h"

namespace {

using sigilbox::test::Bytes;

void ReadBoth(std::span<const std::uint8_t> bytes) {
    sigilbox::MemoryExeFile linkFile(bytes);
    sigilbox::ReadExeLinkTimestamp(linkFile, sigilbox::DosDateTimeToIntervals);
    if (linkFile.ReadCount() > 4) {
        std::abort();
    }
    sigilbox::MemoryExeFile versionFile(bytes);
    sigilbox::ReadFileVersion(versionFile);
}

const Bytes& Template() {
    static const Bytes file = [] {
        sigilbox::test::PeLayout layout = sigilbox::test::ExeWithResources(
            sigilbox::kFixedLinkStamp, 0x3D1D8138, sigilbox::test::BuildVersionInfo(0x00010001, 0x15));
        return sigilbox::test::BuildPe(layout);
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    ReadBoth(input);
    sigilbox::ParseVersionInfoRoot(input);

    if (size >= 2 && ((data[0] == 'M' && data[1] == 'Z') || (data[0] == 'P' && data[1] == 'E'))) {
        return 0;
    }
    // Each 6 bytes: a 16-bit offset into the template and a 32-bit value written there.
    Bytes patched = Template();
    for (std::size_t at = 0; at + 6 <= size; at += 6) {
        const std::size_t offset = (data[at] | data[at + 1] << 8) % (patched.size() - 3);
        sigilbox::test::Put32(patched, offset,
                              static_cast<std::uint32_t>(data[at + 2] | data[at + 3] << 8 | data[at + 4] << 16 |
                                                         static_cast<std::uint32_t>(data[at + 5]) << 24));
    }
    if (size % 6 != 0) {
        patched.resize(patched.size() - (size % 6) * 64); // and sometimes a cut-off file
    }
    ReadBoth(patched);
    return 0;
}
