/*
 * Draws a picture by testing 64 sample points in each pixel. DrawPicture first turns every shape
 * into pixel coordinates, with snapping and bounds, and only then writes pixels, so a refused
 * shape leaves the caller's buffer as it was. For a pixel near a shape, each sample layers the
 * shapes that Covers reports, and the samples' average becomes one premultiplied pixel. MakeGreyed
 * and Unpremultiply change such pixels in place; Unpremultiply has to come last, as MakeGreyed
 * reads premultiplied values.
 */
#include "crash/pictures/VectorPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sigilbox::crash {

namespace {

// Samples per pixel along each axis: 64 coverage levels, enough that edges show no steps.
constexpr int kSamplesPerAxis = 8;

// A shape in pixel coordinates of one size.
struct PixelShape {
    ShapeKind kind = ShapeKind::Fill;
    std::array<Point, kMaxShapePoints> points{};
    // Only the first `count` entries of `points` are set; ToPixelShape ensures at least one, which
    // SetBounds and the circle tests read unchecked.
    std::size_t count = 0;
    float halfWidth = 0;
    float radius = 0;
    float fromRadians = 0;
    float sweepRadians = 0;
    Paint paint;
    float left = 0, top = 0, right = 0, bottom = 0; // what the shape can touch
};

// A stroke of `width` pixels whose centre line sits where the stroke covers whole pixels.
float SnapCentre(float v, float width) {
    // An odd width needs its centre in the middle of a pixel, an even one on a pixel border: 5.33
    // becomes 5.5 for width 1 (covers 5 to 6) and 5 for width 2 (covers 4 to 6).
    return static_cast<int>(std::lround(width)) % 2 == 1 ? std::floor(v) + 0.5F : std::round(v);
}

float StrokeWidth(const Shape& shape, float scale) {
    const float width = shape.width * scale;
    return std::max(1.0F, shape.snap ? std::round(width) : width);
}

Point ToPixels(const Shape& shape, Point p, float scale, float strokeWidth) {
    Point out{p.x * scale, p.y * scale};
    if (!shape.snap) {
        return out;
    }
    if (shape.kind == ShapeKind::Fill) {
        return {std::round(out.x), std::round(out.y)};
    }
    return {SnapCentre(out.x, strokeWidth), SnapCentre(out.y, strokeWidth)};
}

void SetBounds(PixelShape& s) {
    // StrokeWidth returns at least 1 for fills and discs too, so halfWidth is not 0 there and the
    // reach has to go by the kind. An arc gets its whole circle's box, whatever its sweep.
    const float reach = s.kind == ShapeKind::Fill     ? 0.0F
                        : s.kind == ShapeKind::Stroke ? s.halfWidth
                        : s.kind == ShapeKind::Disc   ? s.radius
                                                      : s.radius + s.halfWidth;
    s.left = s.right = s.points[0].x;
    s.top = s.bottom = s.points[0].y;
    for (std::size_t i = 1; i < s.count; ++i) {
        s.left = std::min(s.left, s.points[i].x);
        s.right = std::max(s.right, s.points[i].x);
        s.top = std::min(s.top, s.points[i].y);
        s.bottom = std::max(s.bottom, s.points[i].y);
    }
    s.left -= reach;
    s.top -= reach;
    s.right += reach;
    s.bottom += reach;
}

bool ToPixelShape(const Shape& shape, float scale, PixelShape& out) {
    if (shape.points.empty() || shape.points.size() > kMaxShapePoints) {
        return false;
    }
    const float width = StrokeWidth(shape, scale);
    out.kind = shape.kind;
    out.count = shape.points.size();
    for (std::size_t i = 0; i < out.count; ++i) {
        out.points[i] = ToPixels(shape, shape.points[i], scale, width);
    }
    out.halfWidth = width / 2;
    out.radius = shape.radius * scale;
    constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180;
    out.fromRadians = shape.fromDegrees * kRadiansPerDegree;
    out.sweepRadians = shape.sweepDegrees * kRadiansPerDegree;
    out.paint = shape.paint;
    // Last, because the bounds come from the snapped points, the radius and the half width set
    // above.
    SetBounds(out);
    return true;
}

bool InsidePolygon(const PixelShape& s, float x, float y) {
    bool inside = false;
    for (std::size_t i = 0, j = s.count - 1; i < s.count; j = i++) {
        const Point& a = s.points[i];
        const Point& b = s.points[j];
        // Each edge to the right of the point flips the result. The first test also skips
        // horizontal edges, whose zero height would be the divisor. In a square from 2 to 6, the
        // point (3, 4) has only the edge at x = 6 to its right: inside.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

float SquaredDistanceToSegment(float x, float y, Point a, Point b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    // Clamping t makes points beyond an end measure to the end itself, which rounds the stroke's
    // ends and joins. A segment of no length counts as a point.
    const float t = length2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0F, 1.0F) : 0.0F;
    const float ex = a.x + t * dx - x;
    const float ey = a.y + t * dy - y;
    return ex * ex + ey * ey;
}

bool OnStroke(const PixelShape& s, float x, float y) {
    const float limit = s.halfWidth * s.halfWidth;
    if (s.count == 1) {
        return SquaredDistanceToSegment(x, y, s.points[0], s.points[0]) <= limit;
    }
    for (std::size_t i = 1; i < s.count; ++i) {
        if (SquaredDistanceToSegment(x, y, s.points[i - 1], s.points[i]) <= limit) {
            return true;
        }
    }
    return false;
}

bool OnArc(const PixelShape& s, float x, float y) {
    const float dx = x - s.points[0].x;
    const float dy = y - s.points[0].y;
    if (std::abs(std::sqrt(dx * dx + dy * dy) - s.radius) > s.halfWidth) {
        return false;
    }
    constexpr float kFullTurn = 2 * std::numbers::pi_v<float>;
    if (s.sweepRadians >= kFullTurn) {
        return true;
    }
    // The two added turns keep fmod's argument positive for start angles below 540 degrees. For an
    // arc from 270 degrees, a point at 0 degrees gives 0 - 270 + 720 = 450, so it lies 90 past the
    // start and a sweep of 100 hits it.
    const float past = std::fmod(std::atan2(dy, dx) - s.fromRadians + 2 * kFullTurn, kFullTurn);
    return past <= s.sweepRadians;
}

bool Covers(const PixelShape& s, float x, float y) {
    if (x < s.left || x > s.right || y < s.top || y > s.bottom) {
        return false;
    }
    switch (s.kind) {
    case ShapeKind::Fill:
        return InsidePolygon(s, x, y);
    case ShapeKind::Stroke:
        return OnStroke(s, x, y);
    case ShapeKind::Disc: {
        const float dx = x - s.points[0].x;
        const float dy = y - s.points[0].y;
        return dx * dx + dy * dy <= s.radius * s.radius;
    }
    case ShapeKind::Arc:
        return OnArc(s, x, y);
    }
    return false;
}

// Premultiplied colour, 0..1 per channel.
struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;
};

Premultiplied PaintAt(const Paint& paint, float t) {
    const auto mix = [t](std::uint8_t from, std::uint8_t to) { return (from + (to - from) * t) / 255.0F; };
    // Colour and alpha are mixed straight and multiplied only afterwards, which gives the form
    // Over expects.
    const float a = mix(paint.top.a, paint.bottom.a);
    return {mix(paint.top.r, paint.bottom.r) * a, mix(paint.top.g, paint.bottom.g) * a,
            mix(paint.top.b, paint.bottom.b) * a, a};
}

// Source over destination, both premultiplied.
void Over(Premultiplied& dst, const Premultiplied& src) {
    const float keep = 1 - src.a;
    dst = {src.r + dst.r * keep, src.g + dst.g * keep, src.b + dst.b * keep, src.a + dst.a * keep};
}

std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255));
}

