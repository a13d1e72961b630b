// The short report: what is still written when the full report cannot be made (the heaps are broken, or the
// crash reporter's own thread faulted). Plain facts in, text of one framed report out (as the report file frames
// every report, so a later full report merges with it by key), formatted into a fixed buffer without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crash/reserve/FixedText.h"

namespace sigilbox::crash {

// An address named as well as could be done without allocating: the module holding it and, where the symbol
// table knows it, the function.
struct ShortPlace {
    std::uint64_t address = 0;
    std::u16string_view module; // file name only; empty when no module holds the address
    std::uint64_t moduleOffset = 0;
    std::string_view function; // empty when unknown
    std::uint64_t functionOffset = 0;
};

struct ShortFacts {
    std::string_view why; // one line: why only the short report was written
    std::uint32_t code = 0;
    ShortPlace place;
    std::uint32_t threadId = 0;
    std::string_view threadRole; // "main thread", "the crash reporter's dialog thread", ...
    int pointerDigits = 16;      // 8 on x86
    std::span<const ShortPlace> returnAddresses;
};

// The whole framed report, lines ended with CR LF.
void FormatShortReport(const ShortFacts& facts, FixedText& out) noexcept;

} // namespace sigilbox::crash
