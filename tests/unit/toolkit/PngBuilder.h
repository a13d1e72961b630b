// Builds PNG files chunk by chunk for the decoder's tests and the fuzz target's seeds: chunks with their checksum,
// zlib-compressed image data, header fields, and the row filters an encoder applies.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace sigilbox::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

inline Bytes Chunk(const std::string& type, const Bytes& data) {
    Bytes chunk;
    PutBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) { // crc32 with a null buffer returns the initial value instead
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    }
    PutBigEndian32(chunk, static_cast<std::uint32_t>(crc));
    return chunk;
}

inline Bytes Compress(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    if (compress(out.data(), &size, raw.data(), raw.size()) != Z_OK) {
        throw std::runtime_error("zlib cannot compress");
    }
    out.resize(size);
    return out;
}

inline Bytes Header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
                    std::uint8_t interlace = 0) {
    Bytes data;
    PutBigEndian32(data, width);
    PutBigEndian32(data, height);
    data.insert(data.end(), {depth, colorType, 0, 0, interlace});
    return data;
}

// A PNG file from its chunks, after the signature.
inline Bytes Png(const std::vector<Bytes>& chunks) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : chunks) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

// The common case: header, optional extra chunks before the data, one IDAT of `scanlines`, IEND.
inline Bytes SimplePng(const Bytes& header, const Bytes& scanlines, const std::vector<Bytes>& before = {}) {
    std::vector<Bytes> chunks = {Chunk("IHDR", header)};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(Chunk("IDAT", Compress(scanlines)));
    chunks.push_back(Chunk("IEND", {}));
    return Png(chunks);
}

// Applies PNG filter `type` to packed rows whose pixels take `bytesPerPixel` bytes (1 for depths below 8), as an
// encoder would; each row gets its filter byte in front.
inline Bytes Filter(const std::vector<Bytes>& rows, std::uint8_t type, std::size_t bytesPerPixel) {
    Bytes out;
    const std::size_t bpp = bytesPerPixel;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        out.push_back(type);
        for (std::size_t i = 0; i < rows[y].size(); ++i) {
            const int a = i >= bpp ? rows[y][i - bpp] : 0;
            const int b = y > 0 ? rows[y - 1][i] : 0;
            const int c = (y > 0 && i >= bpp) ? rows[y - 1][i - bpp] : 0;
            int predictor = 0;
            switch (type) {
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                predictor = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default:
                break;
            }
            out.push_back(static_cast<std::uint8_t>(rows[y][i] - predictor));
        }
    }
    return out;
}

} // namespace sigilbox::test
