/*
 * Builds a complete PNG in memory from a palette image. EncodePalettePng validates first, because
 * the helpers after it rely on sizes being in range and indices being present. It then appends the
 * signature and the chunks in order, with the palette ahead of the image data as PNG requires. The
 * image data is compressed row by row through one zlib stream, and each finished block gets its
 * length and checksum from AppendChunk. Failures found here surface as PngEncodeError.
 */
#include "crash/send/screenshot/PalettePng.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace sigilbox::crash {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG caps width and height at 2^31 - 1; our own limit keeps width * height and the row buffer far from overflow.
constexpr std::uint32_t kMaxSide = 1u << 15;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypePalette = 3;
constexpr std::uint8_t kFilterNone = 0;

// PNG stores integers with the high byte first: 800 is written as 00 00 03 20.
void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void AppendChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // Type and data lie next to each other in `out` from here on, so one crc32 call covers both.
    // It has to run before the checksum itself is appended.
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the chunk type and data, not the length.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    AppendBigEndian(out, static_cast<std::uint32_t>(crc));
}

void Validate(const PaletteImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        throw PngEncodeError("PNG: image size out of range");
    }
    if (image.palette.empty() || image.palette.size() > 256) {
        throw PngEncodeError("PNG: palette must have 1 to 256 entries");
    }
    // With both sides at most 32768, the product is at most 2^30.
    if (image.indices.size() != static_cast<std::size_t>(image.width) * image.height) {
        throw PngEncodeError("PNG: pixel count does not match the size");
    }
    // The checks above guarantee at least one index, so max_element never returns the end iterator
    // here.
    const std::uint8_t highest = *std::max_element(image.indices.begin(), image.indices.end());
    if (highest >= image.palette.size()) {
        throw PngEncodeError("PNG: pixel index beyond the palette");
    }
}

std::vector<std::uint8_t> HeaderData(const PaletteImage& image) {
    std::vector<std::uint8_t> data;
    AppendBigEndian(data, image.width);
    AppendBigEndian(data, image.height);
    data.push_back(kBitDepth);
    data.push_back(kColourTypePalette);
    data.push_back(0); // compression: deflate
    data.push_back(0); // filter method: adaptive (per-row filter bytes)
    data.push_back(0); // no interlace
    return data;
}

std::vector<std::uint8_t> PaletteData(const PaletteImage& image) {
    std::vector<std::uint8_t> data;
    data.reserve(image.palette.size() * 3);
    for (const Rgb& c : image.palette) {
        data.push_back(c.r);
        data.push_back(c.g);
        data.push_back(c.b);
    }
    return data;
}

// Owns one zlib stream for its whole lifetime. Copying is disabled because two copies would share
// zlib's internal state and both would end it.
class Deflater {
public:
    Deflater() {
        if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) {
            throw PngEncodeError("PNG: deflateInit failed");
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() { deflateEnd(&stream_); }

    // Feeds one piece of input and appends whatever output is ready, which may be nothing, since
    // zlib holds data back until later calls. `last` must be true for the final piece only;
    // without it the stream is never finished.
    void Add(const std::uint8_t* data, std::size_t size, bool last, std::vector<std::uint8_t>& out) {
        // The cast only satisfies zlib's older non-const field; deflate does not write to its
        // input.
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        std::array<std::uint8_t, 64 * 1024> buffer;
        int result = Z_OK;
        // A full buffer may mean more output is waiting, so deflate runs again. On the last piece
        // the loop goes on until zlib reports the end of the stream.
        do {
            stream_.next_out = buffer.data();
            stream_.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream_, flush);
            // Z_BUF_ERROR is let through on purpose: it only says that an extra round had nothing
            // left to do.
            if (result == Z_STREAM_ERROR) {
                throw PngEncodeError("PNG: deflate failed");
            }
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream_.avail_out));
        } while (stream_.avail_out == 0 || (last && result != Z_STREAM_END));
    }

private:
    // Zeroing matters: deflateInit reads the allocator fields, and null there selects zlib's own
    // allocator.
    z_stream stream_{};
};

std::vector<std::uint8_t> ImageData(const PaletteImage& image) {
    std::vector<std::uint8_t> compressed;
    Deflater deflater;
    // One filter byte and then the pixels, so a row 3 pixels wide takes 4 bytes. The buffer is
    // reused for every row.
    std::vector<std::uint8_t> row(image.width + 1);
    row[0] = kFilterNone;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const auto first = image.indices.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
        std::copy(first, first + image.width, row.begin() + 1);
        deflater.Add(row.data(), row.size(), y + 1 == image.height, compressed);
    }
    return compressed;
}

} // namespace

std::vector<std::uint8_t> EncodePalettePng(const PaletteImage& image) {
    Validate(image);
    std::vector<std::uint8_t> png(kSignature.begin(), kSignature.end());
    AppendChunk(png, "IHDR", HeaderData(image));
    AppendChunk(png, "PLTE", PaletteData(image));
    AppendChunk(png, "IDAT", ImageData(image));
    AppendChunk(png, "IEND", {});
    return png;
}

} // namespace sigilbox::crash
