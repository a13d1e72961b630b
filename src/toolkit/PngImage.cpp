#include "toolkit/PngImage.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace sigilbox {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFU;

enum ColorType : std::uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

[[noreturn]] void Fail(const std::string& what) {
    throw EPngError("PNG: " + what);
}

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colorType = 0;
};

unsigned ChannelCount(std::uint8_t colorType) {
    switch (colorType) {
    case kGrey:
    case kPalette:
        return 1;
    case kGreyAlpha:
        return 2;
    case kRgb:
        return 3;
    case kRgba:
        return 4;
    default:
        return 0;
    }
}

bool ValidDepth(std::uint8_t colorType, std::uint8_t depth) {
    switch (colorType) {
    case kGrey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

Header ParseHeader(std::span<const std::uint8_t> data) {
    if (data.size() != 13) {
        Fail("IHDR has the wrong length");
    }
    Header header;
    header.width = ReadBigEndian32(data.data());
    header.height = ReadBigEndian32(data.data() + 4);
    header.bitDepth = data[8];
    header.colorType = data[9];
    if (header.width == 0 || header.height == 0 || header.width > kMaxPngDimension ||
        header.height > kMaxPngDimension || std::uint64_t{header.width} * header.height > kMaxPngPixels) {
        Fail("unsupported image size");
    }
    if (ChannelCount(header.colorType) == 0 || !ValidDepth(header.colorType, header.bitDepth)) {
        Fail("invalid colour type or bit depth");
    }
    if (data[10] != 0 || data[11] != 0) {
        Fail("unknown compression or filter method");
    }
    if (data[12] == 1) {
        Fail("interlaced images are not supported");
    }
    if (data[12] != 0) {
        Fail("unknown interlace method");
    }
    return header;
}

// Inflates the concatenated IDAT data into a buffer of exactly the expected size.
class Inflater {
public:
    explicit Inflater(std::size_t expected) : output_(expected) {
        stream_.next_out = output_.data();
        stream_.avail_out = static_cast<uInt>(output_.size());
        if (inflateInit(&stream_) != Z_OK) {
            Fail("zlib cannot start");
        }
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void Feed(std::span<const std::uint8_t> data) {
        if (finished_) {
            if (!data.empty()) {
                Fail("data after the end of the image stream");
            }
            return;
        }
        stream_.next_in = const_cast<Bytef*>(data.data()); // zlib's API is not const-correct; it does not write.
        stream_.avail_in = static_cast<uInt>(data.size());
        while (stream_.avail_in > 0) {
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                finished_ = true;
                if (stream_.avail_in > 0) {
                    Fail("data after the end of the image stream");
                }
                return;
            }
            if (status == Z_BUF_ERROR && stream_.avail_out == 0) {
                Fail("more image data than the header announces");
            }
            if (status != Z_OK) {
                Fail("corrupt image data");
            }
        }
    }

    std::vector<std::uint8_t> Finish() {
        if (!finished_ || stream_.avail_out != 0) {
            Fail("image data ends early");
        }
        return std::move(output_);
    }

private:
    z_stream stream_{};
    std::vector<std::uint8_t> output_;
    bool finished_ = false;
};

std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Reverses the per-row filters in place; returns the filtered rows without their filter bytes.
std::vector<std::uint8_t> Unfilter(const std::vector<std::uint8_t>& raw, std::size_t rowBytes, std::uint32_t height,
                                   std::size_t bytesPerPixel) {
    std::vector<std::uint8_t> rows(rowBytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t filter = raw[y * (rowBytes + 1)];
        const std::uint8_t* in = raw.data() + y * (rowBytes + 1) + 1;
        std::uint8_t* out = rows.data() + y * rowBytes;
        const std::uint8_t* above = y > 0 ? out - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= bytesPerPixel ? out[i - bytesPerPixel] : 0;
            const int up = above != nullptr ? above[i] : 0;
            const int upLeft = (above != nullptr && i >= bytesPerPixel) ? above[i - bytesPerPixel] : 0;
            int predictor = 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                predictor = left;
                break;
            case 2:
                predictor = up;
                break;
            case 3:
                predictor = (left + up) / 2;
                break;
            case 4:
                predictor = Paeth(left, up, upLeft);
                break;
            default:
                Fail("unknown row filter");
            }
            out[i] = static_cast<std::uint8_t>(in[i] + predictor);
        }
    }
    return rows;
}

struct Palette {
    std::array<std::array<std::uint8_t, 4>, 256> entries{}; // R, G, B, A
    unsigned count = 0;
};

