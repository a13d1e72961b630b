// Small vector pictures (filled polygons, strokes, discs and arcs on a 16-unit square) and their rasteriser, which
// draws one at any pixel size into 32-bit premultiplied BGRA pixels, anti-aliased. Drawing needs no memory but the
// caller's pixels, so the crash reporter can draw into memory it owns (a DIB section, a reserved block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sigilbox::crash {

// A picture's coordinates run from 0 to kPictureUnits on both axes, y downwards.
inline constexpr float kPictureUnits = 16.0F;

struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255; // straight, not premultiplied
};

constexpr Colour Rgb(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            255};
}

struct Point {
    float x = 0;
    float y = 0;
};

// A vertical gradient over the whole picture, from `top` at y = 0 to `bottom` at y = kPictureUnits.
struct Paint {
    Colour top;
    Colour bottom;
};
constexpr Paint Flat(Colour c) {
    return {c, c};
}

enum class ShapeKind : std::uint8_t {
    Fill,   // the polygon `points` (even-odd)
    Stroke, // the polyline `points`, `width` wide, with round ends and joins
    Disc,   // a circle of `radius` around `points[0]`
    Arc,    // the circle of `radius` around `points[0]` stroked `width` wide from `fromDegrees` for `sweepDegrees`
            // (angles clockwise from the x axis, as y runs downwards)
};

struct Shape {
    ShapeKind kind = ShapeKind::Fill;
    std::span<const Point> points;
    Paint paint;
    float width = 0;
    float radius = 0;
    float fromDegrees = 0;
    float sweepDegrees = 0;
    // Whole pixels at every size: a polygon's corners on pixel corners, a stroke's width a whole number of pixels
    // with its centre line where that width covers whole pixels. Straight edges then stay sharp at 120 and 144 dpi
    // instead of smearing across two half-covered pixels.
    bool snap = false;
};

inline constexpr std::size_t kMaxShapePoints = 16;

constexpr Shape Fill(std::span<const Point> corners, Paint paint, bool snap = false) {
    return {ShapeKind::Fill, corners, paint, 0, 0, 0, 0, snap};
}
constexpr Shape Stroke(std::span<const Point> line, float width, Paint paint, bool snap = false) {
    return {ShapeKind::Stroke, line, paint, width, 0, 0, 0, snap};
}
constexpr Shape Disc(std::span<const Point, 1> centre, float radius, Paint paint) {
    return {ShapeKind::Disc, centre, paint, 0, radius, 0, 0, false};
}
constexpr Shape Arc(std::span<const Point, 1> centre, float radius, float width, float fromDegrees, float sweepDegrees,
                    Paint paint) {
    return {ShapeKind::Arc, centre, paint, width, radius, fromDegrees, sweepDegrees, false};
}

// Painted in order, later shapes over earlier ones.
struct Picture {
    std::span<const Shape> shapes;
};

// One pixel: 0xAARRGGBB with the colour premultiplied by alpha (a DIB's BGRA bytes in memory).
using Pixel = std::uint32_t;

constexpr std::uint8_t AlphaOf(Pixel p) {
    return static_cast<std::uint8_t>(p >> 24);
}
constexpr std::uint8_t RedOf(Pixel p) {
    return static_cast<std::uint8_t>(p >> 16);
}
constexpr std::uint8_t GreenOf(Pixel p) {
    return static_cast<std::uint8_t>(p >> 8);
}
constexpr std::uint8_t BlueOf(Pixel p) {
    return static_cast<std::uint8_t>(p);
}

// Draws `picture` at `size` x `size` pixels into `pixels` (rows top-down, `size` pixels each), replacing what was
// there. False, with nothing drawn, when `pixels` is too small, the size is not positive, or a shape has more than
// kMaxShapePoints points.
bool DrawPicture(const Picture& picture, int size, std::span<Pixel> pixels);

// The disabled look: every pixel grey at its brightness, and fainter.
void MakeGreyed(std::span<Pixel> pixels);

// Premultiplied to straight alpha, for consumers that take straight colours (icons, image lists).
void Unpremultiply(std::span<Pixel> pixels);

} // namespace sigilbox::crash
