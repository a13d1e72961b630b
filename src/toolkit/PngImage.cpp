/*
 * Decodes a PNG in one forward pass over the caller's bytes, then offers two in-place changes to
 * the pixels. DecodePng pulls chunks from a ChunkReader and hands them to a Decoder until the end
 * chunk. The Decoder keeps header, palette and transparency and feeds image data to an Inflater,
 * whose buffer is sized from the header. Decoder::Finish then undoes the row filters and converts
 * to BGRA. The order matters: each later step relies on sizes and limits checked earlier, and a
 * failed check throws, so no partial image comes back.
 */
#include "toolkit/PngImage.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "toolkit/PngRows.h"

namespace sigilbox {

namespace {

using namespace png;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG keeps chunk lengths within 31 bits, so a length with the top bit set is refused however
// large the file is.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFU;

// Bytes 00 00 01 02 give 258. The widening to 32 bits comes before the shift because a byte of
// 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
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
    // The product is taken in 64 bits before it is compared. Both sides may be legal and the area
    // still too large: 16384 x 1024 is exactly the pixel limit, 16384 x 1025 is refused. These
    // limits also keep the later buffer sizes within zlib's 32-bit counters: 2^24 pixels of 8
    // bytes plus a filter byte per row is about 134 million.
    if (header.width == 0 || header.height == 0 || header.width > kMaxPngDimension ||
        header.height > kMaxPngDimension || std::uint64_t{header.width} * header.height > kMaxPngPixels) {
        Fail("unsupported image size");
    }
    // Past this check the colour type is a known one, so the channel count is 1 to 4 and the row
    // size computed from it is not zero.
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
        // zlib writes straight into output_ and keeps its position in stream_ between calls, so
        // output_ must not be resized while data is still being fed.
        stream_.next_out = output_.data();
        stream_.avail_out = static_cast<uInt>(output_.size());
        if (inflateInit(&stream_) != Z_OK) {
            Fail("zlib cannot start");
        }
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // May be called once per IDAT chunk, since the compressed stream can be cut at any byte. An
    // empty chunk changes nothing, even after the stream has ended.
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
            // A full buffer alone is no error: the stream's closing checksum is still to be read
            // after the last output byte. Only when zlib can make no progress with the buffer full
            // does the stream hold too much.
            if (status == Z_BUF_ERROR && stream_.avail_out == 0) {
                Fail("more image data than the header announces");
            }
            if (status != Z_OK) {
                Fail("corrupt image data");
            }
        }
    }

    // Both conditions are needed: a stream can end properly yet yield too few bytes, or fill the
    // buffer and lack its end. The buffer is moved out, so this is called once.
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

// A view into the file's bytes, not a copy; it is valid as long as the caller's data is.
struct Chunk {
    const std::uint8_t* type; // four bytes
    std::span<const std::uint8_t> body;

    bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The chunks of a file one after another, each read as length, type, body and CRC: the length is checked against
// what is left and the CRC against the type and body before the chunk is handed out.
class ChunkReader {
public:
    explicit ChunkReader(std::span<const std::uint8_t> data) : data_(data) {
        if (data.size() < kSignature.size() || std::memcmp(data.data(), kSignature.data(), kSignature.size()) != 0) {
            Fail("not a PNG file");
        }
        offset_ = kSignature.size();
    }