Pixel ToPixel(const Premultiplied& c) {
    const std::uint8_t a = ToByte(c.a);
    // Rounding must not lift a colour channel above its alpha.
    const auto channel = [a](float v) { return static_cast<Pixel>(std::min(ToByte(v), a)); };
    return static_cast<Pixel>(a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

Pixel DrawPixel(std::span<const PixelShape> shapes, int px, int py, int size) {
    Premultiplied sum;
    for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
        const float y = py + (sy + 0.5F) / kSamplesPerAxis;
        for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
            const float x = px + (sx + 0.5F) / kSamplesPerAxis;
            Premultiplied sample;
            for (const PixelShape& s : shapes) {
                if (Covers(s, x, y)) {
                    // Shapes are layered within each sample, before averaging: two opaque shapes
                    // that meet in mid-pixel cover 32 samples each and give full alpha, where
                    // blending two half coverages would give 0.75 and a visible seam.
                    Over(sample, PaintAt(s.paint, y / size));
                }
            }
            sum = {sum.r + sample.r, sum.g + sample.g, sum.b + sample.b, sum.a + sample.a};
        }
    }
    constexpr float kSamples = kSamplesPerAxis * kSamplesPerAxis;
    return ToPixel({sum.r / kSamples, sum.g / kSamples, sum.b / kSamples, sum.a / kSamples});
}

