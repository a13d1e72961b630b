/*
 * Recognises a call from the bytes before a possible return address: an indirect call may start at
 * several places and must fill the rest exactly, a direct one can start only at the third byte.
 */
#include "crash/report/CallInstruction.h"

namespace sigilbox::crash {

std::size_t IndirectCallLength(std::uint8_t modrm, std::uint8_t sib) {
    const unsigned mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
    if (reg != 2) {
        return 0;
    }
    if (mod == 3) {
        return 2;
    }
    if (mod == 0 && rm == 5) {
        return 6; // disp32; RIP-relative on x64
    }
    const bool hasSib = rm == 4;
    const bool disp32 = mod == 2 || (hasSib && mod == 0 && (sib & 7) == 5); // SIB without a base: disp32
    // FF 94 24 with a disp32 has mod 2 and rm 4: 2 + 1 + 4 = 7 bytes.
    return 2 + (hasSib ? 1 : 0) + (mod == 1 ? 1 : disp32 ? 4 : 0);
}

bool IndirectCallEndsHere(const BytesBeforeReturn& before) {
    for (std::size_t at = 0; at + 2 <= before.size(); ++at) {
        const std::uint8_t sib = at + 2 < before.size() ? before[at + 2] : 0;
        if (before[at] == 0xFF && IndirectCallLength(before[at + 1], sib) == before.size() - at) {
            return true;
        }
    }
    return false;
}

std::optional<std::int32_t> DirectCallDisplacement(const BytesBeforeReturn& before) {
    if (before[2] != 0xE8) {
        return std::nullopt;
    }
    // Little-endian; the top byte is shifted unsigned to stay clear of int's sign bit.
    const std::uint32_t value = before[3] | before[4] << 8 | before[5] << 16 | std::uint32_t{before[6]} << 24;
    return static_cast<std::int32_t>(value);
}

} // namespace sigilbox::crash
