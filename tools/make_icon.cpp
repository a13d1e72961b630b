// make-icon: draws the program icon (a navy shield with a gold keyhole) and writes it as an .ico file with
// 16, 20, 24, 32, 40, 48 and 64 pixel 32-bit bitmaps and a 256 pixel PNG (20, 24 and 40 are the small and large
// icons at 125 % and 150 %, 64 the large one at 200 %).
//   make-icon OUTPUT.ico
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Draws the icon anew for each size from geometry in pixel coordinates, with y growing downwards,
// instead of scaling one picture. Draw takes several samples per pixel, places each by its signed
// distance to the shield outline and averages them into a Picture of straight RGBA bytes. The
// encoders turn a Picture into an icon bitmap or a PNG, and main puts a directory with sizes and
// offsets in front of the encoded images. The output file is opened only after all images are
// encoded, so a compression failure leaves an existing icon as it was.
struct Point {
    double x;
    double y;
};

struct Rgba {
    double r, g, b, a; // straight (not premultiplied) colour, 0..1
};

// Splits 0xRRGGBB into channels: 0xc8901c gives 200, 144 and 28, each divided by 255. The result
// is opaque.
Rgba Hex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

// The clamp matters for the keyhole gradient: in the 16 pixel image its head starts above the
// gradient's range, where t is about -0.1, and without the clamp the colour would overshoot.
Rgba Mix(const Rgba& a, const Rgba& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Even-odd rule: counts the edges crossed by a ray from p towards larger x; an odd count means
// inside.
bool InsidePolygon(const std::vector<Point>& poly, Point p) {
    bool inside = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point& a = poly[i];
        const Point& b = poly[j];
        // Comparing both ends with the same strict test counts a corner lying on the ray once and
        // skips horizontal edges, so the division never meets b.y equal to a.y.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

double DistanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the foot of the perpendicular along the segment, clamped so that beyond an end the
    // distance is to that end point. If a and b coincide, t is 0 and the distance is to a.
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = a.x + t * dx - p.x;
    const double ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Distance from p to the outline; negative inside.
double SignedDistance(const std::vector<Point>& poly, Point p) {
    double best = 1e9;
    // Starting j at the last point includes the edge that closes the outline.
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        best = std::min(best, DistanceToSegment(p, poly[j], poly[i]));
    }
    return InsidePolygon(poly, p) ? -best : best;
}

// The shield in pixels: a flat top with rounded corners, straight sides, and two curves meeting in a point.
std::vector<Point> ShieldOutline(double size) {
    // Straight edges sit on whole pixels so the small images stay sharp.
    const double left = std::round(size * 0.11);
    // Derived from left, not rounded separately, so the shield stays symmetric. At size 32, left
    // is 4 and right is 28.
    const double right = size - left;
    const double top = std::round(size * 0.05);
    const double shoulder = size * 0.50;
    const double tip = size * 0.97;
    const double corner = size * 0.10;
    std::vector<Point> poly;
    const int steps = 48;
    // Top-left corner, top edge, top-right corner.
    for (int i = 0; i <= steps; ++i) {
        // With y pointing down, the angles from pi to 3/2 pi run from the left side up to the top
        // edge, so the outline continues clockwise on screen.
        const double a = std::numbers::pi + (std::numbers::pi / 2) * i / steps;
        poly.push_back({left + corner + corner * std::cos(a), top + corner + corner * std::sin(a)});
    }
    for (int i = 0; i <= steps; ++i) {
        const double a = -std::numbers::pi / 2 + (std::numbers::pi / 2) * i / steps;
        poly.push_back({right - corner + corner * std::cos(a), top + corner + corner * std::sin(a)});
    }
    // Right side down to the shoulder, then a quadratic curve into the tip and back up the left side.
    const Point rightShoulder{right, shoulder};
    // The control point lies straight below the shoulder, so the curve leaves the side without a
    // kink. At size 100 its midpoint is x = 0.75 * 89 + 0.25 * 50 = 79.25, y = 76.75.
    const Point rightControl{right, size * 0.80};
    const Point tipPoint{size * 0.5, tip};
    const Point leftControl{left, size * 0.80};
    const Point leftShoulder{left, shoulder};
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double u = 1 - t;
        poly.push_back({u * u * rightShoulder.x + 2 * u * t * rightControl.x + t * t * tipPoint.x,
                        u * u * rightShoulder.y + 2 * u * t * rightControl.y + t * t * tipPoint.y});
    }
    // Starts at 1 because the previous curve already ended on the tip; the left side is the
    // closing edge back to the first point.
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double u = 1 - t;
        poly.push_back({u * u * tipPoint.x + 2 * u * t * leftControl.x + t * t * leftShoulder.x,
                        u * u * tipPoint.y + 2 * u * t * leftControl.y + t * t * leftShoulder.y});
    }
    return poly;
}

