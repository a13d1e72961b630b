/*
 * Keeps one process-wide pair of cursors, an arrow and a pointing hand, which callers ask for by
 * kind. The hand starts as a monochrome cursor built from the character picture below, so it needs
 * no system resource. FixHandCursor replaces it through SetCursor when the Windows version
 * qualifies and LoadCursorW delivers IDC_HAND; otherwise the built picture stays in use.
 */
#include "toolkit/Screen.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace sigilbox {

namespace {

// The toolkit's own hand-pointer picture, for systems without IDC_HAND: 'X' black, '.' white, ' ' transparent.
constexpr std::array<std::string_view, 20> kHandPicture = {
    "      XX         ", //
    "     X..X        ", //
    "     X..X        ", //
    "     X..X        ", //
    "     X..X        ", //
    "     X..XXX      ", //
    "     X..X..XXX   ", //
    "     X..X..X..XX ", //
    " XXX X..X..X..X.X", //
    " X..XX........X.X", //
    "  X..X..........X", //
    "   X............X", //
    "   X............X", //
    "    X...........X", //
    "    X..........X ", //
    "     X.........X ", //
    "     X........X  ", //
    "      X.......X  ", //
    "      X.......X  ", //
    "      XXXXXXXXX  ", //
};
constexpr int kCursorSize = 32;
constexpr int kHotSpotX = 6;
constexpr int kHotSpotY = 1;

// Two one-bit planes give each pixel: AND 1 with XOR 0 leaves the screen showing, AND 0 with XOR 0
// is black, AND 0 with XOR 1 is white. The AND plane starts as all ones, so everything outside the
// 17 by 20 picture stays transparent.
HCURSOR CreateToolkitHandCursor() {
    constexpr int kBytesPerRow = kCursorSize / 8;
    std::array<std::uint8_t, kBytesPerRow * kCursorSize> andPlane{};
    std::array<std::uint8_t, kBytesPerRow * kCursorSize> xorPlane{};
    andPlane.fill(0xFF);
    for (std::size_t y = 0; y < kHandPicture.size(); ++y) {
        for (std::size_t x = 0; x < kHandPicture[y].size(); ++x) {
            const char pixel = kHandPicture[y][x];
            if (pixel == ' ') {
                continue;
            }
            const std::size_t byte = y * kBytesPerRow + x / 8;
            // The leftmost pixel is the highest bit: x = 10 in row 2 is byte 2 * 4 + 1 = 9, bit
            // 0x80 >> 2 = 0x20.
            const auto bit = static_cast<std::uint8_t>(0x80U >> (x % 8));
            andPlane[byte] = static_cast<std::uint8_t>(andPlane[byte] & ~bit);
            if (pixel == '.') {
                xorPlane[byte] = static_cast<std::uint8_t>(xorPlane[byte] | bit);
            }
        }
    }
    return CreateCursor(GetModuleHandleW(nullptr), kHotSpotX, kHotSpotY, kCursorSize, kCursorSize, andPlane.data(),
                        xorPlane.data());
}

} // namespace

// handPoint_ takes its handle from ownHandPoint_, which must therefore be declared first: members
// initialise in declaration order.
TScreen::TScreen()
    : ownHandPoint_(CreateToolkitHandCursor()), arrow_(LoadCursorW(nullptr, IDC_ARROW)),
      handPoint_(ownHandPoint_.get()) {}

HCURSOR TScreen::Cursor(CursorKind kind) const {
    switch (kind) {
    case CursorKind::HandPoint:
        // A null hand, as after a failed CreateCursor, falls back to the arrow.
        return handPoint_ != nullptr ? handPoint_ : arrow_;
    case CursorKind::Arrow:
        break;
    }
    return arrow_;
}

void TScreen::SetCursor(CursorKind kind, HCURSOR cursor) {
    switch (kind) {
    case CursorKind::HandPoint:
        handPoint_ = cursor;
        break;
    case CursorKind::Arrow:
        arrow_ = cursor;
        break;
    }
}

TScreen& Screen() {
    static TScreen screen;
    return screen;
}

void FixHandCursor(const WindowsVersionData& version, TScreen& screen) {
    // IDC_HAND exists from Windows 2000 on; earlier systems keep the toolkit's own hand picture.
    if (!IsWin2000OrLater(version)) {
        return;
    }
    if (const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND); hand != nullptr) {
        screen.SetCursor(CursorKind::HandPoint, hand);
    }
}

void FixScreenHandCursor(const WindowsVersionData& version) {
    FixHandCursor(version, Screen());
}

} // namespace sigilbox
