// The version number from an executable's version resource: the walk through the resource directory and the parse
// of the VS_VERSIONINFO root block, valid and malformed side by side.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "VersionCases.h"
#include "util/ExeFile.h"
#include "util/VersionResource.h"

namespace sigilbox {
namespace {

using test::BuildVersionInfo;
using test::Bytes;
using test::FileCase;
using test::kFileCases;
using test::kVersion;
using test::kVersionLs;
using test::kVersionMs;
using test::Put16;
using test::Put32;

struct RootCase {
    const char* name;
    std::function<Bytes()> build;
    FileVersion expected;
};

const RootCase kRootCases[] = {
    {"valid", [] { return BuildVersionInfo(kVersionMs, kVersionLs); }, kVersion},
    {"high halves", [] { return BuildVersionInfo(0xFFFF0002, 0x00030004); }, FileVersion{65535, 2, 3, 4}},
    {"no root block", [] { return BuildVersionInfo(kVersionMs, kVersionLs, false); }, FileVersion{}},
    {"empty", [] { return Bytes{}; }, FileVersion{}},
    {"cut inside the header",
     [] {
         return Bytes{92, 0, 52};
     },
     FileVersion{}},
    {"cut inside the fixed block",
     [] {
         Bytes block = BuildVersionInfo(kVersionMs, kVersionLs);
         // The fixed block occupies bytes 40 to 92. Both version words end at byte 56 and survive
         // the cut, but an incomplete block must not be used in part.
         block.resize(80);
         return block;
     },
     FileVersion{}},
    {"wLength shorter than the fixed block",
     [] {
         Bytes block = BuildVersionInfo(kVersionMs, kVersionLs);
         // All the data is there, but the declared length ends inside the fixed block, and the
         // declared length counts.
         Put16(block, 0, 60);
         return block;
     },
     FileVersion{}},
    {"wLength longer than the data",
     [] {
         Bytes block = BuildVersionInfo(kVersionMs, kVersionLs);
         // An overlong length is tolerated as long as the fixed block lies within the real data.
         Put16(block, 0, 0xFFFF);
         return block;
     },
     kVersion},
    {"wValueLength shorter than VS_FIXEDFILEINFO",
     [] {
         Bytes block = BuildVersionInfo(kVersionMs, kVersionLs);
         // One byte less than the 52 bytes of VS_FIXEDFILEINFO.
         Put16(block, 2, 51);
         return block;
     },
     FileVersion{}},
    {"key without terminator",
     [] {
         // No zero character follows the key, so the search for its end has to stop at the end of
         // the block.
         Bytes block(64, 'A');
         Put16(block, 0, 64);
         Put16(block, 2, 52);
         return block;
     },
     FileVersion{}},
};

TEST(VersionResource, RootBlockTable) {
    for (const RootCase& c : kRootCases) {
        SCOPED_TRACE(c.name);
        const Bytes block = c.build();
        EXPECT_EQ(ParseVersionInfoRoot(block), c.expected);
    }
}

TEST(VersionResource, FileTable) {
    for (const FileCase& c : kFileCases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.build();
        MemoryExeFile file(bytes);
        EXPECT_EQ(ReadFileVersion(file), c.expected);
    }
}

TEST(VersionResource, FormatsFourDecimalNumbers) {
    EXPECT_EQ(FormatFileVersion(kVersion), u"1.1.0.21");
    EXPECT_EQ(FormatFileVersion(FileVersion{}), u"0.0.0.0");
    EXPECT_EQ(FormatFileVersion(FileVersionFromFixedInfo(0xFFFF000A, 0x01000000)), u"65535.10.256.0");
}

} // namespace
} // namespace sigilbox