// The keyhole: a round head over a stem that widens downwards.
bool InsideKeyhole(double size, Point p) {
    const double cx = size * 0.5;
    const double cy = std::round(size * 0.40);
    // At 16 pixels the formula would give 2; the larger radius makes the head five pixels wide.
    const double radius = size <= 16 ? 2.5 : size * 0.125;
    const double dx = p.x - cx;
    const double dy = p.y - cy;
    if (dx * dx + dy * dy <= radius * radius) {
        return true;
    }
    // The stem begins at the centre of the head, so the two shapes overlap and leave no gap.
    const double stemTop = cy;
    const double stemBottom = size * 0.74;
    if (p.y < stemTop || p.y > stemBottom) {
        return false;
    }
    // t runs from 0 at the centre of the head to 1 at the foot, so at 256 pixels the half width
    // grows from 11.5 to about 21.8.
    const double t = (p.y - stemTop) / (stemBottom - stemTop);
    // At 16 pixels a straight two-pixel stem reads better than a taper that blurs.
    const double halfWidth = size <= 16 ? 1.0 : size * (0.045 + 0.04 * t);
    return std::abs(dx) <= halfWidth;
}

// A square image stored row by row from the top, each pixel as R, G, B, A. Pixels start as zeros,
// which is transparent black, so Draw need not set uncovered ones. At and Set do not check their
// range: x and y must be from 0 to size - 1.
class Picture {
public:
    explicit Picture(int size) : size_(size), pixels_(static_cast<std::size_t>(size) * size) {}
    int Size() const { return size_; }
    const std::array<std::uint8_t, 4>& At(int x, int y) const { return pixels_[y * size_ + x]; }
    void Set(int x, int y, const std::array<std::uint8_t, 4>& rgba) { pixels_[y * size_ + x] = rgba; }

private:
    int size_;
    std::vector<std::array<std::uint8_t, 4>> pixels_;
};

Picture Draw(int size) {
    const double s = size;
    const auto shield = ShieldOutline(s);
    // Strokes are whole pixels wide and never thinner than one; the 16 pixel image has no room for the dark
    // outline and keeps only the gold rim.
    const double outline = size <= 16 ? 0.0 : std::max(1.0, std::round(s * 0.022));
    const double rim = std::max(1.0, std::round(s * 0.055));
    const Rgba outlineColour = Hex(0x0b1530);
    const Rgba rimTop = Hex(0xf6d27a);
    const Rgba rimBottom = Hex(0xc8901c);
    const Rgba fieldLeftTop = Hex(0x2f5aa5);
    const Rgba fieldLeftBottom = Hex(0x1b3a78);
    const Rgba fieldRightTop = Hex(0x1d3c7a);
    const Rgba fieldRightBottom = Hex(0x0f2352);
    const Rgba keyTop = Hex(0xfff1c4);
    const Rgba keyBottom = Hex(0xf0b83a);

    // Each sample is measured against all 195 edges of the outline, so the 256 pixel image takes
    // 16 samples per pixel instead of 64 to limit the work.
    const int samples = size <= 64 ? 8 : 4;
    Picture picture(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit in the middle of their cells: with 8 per side, at 0.0625, 0.1875
                    // and so on to 0.9375.
                    const Point p{x + (sx + 0.5) / samples, y + (sy + 0.5) / samples};
                    const double d = SignedDistance(shield, p);
                    if (d > 0) {
                        continue;
                    }
                    const double v = p.y / s;
                    Rgba c;
                    // The tests go from the edge inwards and the order decides: a point belongs to
                    // the first band that contains its depth -d. With outline at 0 this branch is
                    // never taken. The rim comes before the keyhole, so the keyhole cannot cut
                    // into it.
                    if (-d < outline) {
                        c = outlineColour;
                    } else if (-d < outline + rim) {
                        c = Mix(rimTop, rimBottom, v);
                    } else if (InsideKeyhole(s, p)) {
                        // Stretches the gradient over the keyhole itself, which reaches from about
                        // 0.27 to 0.74 of the height.
                        c = Mix(keyTop, keyBottom, (v - 0.27) / 0.47);
                    } else if (p.x < s / 2) {
                        c = Mix(fieldLeftTop, fieldLeftBottom, v);
                    } else {
                        c = Mix(fieldRightTop, fieldRightBottom, v);
                    }
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += 1;
                }
            }
            const double n = samples * samples;
            const auto channel = [](double value) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
            };
            // Averages of straight colours over covered samples, alpha from the coverage.
            if (a > 0) {
                picture.Set(x, y, {channel(r / a), channel(g / a), channel(b / a), channel(a / n)});
            }
        }
    }
    return picture;
}

