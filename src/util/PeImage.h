// The link time of an executable: the TimeDateStamp of its PE file header or, when a linker left the fixed
// placeholder stamp there, the DOS time stamp of its resource directory.
#pragma once

#include <cstdint>
#include <optional>

#include "util/ExeFile.h"

namespace sigilbox {

// The stamp some linkers write instead of the link time (1992-06-19 22:22:17 UTC).
inline constexpr std::uint32_t kFixedLinkStamp = 0x2A425E19;

// Converts a DOS date and time into 100-nanosecond intervals since 1601, empty for fields out of range.
using DosDateTimeConversion = std::optional<std::uint64_t> (*)(std::uint16_t dosDate, std::uint16_t dosTime);

// Reads the link time of the opened file in seconds since 1970 (UTC for a header stamp, the wall-clock reading for
// a resource-directory stamp). 0 when the file holds no NT headers where the DOS header says, or they cannot be
// read; the fixed stamp itself when the way through the resource directory fails. At most four reads, the largest
// the section table; the file is never read whole.
std::uint32_t ReadExeLinkTimestamp(ExeFile& file, DosDateTimeConversion convert);

} // namespace sigilbox