struct Transparency {
    bool present = false;
    std::uint16_t grey = 0;
    std::array<std::uint16_t, 3> rgb{};
};

// One sample of `depth` bits at sample index `index` of a row.
unsigned Sample(const std::uint8_t* row, std::size_t index, unsigned depth) {
    switch (depth) {
    case 16:
        return ReadBigEndian16(row + index * 2);
    case 8:
        return row[index];
    default: {
        const std::size_t bit = index * depth;
        const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
        return (row[bit / 8] >> shift) & ((1U << depth) - 1);
    }
    }
}

std::uint8_t ToEightBits(unsigned sample, unsigned depth) {
    switch (depth) {
    case 16:
        return static_cast<std::uint8_t>(sample >> 8);
    case 8:
        return static_cast<std::uint8_t>(sample);
    default:
        return static_cast<std::uint8_t>(sample * 255 / ((1U << depth) - 1));
    }
}

void ConvertRows(const Header& header, const std::vector<std::uint8_t>& rows, std::size_t rowBytes,
                 const Palette& palette, const Transparency& transparency, PngImage& image) {
    const unsigned depth = header.bitDepth;
    const unsigned channels = ChannelCount(header.colorType);
    image.bgra.resize(std::size_t{header.width} * header.height * 4);
    std::uint8_t* out = image.bgra.data();
    for (std::uint32_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = rows.data() + y * rowBytes;
        for (std::uint32_t x = 0; x < header.width; ++x, out += 4) {
            const std::size_t first = std::size_t{x} * channels;
            std::array<unsigned, 4> s{};
            for (unsigned c = 0; c < channels; ++c) {
                s[c] = Sample(row, first + c, depth);
            }
            std::uint8_t r = 0;
            std::uint8_t g = 0;
            std::uint8_t b = 0;
            std::uint8_t a = 255;
            switch (header.colorType) {
            case kGrey:
                r = g = b = ToEightBits(s[0], depth);
                a = (transparency.present && s[0] == transparency.grey) ? 0 : 255;
                break;
            case kGreyAlpha:
                r = g = b = ToEightBits(s[0], depth);
                a = ToEightBits(s[1], depth);
                break;
            case kRgb:
                r = ToEightBits(s[0], depth);
                g = ToEightBits(s[1], depth);
                b = ToEightBits(s[2], depth);
                a = (transparency.present && s[0] == transparency.rgb[0] && s[1] == transparency.rgb[1] &&
                     s[2] == transparency.rgb[2])
                        ? 0
                        : 255;
                break;
            case kRgba:
                r = ToEightBits(s[0], depth);
                g = ToEightBits(s[1], depth);
                b = ToEightBits(s[2], depth);
                a = ToEightBits(s[3], depth);
                break;
            case kPalette:
                if (s[0] >= palette.count) {
                    Fail("palette index out of range");
                }
                r = palette.entries[s[0]][0];
                g = palette.entries[s[0]][1];
                b = palette.entries[s[0]][2];
                a = palette.entries[s[0]][3];
                break;
            default:
                Fail("invalid colour type");
            }
            out[0] = b;
            out[1] = g;
            out[2] = r;
            out[3] = a;
        }
    }
}

bool IsType(const std::uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

void ReadPalette(std::span<const std::uint8_t> data, Palette& palette) {
    if (data.empty() || data.size() % 3 != 0 || data.size() / 3 > 256) {
        Fail("invalid palette");
    }
    palette.count = static_cast<unsigned>(data.size() / 3);
    for (unsigned i = 0; i < palette.count; ++i) {
        palette.entries[i] = {data[i * 3], data[i * 3 + 1], data[i * 3 + 2], 255};
    }
}

void ReadTransparency(std::span<const std::uint8_t> data, const Header& header, Palette& palette,
                      Transparency& transparency) {
    switch (header.colorType) {
    case kPalette:
        if (palette.count == 0 || data.size() > palette.count) {
            Fail("invalid transparency for the palette");
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
            palette.entries[i][3] = data[i];
        }
        break;
    case kGrey:
        if (data.size() != 2) {
            Fail("invalid grey transparency");
        }
        transparency.present = true;
        transparency.grey = ReadBigEndian16(data.data());
        break;
    case kRgb:
        if (data.size() != 6) {
            Fail("invalid colour transparency");
        }
        transparency.present = true;
        for (std::size_t i = 0; i < 3; ++i) {
            transparency.rgb[i] = ReadBigEndian16(data.data() + i * 2);
        }
        break;
    default:
        Fail("transparency chunk for an image with alpha");
    }
}

} // namespace