void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutLe16(out, v & 0xffff);
    PutLe16(out, v >> 16);
}

// PNG stores its numbers with the high byte first, unlike the icon and bitmap structures.
void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// A 32-bit DIB as icons store it: the header states twice the height (colour rows, then the AND mask), rows run
// bottom-up, and the 1-bit mask marks fully transparent pixels for systems that ignore alpha.
std::vector<std::uint8_t> EncodeIconBitmap(const Picture& picture) {
    const int size = picture.Size();
    // Mask rows are padded to whole 32-bit words: 20 pixels take 4 bytes, 40 pixels take 8.
    const int maskStride = ((size + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    PutLe32(out, 40);
    PutLe32(out, static_cast<std::uint32_t>(size));
    PutLe32(out, static_cast<std::uint32_t>(size * 2));
    PutLe16(out, 1);
    PutLe16(out, 32);
    PutLe32(out, 0); // BI_RGB
    // Colour rows plus mask, without the header: for 16 pixels 1024 + 64 = 1088 bytes.
    PutLe32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    // Resolution in x and y, colours used and colours important; all may be zero here.
    for (int i = 0; i < 4; ++i) {
        PutLe32(out, 0);
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const auto& p = picture.At(x, y);
            // The bitmap wants blue first, so red and blue change places. Four bytes per pixel
            // need no row padding.
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < size; ++x) {
            // Even one covered sample of 64 gives alpha 4, so a soft edge pixel is never masked
            // out.
            if (picture.At(x, y)[3] == 0) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Writes length, type, data and checksum. The length counts the data alone, while the CRC covers
// type and data, hence start is taken after the length. type must have four characters.
void PutPngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutBe32(out, static_cast<std::uint32_t>(crc));
}

// Returns false if zlib fails, with out still untouched; on success the former contents of out are
// replaced.
bool EncodePng(const Picture& picture, std::vector<std::uint8_t>& out) {
    const int size = picture.Size();
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < size; ++y) {
        // Each row needs its own filter byte in front, so 256 pixels give 256 * 1025 = 262400
        // bytes to compress.
        raw.push_back(0); // filter: none
        for (int x = 0; x < size; ++x) {
            const auto& p = picture.At(x, y);
            raw.insert(raw.end(), p.begin(), p.end());
        }
    }
    // compress2 reads packedSize as the room available and overwrites it with the bytes used, so
    // the buffer has to be cut to that size afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.assign(std::begin(signature), std::end(signature));
    std::vector<std::uint8_t> header;
    PutBe32(header, static_cast<std::uint32_t>(size));
    PutBe32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
    PutPngChunk(out, "IHDR", header);
    PutPngChunk(out, "IDAT", packed);
    PutPngChunk(out, "IEND", {});
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icon OUTPUT.ico\n");
        return 2;
    }
    // images is filled in this order, and the directory loop below relies on sizes[i] belonging to
    // images[i].
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
    std::vector<std::vector<std::uint8_t>> images;
    for (const int size : sizes) {
        const Picture picture = Draw(size);
        if (size == 256) {
            std::vector<std::uint8_t> png;
            if (!EncodePng(picture, png)) {
                std::fprintf(stderr, "make-icon: compressing the %d pixel image failed\n", size);
                return 1;
            }
            images.push_back(std::move(png));
        } else {
            images.push_back(EncodeIconBitmap(picture));
        }
    }
    std::vector<std::uint8_t> ico;
    PutLe16(ico, 0);
    PutLe16(ico, 1); // icon
    PutLe16(ico, static_cast<std::uint32_t>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 8 = 134.
    // The 16 pixel image takes 1128 bytes, so the next one starts at 1262.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        ico.push_back(static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i])); // 0 stands for 256
        ico.push_back(static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i]));
        ico.push_back(0); // colour count
        ico.push_back(0);
        PutLe16(ico, 1);  // planes
        PutLe16(ico, 32); // bits per pixel
        PutLe32(ico, static_cast<std::uint32_t>(images[i].size()));
        PutLe32(ico, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Must follow the order of the directory entries, since their offsets were added up that way.
    for (const auto& image : images) {
        ico.insert(ico.end(), image.begin(), image.end());
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
    // Closing flushes the buffer first, so the check below also catches a write that fails only
    // then, as well as a failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