// False means that no sample of the pixel can hit a shape, so DrawPicture stores a transparent
// pixel without sampling.
bool TouchesAny(std::span<const PixelShape> shapes, int px, int py) {
    return std::any_of(shapes.begin(), shapes.end(), [px, py](const PixelShape& s) {
        return px + 1 >= s.left && px <= s.right && py + 1 >= s.top && py <= s.bottom;
    });
}

// Pictures have a handful of shapes; more are refused rather than drawn in part.
constexpr std::size_t kMaxShapes = 12;

} // namespace

bool DrawPicture(const Picture& picture, int size, std::span<Pixel> pixels) {
    // The sign is checked before the casts, as a negative size would become huge; multiplying as
    // size_t keeps the square from overflowing int.
    if (size <= 0 || pixels.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(size) ||
        picture.shapes.size() > kMaxShapes) {
        return false;
    }
    std::array<PixelShape, kMaxShapes> shapes;
    const float scale = size / kPictureUnits;
    for (std::size_t i = 0; i < picture.shapes.size(); ++i) {
        if (!ToPixelShape(picture.shapes[i], scale, shapes[i])) {
            return false;
        }
    }
    const std::span<const PixelShape> used(shapes.data(), picture.shapes.size());
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            pixels[static_cast<std::size_t>(py) * size + px] =
                TouchesAny(used, px, py) ? DrawPixel(used, px, py, size) : 0;
        }
    }
    return true;
}

void MakeGreyed(std::span<Pixel> pixels) {
    for (Pixel& p : pixels) {
        const unsigned a = AlphaOf(p);
        // The weights add up to 256, so the shift leaves white at 255.
        const unsigned luminance = (77 * RedOf(p) + 150 * GreenOf(p) + 29 * BlueOf(p)) >> 8;
        // Lighter than the picture's own brightness and at half its strength, like the button's greyed text.
        const unsigned grey = (luminance + (a - std::min(luminance, a)) / 2) / 2;
        // Opaque black ends as alpha 127 with grey (0 + 127) / 2 = 63, a middle grey; opaque white
        // ends as 127 and 127, still white.
        const unsigned alpha = a / 2;
        const unsigned g = std::min(grey, alpha);
        p = alpha << 24 | g << 16 | g << 8 | g;
    }
}

void Unpremultiply(std::span<Pixel> pixels) {
    for (Pixel& p : pixels) {
        const unsigned a = AlphaOf(p);
        // Alpha 0 has no colour to recover and would divide by zero; at 255 both forms are equal.
        if (a == 0 || a == 255) {
            continue;
        }
        // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
        // limit keeps a channel from spilling into its neighbour.
        const auto straight = [a](unsigned c) { return std::min(255U, (c * 255 + a / 2) / a); };
        p = a << 24 | straight(RedOf(p)) << 16 | straight(GreenOf(p)) << 8 | straight(BlueOf(p));
    }
}

} // namespace sigilbox::crash