PngImage DecodePng(std::span<const std::uint8_t> data) {
    if (data.size() < kSignature.size() || std::memcmp(data.data(), kSignature.data(), kSignature.size()) != 0) {
        Fail("not a PNG file");
    }
    std::size_t offset = kSignature.size();
    Header header;
    bool haveHeader = false;
    bool idatSeen = false;
    bool idatEnded = false;
    bool ended = false;
    Palette palette;
    Transparency transparency;
    std::size_t rowBytes = 0;
    std::size_t bytesPerPixel = 0;
    std::unique_ptr<Inflater> inflater;

    while (!ended) {
        if (data.size() - offset < 12) {
            Fail("truncated chunk");
        }
        const std::uint32_t length = ReadBigEndian32(data.data() + offset);
        const std::uint8_t* type = data.data() + offset + 4;
        if (length > kMaxChunkLength || length > data.size() - offset - 12) {
            Fail("chunk length runs past the end of the file");
        }
        const std::span<const std::uint8_t> body = data.subspan(offset + 8, length);
        const std::uint32_t storedCrc = ReadBigEndian32(data.data() + offset + 8 + length);
        uLong crc = crc32(0L, type, 4);
        if (length > 0) { // crc32 with a null buffer would restart at the initial value
            crc = crc32(crc, body.data(), length);
        }
        const auto computedCrc = static_cast<std::uint32_t>(crc);
        if (storedCrc != computedCrc) {
            Fail("chunk checksum mismatch");
        }
        offset += std::size_t{12} + length;

        if (!haveHeader) {
            if (!IsType(type, "IHDR")) {
                Fail("IHDR is not the first chunk");
            }
            header = ParseHeader(body);
            haveHeader = true;
            const unsigned bitsPerPixel = ChannelCount(header.colorType) * header.bitDepth;
            rowBytes = static_cast<std::size_t>((std::uint64_t{header.width} * bitsPerPixel + 7) / 8);
            bytesPerPixel = (bitsPerPixel + 7) / 8;
            continue;
        }
        if (IsType(type, "IHDR")) {
            Fail("second IHDR");
        }
        if (idatSeen && !IsType(type, "IDAT")) {
            idatEnded = true;
        }
        if (IsType(type, "PLTE")) {
            if (idatSeen || palette.count != 0) {
                Fail("misplaced palette");
            }
            ReadPalette(body, palette);
        } else if (IsType(type, "tRNS")) {
            if (idatSeen) {
                Fail("misplaced transparency");
            }
            ReadTransparency(body, header, palette, transparency);
        } else if (IsType(type, "IDAT")) {
            if (idatEnded) {
                Fail("image data chunks are not consecutive");
            }
            if (header.colorType == kPalette && palette.count == 0) {
                Fail("palette image without a palette");
            }
            if (!inflater) {
                inflater = std::make_unique<Inflater>((rowBytes + 1) * header.height);
            }
            idatSeen = true;
            inflater->Feed(body);
        } else if (IsType(type, "IEND")) {
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            Fail("unknown critical chunk");
        }
    }
    if (!inflater) {
        Fail("no image data");
    }
    const std::vector<std::uint8_t> raw = inflater->Finish();
    const std::vector<std::uint8_t> rows = Unfilter(raw, rowBytes, header.height, bytesPerPixel);
    PngImage image;
    image.width = header.width;
    image.height = header.height;
    ConvertRows(header, rows, rowBytes, palette, transparency, image);
    return image;
}

void PremultiplyAlpha(PngImage& image) {
    for (std::size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
        const unsigned alpha = image.bgra[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            image.bgra[i + c] = static_cast<std::uint8_t>((image.bgra[i + c] * alpha + 127) / 255);
        }
    }
}

void MapToTwoColours(PngImage& image, std::uint32_t dark, std::uint32_t light) {
    const auto channel = [](std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); };
    for (std::size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
        // Rec. 601 luma of B, G, R, in 0..255.
        const int brightness = (image.bgra[i] * 114 + image.bgra[i + 1] * 587 + image.bgra[i + 2] * 299 + 500) / 1000;
        // Byte c of a BGRA pixel and bits 8c of 0xRRGGBB hold the same channel: blue, green, red.
        for (int c = 0; c < 3; ++c) {
            const int shift = 8 * c;
            const int from = channel(dark, shift);
            const int to = channel(light, shift);
            image.bgra[i + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(from + (to - from) * brightness / 255);
        }
    }
}

} // namespace sigilbox
