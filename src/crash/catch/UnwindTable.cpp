#include "crash/catch/UnwindTable.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace sigilbox::crash {

namespace {

// DW_EH_PE_* pointer encodings: the format in the low four bits, how it applies in the next three.
constexpr std::uint8_t kOmit = 0xFF;
constexpr std::uint8_t kFormatMask = 0x0F;
constexpr std::uint8_t kApplicationMask = 0x70;
constexpr std::uint8_t kPcRelative = 0x10;

// A cursor over the section that fails, instead of reading past it, once a read does not fit.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::size_t At() const { return at_; }
    bool Ok() const { return ok_; }

    std::uint64_t Unsigned(std::size_t size) {
        if (!Fits(size)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
        }
        at_ += size;
        return value;
    }

    std::int64_t Signed(std::size_t size) {
        const std::uint64_t value = Unsigned(size);
        const unsigned bits = static_cast<unsigned>(8 * size);
        return bits < 64 && (value >> (bits - 1)) != 0 ? static_cast<std::int64_t>(value | (~std::uint64_t{0} << bits))
                                                       : static_cast<std::int64_t>(value);
    }

    std::uint64_t Uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0; Fits(1); shift += 7) {
            const std::uint8_t byte = bytes_[at_++];
            if (shift < 64) {
                value |= std::uint64_t{byte & 0x7Fu} << shift;
            }
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        return 0;
    }

    std::int64_t Sleb() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        for (; Fits(1); shift += 7) {
            const std::uint8_t byte = bytes_[at_++];
            if (shift < 64) {
                value |= std::uint64_t{byte & 0x7Fu} << shift;
            }
            if ((byte & 0x80) == 0) {
                if (shift + 7 < 64 && (byte & 0x40) != 0) {
                    value |= ~std::uint64_t{0} << (shift + 7);
                }
                return static_cast<std::int64_t>(value);
            }
        }
        return 0;
    }

    // The NUL-terminated text at the cursor; the cursor moves past its NUL.
    std::span<const std::uint8_t> Text() {
        const std::size_t start = at_;
        while (Fits(1) && bytes_[at_] != 0) {
            ++at_;
        }
        Unsigned(1);
        return bytes_.subspan(start, ok_ ? at_ - 1 - start : 0);
    }

    void Skip(std::size_t size) {
        if (Fits(size)) {
            at_ += size;
        }
    }

private:
    bool Fits(std::size_t size) {
        ok_ = ok_ && size <= bytes_.size() - at_;
        return ok_;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    bool ok_ = true;
};

// The size of a fixed-size format; 0 for the LEB128 formats and unknown ones.
std::size_t FormatSize(std::uint8_t encoding, unsigned pointerBytes) {
    switch (encoding & kFormatMask) {
    case 0x0:
        return pointerBytes; // absptr
    case 0x2:
    case 0xA:
        return 2; // udata2, sdata2
    case 0x3:
    case 0xB:
        return 4; // udata4, sdata4
    case 0x4:
    case 0xC:
        return 8; // udata8, sdata8
    default:
        return 0;
    }
}

// A value of `encoding` at the cursor, mapped at `fieldAddress`. Only the forms the unwinder uses for code
// addresses in an image: absolute or relative to the field; anything else is not decided here.
std::optional<std::uint64_t> ReadEncoded(Cursor& in, std::uint8_t encoding, std::uint64_t fieldAddress,
                                         unsigned pointerBytes) {
    std::uint64_t value = 0;
    switch (encoding & kFormatMask) {
    case 0x1:
        value = in.Uleb();
        break;
    case 0x9:
        value = static_cast<std::uint64_t>(in.Sleb());
        break;
    case 0xA:
    case 0xB:
    case 0xC:
        value = static_cast<std::uint64_t>(in.Signed(FormatSize(encoding, pointerBytes)));
        break;
    default:
        if (FormatSize(encoding, pointerBytes) == 0) {
            return std::nullopt;
        }
        value = in.Unsigned(FormatSize(encoding, pointerBytes));
    }
    switch (encoding & kApplicationMask) {
    case 0:
        break;
    case kPcRelative:
        value += fieldAddress;
        break;
    default:
        return std::nullopt;
    }
    if (!in.Ok()) {
        return std::nullopt;
    }
    return pointerBytes < 8 ? value & ((std::uint64_t{1} << (8 * pointerBytes)) - 1) : value;
}

struct Record {
    std::size_t start = 0; // the length field
    std::size_t body = 0;  // the CIE id or CIE pointer field
    std::size_t end = 0;
};

// The record at `at`; nothing at the terminator, past the section's end or when its length does not fit.
std::optional<Record> RecordAt(std::span<const std::uint8_t> section, std::size_t at) {
    Cursor in(section, at);
    std::uint64_t length = in.Unsigned(4);
    if (length == 0xFFFFFFFF) {
        length = in.Unsigned(8);
    }
    if (!in.Ok() || length == 0 || length < 4 || length > section.size() - in.At()) {
        return std::nullopt;
    }
    return Record{at, in.At(), in.At() + static_cast<std::size_t>(length)};
}

