// Whether the code bytes before a value on the stack end in a call instruction, the test that tells a return
// address from data that merely looks like an address in loaded code. x86 and x64 encodings (a REX prefix before FF
// changes nothing of the length from FF on).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sigilbox::crash {

// The seven bytes before a possible return address: room for the longest call, FF /2 with SIB and disp32.
using BytesBeforeReturn = std::array<std::uint8_t, 7>;

// The length of a call through FF /2 from its ModRM byte (and the SIB byte after it); 0 for any other FF opcode.
std::size_t IndirectCallLength(std::uint8_t modrm, std::uint8_t sib);

// An FF /2 call whose encoded form ends exactly at the end of `before`.
bool IndirectCallEndsHere(const BytesBeforeReturn& before);

// The displacement of an E8 rel32 call ending at the end of `before` (its target is the return address plus it);
// nothing when the bytes are no such call. Whether the target is code is for the caller to check.
std::optional<std::int32_t> DirectCallDisplacement(const BytesBeforeReturn& before);

// Whether the bytes before `returnAddress` end in a call: an E8 call whose target `isCode` accepts, or any FF /2.
template <typename IsCode>
bool CallEndsBefore(const BytesBeforeReturn& before, std::uintptr_t returnAddress, IsCode isCode) {
    const std::optional<std::int32_t> relative = DirectCallDisplacement(before);
    return (relative && isCode(returnAddress + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(*relative)))) ||
           IndirectCallEndsHere(before);
}

} // namespace sigilbox::crash
