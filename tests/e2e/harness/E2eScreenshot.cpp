// Screenshots of a window as PNG files (truecolour, zlib-compressed) for looking at the layout.
#include "E2eHarness.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <memory>

namespace sigilbox::e2e {

namespace {

// Copies a part of the screen into memory and writes a window's picture as a PNG file.
// CaptureScreen delivers the pixels as 0x00RRGGBB, top row first; SaveScreenshot unpacks them into
// rows of bytes, and EncodePng compresses those and wraps them in chunks. The picture is taken
// from the screen, not from the window, so whatever lies over the window is in it too. The
// deleters free the GDI handles and close the file even when a HarnessError is thrown halfway.
struct DcReleaser {
    void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct ObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Most significant byte first, as PNG wants its integers: 493 (0x1ED) is appended as 00 00 01 ED.
void AppendBigEndian(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The length counts the data alone, while the checksum covers type and data. An IHDR with its 13
// bytes of data thus takes 4 + 4 + 13 + 4 = 25 bytes.
void AppendChunk(std::vector<unsigned char>& out, const char (&type)[5], const std::vector<unsigned char>& data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // An index, not a pointer: the inserts below may reallocate the vector.
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    AppendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Rows of RGB pixels, top to bottom, each led by filter byte 0.
std::vector<unsigned char> EncodePng(int width, int height, const std::vector<unsigned char>& rows) {
    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, truecolour, deflate, no filter choice, no interlace
    AppendChunk(png, "IHDR", header);
    // The worst case first: compress2 reads packedSize as the room it has and overwrites it with
    // the bytes it used. The resize below then cuts the unused tail, which would otherwise end up
    // in the IDAT chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
        throw HarnessError("zlib could not compress the screenshot");
    packed.resize(packedSize);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
}

} // namespace

int ScreenDpi() {
    std::unique_ptr<std::remove_pointer_t<HDC>, DcReleaser> screen(GetDC(nullptr));
    return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

// Takes screen coordinates with right and bottom exclusive: {10, 20, 110, 70} gives 100 x 50
// pixels.
ScreenPixels CaptureScreen(const RECT& rc) {
    ScreenPixels shot;
    shot.width = rc.right - rc.left;
    shot.height = rc.bottom - rc.top;

    std::unique_ptr<std::remove_pointer_t<HDC>, DcReleaser> screen(GetDC(nullptr));
    std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter> memory(CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height; // top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so the whole bitmap can be copied below as one run of
    // width * height values.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    std::unique_ptr<std::remove_pointer_t<HBITMAP>, ObjectDeleter> bitmap(
        CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr)
        throw HarnessError("CreateDIBSection failed");
    HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
    const BOOL copied = BitBlt(memory.get(), 0, 0, shot.width, shot.height, screen.get(), rc.left, rc.top, SRCCOPY);
    // Done before the check that may throw: a bitmap still selected into a device context cannot
    // be deleted.
    SelectObject(memory.get(), previous);
    if (!copied)
        throw HarnessError("BitBlt from the screen failed");
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    // The memory behind bits belongs to the bitmap and goes with it, so the pixels are copied out.
    shot.pixels.assign(pixels, pixels + static_cast<std::size_t>(shot.width) * shot.height);
    for (std::uint32_t& p : shot.pixels)
        p &= 0xFFFFFF; // the screen's fourth byte means nothing
    return shot;
}

void SaveScreenshot(HWND window, const std::wstring& pngPath) {
    const ScreenPixels shot = CaptureScreen(WindowRectOnScreen(window));
    const int width = shot.width;
    const int height = shot.height;
    std::vector<unsigned char> rows;
    // One filter byte and three colour bytes per pixel in each row: 3 x 2 pixels need 2 * (1 + 9)
    // = 20 bytes.
    rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = shot.At(x, y);
            rows.insert(rows.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                     static_cast<unsigned char>(p)});
        }
    }
    const auto png = EncodePng(width, height, rows);
    std::unique_ptr<FILE, FileCloser> file(_wfopen(pngPath.c_str(), L"wb"));
    if (!file || std::fwrite(png.data(), 1, png.size(), file.get()) != png.size())
        throw HarnessError("cannot write " + WideToUtf8(pngPath));
}

} // namespace sigilbox::e2e