// The encoding of the code addresses in the FDEs of the CIE at `at` ('R' of a "z" augmentation; absptr without).
std::optional<std::uint8_t> FdeEncodingOfCie(std::span<const std::uint8_t> section, std::size_t at,
                                             unsigned pointerBytes) {
    const std::optional<Record> cie = RecordAt(section, at);
    if (!cie) {
        return std::nullopt;
    }
    Cursor in(section.first(cie->end), cie->body);
    if (in.Unsigned(4) != 0) {
        return std::nullopt; // not a CIE
    }
    const std::uint8_t version = static_cast<std::uint8_t>(in.Unsigned(1));
    const std::span<const std::uint8_t> augmentation = in.Text();
    std::size_t next = 0;
    if (augmentation.size() >= 2 && augmentation[0] == 'e' && augmentation[1] == 'h') {
        in.Skip(pointerBytes);
        next = 2;
    }
    in.Uleb(); // code alignment
    in.Sleb(); // data alignment
    if (version == 1) {
        in.Unsigned(1);
    } else {
        in.Uleb();
    }
    if (next >= augmentation.size() || augmentation[next] != 'z') {
        return in.Ok() ? std::optional<std::uint8_t>(0) : std::nullopt;
    }
    in.Uleb(); // the augmentation data's length
    for (std::size_t i = next + 1; i < augmentation.size() && in.Ok(); ++i) {
        switch (augmentation[i]) {
        case 'R':
            return static_cast<std::uint8_t>(in.Unsigned(1));
        case 'L':
            in.Unsigned(1);
            break;
        case 'P': {
            const auto encoding = static_cast<std::uint8_t>(in.Unsigned(1));
            if (!ReadEncoded(in, encoding & ~0x80u, 0, pointerBytes)) {
                return std::nullopt;
            }
            break;
        }
        case 'S':
        case 'B':
            break;
        default:
            return std::nullopt; // an augmentation of unknown size
        }
    }
    return in.Ok() ? std::optional<std::uint8_t>(0) : std::nullopt;
}

// An FDE's code range; nothing when its CIE is unknown, its fields do not read, or the linker removed its function
// (a begin of 0, in the bits its encoding holds).
std::optional<UnwindEntry> EntryOf(std::span<const std::uint8_t> section, const Record& fde, std::uint8_t encoding,
                                   std::uint64_t sectionAddress, unsigned pointerBytes) {
    if (encoding == kOmit) {
        return std::nullopt;
    }
    Cursor in(section.first(fde.end), fde.body + 4);
    const std::optional<std::uint64_t> begin = ReadEncoded(in, encoding, sectionAddress + in.At(), pointerBytes);
    const std::optional<std::uint64_t> range = ReadEncoded(in, encoding & kFormatMask, 0, pointerBytes);
    const std::size_t size = FormatSize(encoding, pointerBytes);
    const std::uint64_t mask = size == 0 || size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    if (!begin || !range || (*begin & mask) == 0) {
        return std::nullopt;
    }
    return UnwindEntry{fde.start, *begin, *range};
}

// Calls `visit` with each FDE's entry from offset `from` on, in the table's order, until it returns true; false when
// none did.
template <typename Visit>
bool VisitEntries(std::span<const std::uint8_t> section, std::uint64_t sectionAddress, std::size_t from,
                  unsigned pointerBytes, const Visit& visit) {
    std::size_t cachedCie = SIZE_MAX;
    std::uint8_t cachedEncoding = kOmit;
    for (std::size_t at = from; at < section.size();) {
        const std::optional<Record> record = RecordAt(section, at);
        if (!record) {
            return false;
        }
        Cursor in(section.first(record->end), record->body);
        const auto cieDistance = static_cast<std::size_t>(in.Unsigned(4));
        if (cieDistance != 0) {
            if (cieDistance > record->body) {
                return false;
            }
            const std::size_t cie = record->body - cieDistance;
            if (cie != cachedCie) {
                const std::optional<std::uint8_t> encoding = FdeEncodingOfCie(section, cie, pointerBytes);
                cachedCie = cie;
                cachedEncoding = encoding ? *encoding : kOmit;
            }
            const std::optional<UnwindEntry> entry =
                EntryOf(section, *record, cachedEncoding, sectionAddress, pointerBytes);
            if (entry && visit(*entry)) {
                return true;
            }
        }
        at = record->end;
    }
    return false;
}

} // namespace

bool UnwindTableCovers(std::span<const std::uint8_t> section, std::uint64_t sectionAddress, std::size_t from,
                       std::uint64_t pc, unsigned pointerBytes) noexcept {
    return VisitEntries(section, sectionAddress, from, pointerBytes,
                        [pc](const UnwindEntry& entry) { return pc >= entry.begin && pc - entry.begin < entry.size; });
}

std::optional<UnwindEntry> FirstUnwindEntry(std::span<const std::uint8_t> section, std::uint64_t sectionAddress,
                                            unsigned pointerBytes,
                                            const std::function<bool(const UnwindEntry&)>& accepts) {
    std::optional<UnwindEntry> found;
    VisitEntries(section, sectionAddress, 0, pointerBytes, [&](const UnwindEntry& entry) {
        if (accepts(entry)) {
            found = entry;
        }
        return found.has_value();
    });
    return found;
}

} // namespace sigilbox::crash