    Chunk Next() {
        // Twelve bytes is the smallest chunk: length, type and CRC of four bytes each around an
        // empty body. The subtraction cannot wrap, because offset_ never passes the end of the
        // data.
        if (data_.size() - offset_ < 12) {
            Fail("truncated chunk");
        }
        const std::uint32_t length = ReadBigEndian32(data_.data() + offset_);
        // Compares with the room left instead of adding length to offset_, so a huge length cannot
        // overflow the sum.
        if (length > kMaxChunkLength || length > data_.size() - offset_ - 12) {
            Fail("chunk length runs past the end of the file");
        }
        const Chunk chunk{data_.data() + offset_ + 4, data_.subspan(offset_ + 8, length)};
        if (ReadBigEndian32(data_.data() + offset_ + 8 + length) != Crc(chunk)) {
            Fail("chunk checksum mismatch");
        }
        // An IHDR at offset 8 with its 13-byte body moves the offset to 33. Each call advances by
        // at least 12 or throws, which is why the loop in DecodePng ends.
        offset_ += std::size_t{12} + length;
        return chunk;
    }

private:
    static std::uint32_t Crc(const Chunk& chunk) {
        uLong crc = crc32(0L, chunk.type, 4);
        if (!chunk.body.empty()) { // crc32 with a null buffer would restart at the initial value
            crc = crc32(crc, chunk.body.data(), static_cast<uInt>(chunk.body.size()));
        }
        return static_cast<std::uint32_t>(crc);
    }

    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

void ReadPalette(std::span<const std::uint8_t> data, Palette& palette) {
    if (data.empty() || data.size() % 3 != 0 || data.size() / 3 > 256) {
        Fail("invalid palette");
    }
    // A count above zero also marks the palette as read: OnPalette refuses a second one by it, and
    // OnImageData requires it for palette images.
    palette.count = static_cast<unsigned>(data.size() / 3);
    for (unsigned i = 0; i < palette.count; ++i) {
        palette.entries[i] = {data[i * 3], data[i * 3 + 1], data[i * 3 + 2], 255};
    }
}

void ReadTransparency(std::span<const std::uint8_t> data, const Header& header, Palette& palette,
                      Transparency& transparency) {
    switch (header.colorType) {
    case kPalette:
        // The list may be shorter than the palette; the entries it leaves out keep the alpha of
        // 255 set by ReadPalette. It cannot come before the palette, whose count would still be 0.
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
        // Kept at the image's own depth, not reduced to eight bits, because ToBgra compares it
        // with the samples as read.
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

// What the chunks say, taken one at a time in file order: each kind of chunk has its handler, which checks the chunk's
// place among the others.
class Decoder {
public:
    bool Ended() const { return ended_; }

    void Take(const Chunk& chunk) {
        if (!haveHeader_) {
            if (!chunk.Is("IHDR")) {
                Fail("IHDR is not the first chunk");
            }
            OnHeader(chunk.body);
            return;
        }
        if (chunk.Is("IHDR")) {
            Fail("second IHDR");
        }
        // Any other chunk after image data closes the run, even one that is skipped below, so a
        // later IDAT is refused.
        if (idatSeen_ && !chunk.Is("IDAT")) {
            idatEnded_ = true;
        }
        if (chunk.Is("PLTE")) {
            OnPalette(chunk.body);
        } else if (chunk.Is("tRNS")) {
            OnTransparency(chunk.body);
        } else if (chunk.Is("IDAT")) {
            OnImageData(chunk.body);
        } else if (chunk.Is("IEND")) {
            // Bit 0x20 is what makes an ASCII letter lower case. A type starting in lower case,
            // such as gAMA, is optional and passes unnoticed; an unknown one starting in upper
            // case stops the decoding.
            ended_ = true;
        } else if ((chunk.type[0] & 0x20) == 0) {
            Fail("unknown critical chunk");
        }
    }

    PngImage Finish() {
        if (!inflater_) {
            Fail("no image data");
        }
        // Throws unless the buffer was filled completely, which lets Unfilter index it without
        // checks of its own.
        const std::vector<std::uint8_t> raw = inflater_->Finish();
        const std::vector<std::uint8_t> rows = Unfilter(raw, rowBytes_, header_.height, bytesPerPixel_);
        PngImage image;
        image.width = header_.width;
        image.height = header_.height;
        ConvertRows(header_, rows, rowBytes_, palette_, transparency_, image);
        return image;
    }

private:
    void OnHeader(std::span<const std::uint8_t> body) {
        header_ = ParseHeader(body);
        haveHeader_ = true;
        const unsigned bitsPerPixel = ChannelCount(header_.colorType) * header_.bitDepth;
        // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
        rowBytes_ = static_cast<std::size_t>((std::uint64_t{header_.width} * bitsPerPixel + 7) / 8);
        // The distance the filters look back, at least one byte: 1 for a 1-bit image, 8 for 16-bit
        // RGBA.
        bytesPerPixel_ = (bitsPerPixel + 7) / 8;
    }

    void OnPalette(std::span<const std::uint8_t> body) {
        if (idatSeen_ || palette_.count != 0) {
            Fail("misplaced palette");
        }
        ReadPalette(body, palette_);
    }

    void OnTransparency(std::span<const std::uint8_t> body) {
        if (idatSeen_) {
            Fail("misplaced transparency");
        }
        ReadTransparency(body, header_, palette_, transparency_);
    }

    void OnImageData(std::span<const std::uint8_t> body) {
        if (idatEnded_) {
            Fail("image data chunks are not consecutive");
        }
        if (header_.colorType == kPalette && palette_.count == 0) {
            Fail("palette image without a palette");
        }
        if (!inflater_) {
            // Created at the first IDAT, when the header is known. Each row has one extra byte for
            // its filter type.
            inflater_ = std::make_unique<Inflater>((rowBytes_ + 1) * header_.height);
        }
        idatSeen_ = true;
        inflater_->Feed(body);
    }

    Header header_;
    bool haveHeader_ = false;
    bool idatSeen_ = false;
    bool idatEnded_ = false;
    bool ended_ = false;
    Palette palette_;
    Transparency transparency_;
    std::size_t rowBytes_ = 0;
    std::size_t bytesPerPixel_ = 0;
    std::unique_ptr<Inflater> inflater_;
};

} // namespace

// Stops at IEND, so bytes after it are not looked at. A file without IEND fails in Next when the
// chunks run out.
PngImage DecodePng(std::span<const std::uint8_t> data) {
    ChunkReader reader(data);
    Decoder decoder;
    while (!decoder.Ended()) {
        decoder.Take(reader.Next());
    }
    return decoder.Finish();
}

void PremultiplyAlpha(PngImage& image) {
    for (std::size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
        const unsigned alpha = image.bgra[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100. The pixels must still be straight; a second call would darken them again.
            image.bgra[i + c] = static_cast<std::uint8_t>((image.bgra[i + c] * alpha + 127) / 255);
        }
    }
}

// Belongs before PremultiplyAlpha: white at alpha 128 would otherwise measure as mid grey, and the
// colours written here are straight.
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
            // Signed arithmetic lets `dark` be the brighter of the two: from 255 to 0 at
            // brightness 100 gives 255 - 100 = 155.
            image.bgra[i + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(from + (to - from) * brightness / 255);
        }
    }
}

} // namespace sigilbox
