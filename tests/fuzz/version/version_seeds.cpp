// Writes the version fuzz target's seeds into the folder it is given: executables laid out as ours are (an x86
// PE32 and an x64 PE32+ image with code, data and a resource section last, a real link stamp, windres' zero
// directory stamp and the version 1.1.0.21), the built template the target patches (the fixed link stamp that sends
// the reader to the resource directory), and the header shapes the reader must also take: no DOS header, a longer
// optional header, no fixed version block, a file cut off in its headers. Two patch lists for the template too.
//   fuzz-seeds-version FOLDER
#include <cstdio>
#include <string>

#include "../../unit/version/PeBuilder.h"
#include "util/PeImage.h"
#include "../SeedFile.h"

namespace {

using namespace sigilbox::test;

constexpr std::uint32_t kOurVersionMs = 0x00010001; // 1.1
constexpr std::uint32_t kOurVersionLs = 0x00000015; // 0.21
constexpr std::uint32_t kLinkStamp = 0x693FE1A0;    // a real link time (December 2025)

// Code, data, read-only data, then the resources, as GNU ld lays out our exe.
Bytes OurExe(bool pe32Plus) {
    PeLayout layout;
    layout.pe32Plus = pe32Plus;
    layout.timeDateStamp = kLinkStamp;
    layout.sections.push_back({0x1000, Bytes(0x300, 0xC3)});
    layout.sections.push_back({0x2000, Bytes(0x40, 0)});
    layout.sections.push_back({0x3000, Bytes(0x80, 0x20)});
    Bytes rsrc = BuildResourceSection(0x4000, 0, BuildVersionInfo(kOurVersionMs, kOurVersionLs));
    layout.resourceRva = 0x4000;
    layout.resourceSize = static_cast<std::uint32_t>(rsrc.size());
    layout.sections.push_back({0x4000, std::move(rsrc)});
    return BuildPe(layout);
}

Bytes Template(std::uint16_t extraOptionalHeader = 0, std::uint32_t lfanew = 0x80, bool fixedInfo = true) {
    PeLayout layout = ExeWithResources(sigilbox::kFixedLinkStamp, 0x3D1D8138,
                                       BuildVersionInfo(kOurVersionMs, kOurVersionLs, fixedInfo));
    layout.extraOptionalHeader = extraOptionalHeader;
    layout.lfanew = lfanew;
    return BuildPe(layout);
}

// The target's patch form: a 16-bit offset into the template and the 32-bit value written there, 6 bytes each.
Bytes Patch(std::uint16_t offset, std::uint32_t value) {
    Bytes patch;
    Put16(patch, 0, offset);
    Put32(patch, 2, value);
    return patch;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds-version FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const Bytes ours = OurExe(false);
    bool ok = WriteSeed(folder + "sigilbox-x86.exe", ours);
    ok = WriteSeed(folder + "sigilbox-x64.exe", OurExe(true)) && ok;
    ok = WriteSeed(folder + "template.exe", Template()) && ok;
    ok = WriteSeed(folder + "no-dos-header.exe", Template(0, 0)) && ok;
    ok = WriteSeed(folder + "longer-optional-header.exe", Template(32)) && ok;
    ok = WriteSeed(folder + "no-fixed-info.exe", Template(0, 0x80, false)) && ok;
    ok = WriteSeed(folder + "cut-in-headers.exe", Bytes(ours.begin(), ours.begin() + 0x80 + 200)) && ok;
    ok = WriteSeed(folder + "patch-link-stamp", Patch(0x80 + 8, kLinkStamp)) && ok;
    ok = WriteSeed(folder + "patch-directory-stamp", Patch(0x200 + 4, 0xFFFFFFFF)) && ok;
    return ok ? 0 : 1;
}
