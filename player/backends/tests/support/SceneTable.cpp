/*
 * Defines the fixed test scene as plain data. ShapeRows and ImageRows list the drawings, and
 * SceneRows joins them with shapes first. SceneTableImages supplies the textures that an image
 * row's ImageIndex selects: index 0 is premultiplied and index 1 is straight. Rotation and Scaling
 * build the transforms some rows carry, and SceneQuad fills a quad's corners. AsCoverageShape
 * turns any row into opaque white with unchanged geometry.
 */
#include "support/SceneTable.h"

#include <cmath>
#include <numbers>

namespace mirzel::testing {
namespace {

// Sets only the 2D rotation and translation entries and leaves the rest as Matrix4 constructs
// them. With column vectors, entries 3 and 7 translate. At 30 degrees cos is 0.866 and sin is 0.5.
// RotatedRect, centred on its own origin, turns about its centre and lands at (56, 16).
Matrix4 Rotation(float degrees, float x, float y)
{
    const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
    Matrix4 m;
    m.M[0] = std::cos(radians);
    m.M[1] = -std::sin(radians);
    m.M[4] = std::sin(radians);
    m.M[5] = std::cos(radians);
    m.M[3] = x;
    m.M[7] = y;
    return m;
}

// For example, ScaledCircle's radius of 4.5 becomes 9, centred at (84.5, 78.3).
Matrix4 Scaling(float factor, float x, float y)
{
    Matrix4 m;
    m.M[0] = m.M[5] = factor;
    m.M[3] = x;
    m.M[7] = y;
    return m;
}

// Corners are stored in list order, which SceneShape expects as top-left, top-right, bottom-right,
// bottom-left.
SceneShape SceneQuad(const char* name, std::initializer_list<Vec2> corners, int32_t edgeFlags, SceneColor color)
{
    SceneShape shape{.Name = name, .Kind = SceneShapeKind::Quad, .Color = color, .EdgeFlags = edgeFlags};
    int k = 0;
    for (const Vec2& corner : corners)
        shape.Corners[k++] = corner;
    return shape;
}

// Fractional edges everywhere except the quad's unflagged edges, which lie on
// pixel boundaries (aliased edges cover whole pixels or none there). Some
// shapes overlap and some are translucent, so blending shows too.
std::vector<SceneShape> ShapeRows()
{
    // Row order is draw order, so later rows cover earlier overlapping ones. Quad flags 0xF
    // antialias all four edges. Flags 0x5 antialias only top (1) and bottom (4), leaving the
    // vertical edges at x 48 and 72 on whole pixels.
    return {
        {.Name = "FractionalRect", .Bounds = {6.25f, 5.5f, 0, 21.5f, 13.75f}, .Color = {0.9f, 0.3f, 0.1f, 1}},
        {.Name = "TranslucentRect", .Bounds = {20.6f, 12.3f, 0, 15.2f, 17.9f}, .Color = {0.1f, 0.4f, 0.9f, 0.6f}},
        {.Name = "RotatedRect",
         .Bounds = {-10.0f, -5.0f, 0, 20.0f, 10.0f},
         .Color = {0.2f, 0.8f, 0.3f, 1},
         .Transform = Rotation(30.0f, 56.0f, 16.0f)},
        {.Name = "RoundedRect",
         .Kind = SceneShapeKind::RoundedRect,
         .Bounds = {74.5f, 4.25f, 0, 46.0f, 26.0f},
         .Color = {0.8f, 0.2f, 0.7f, 1},
         .Radii = {2.0f, 6.0f, 10.0f, 13.0f}},
        {.Name = "Circle",
         .Kind = SceneShapeKind::Circle,
         .Bounds = {16.3f, 44.7f, 0, 10.4f, 0},
         .Color = {0.95f, 0.75f, 0.1f, 1}},
        {.Name = "TranslucentCircle",
         .Kind = SceneShapeKind::Circle,
         .Bounds = {27.5f, 50.5f, 0, 4.25f, 0},
         .Color = {0.1f, 0.2f, 0.9f, 0.5f}},
        {.Name = "ScaledCircle",
         .Kind = SceneShapeKind::Circle,
         .Bounds = {0, 0, 0, 4.5f, 0},
         .Color = {0.6f, 0.1f, 0.8f, 1},
         .Transform = Scaling(2.0f, 84.5f, 78.3f)},
        {.Name = "Ellipse",
         .Kind = SceneShapeKind::Ellipse,
         .Bounds = {38.3f, 34.6f, 0, 30.5f, 17.2f},
         .Color = {0.3f, 0.9f, 0.9f, 0.8f}},
        // Radii up to the stroke width: the inner edge has square corners.
        {.Name = "StrokedRoundedRect",
         .Kind = SceneShapeKind::StrokedRoundedRect,
         .Bounds = {96.25f, 62.5f, 0, 26.0f, 28.75f},
         .Color = {0.1f, 0.5f, 0.9f, 0.8f},
         .Radii = {2.0f, 3.5f, 1.0f, 3.0f},
         .StrokeWidth = 3.5f},
        // Radii above the stroke width: the inner edge is curved at every
        // corner, with its antialiased fringe along the diagonals.
        {.Name = "StrokedRoundedRectLargeRadii",
         .Kind = SceneShapeKind::StrokedRoundedRect,
         .Bounds = {74.5f, 36.5f, 0, 44.0f, 22.0f},
         .Color = {0.85f, 0.35f, 0.15f, 1},
         .Radii = {4.0f, 8.0f, 6.0f, 10.0f},
         .StrokeWidth = 3.0f},
        SceneQuad("QuadAllEdges", {{8.2f, 66.4f}, {40.7f, 62.1f}, {36.3f, 90.2f}, {4.6f, 86.5f}}, 0xF,
                  {0.5f, 0.3f, 0.9f, 1}),
        SceneQuad("QuadTopAndBottomEdges", {{48.0f, 66.3f}, {72.0f, 70.8f}, {72.0f, 88.6f}, {48.0f, 84.2f}}, 0x5,
                  {0.2f, 0.6f, 0.2f, 1}),
    };
}

// Right of the shapes: the pattern image texel for pixel, scaled up with
// bilinear sampling, and its straight-alpha twin texel for pixel.
std::vector<SceneShape> ImageRows()
{
    // Every source covers the whole 16 x 16 image. ImageScaled draws it at 24 x 28 (1.5 and 1.75
    // times) from a fractional origin, and ImageStraightAlpha selects index 1.
    return {
        {.Name = "ImageOneToOne",
         .Kind = SceneShapeKind::Image,
         .Bounds = {132.0f, 8.0f, 0, 16.0f, 16.0f},
         .Source = {0, 0, 0, 16.0f, 16.0f}},
        {.Name = "ImageScaled",
         .Kind = SceneShapeKind::Image,
         .Bounds = {130.5f, 40.25f, 0, 24.0f, 28.0f},
         .Source = {0, 0, 0, 16.0f, 16.0f},
         .Smooth = true},
        {.Name = "ImageStraightAlpha",
         .Kind = SceneShapeKind::Image,
         .Bounds = {132.0f, 76.0f, 0, 16.0f, 16.0f},
         .ImageIndex = 1,
         .Source = {0, 0, 0, 16.0f, 16.0f}},
    };
}

} // namespace

// The pattern is a checker of 4 x 4 texel cells with red 230 or 20. Green rises down the rows and
// blue falls across the columns. Alpha is 255 in the left half and 160 in the right.
SceneImage MakePatternImage(uint32_t width, uint32_t height, bool premultiplied)
{
    SceneImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4), premultiplied};
    const auto scaled = [&](uint32_t value, uint32_t alpha) {
        // Premultiplies with rounding. For example, red 230 at alpha 160 gives (230 * 160 + 127) /
        // 255 = 144.
        return uint8_t(premultiplied ? (value * alpha + 127) / 255 : value);
    };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* t = &image.Texels[(size_t(y) * width + x) * 4];
            // Cells alternate, so texel (0, 0) is dark and (4, 0) is light.
            const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
            const uint32_t alpha = x < width / 2 ? 255u : 160u;
            const uint32_t red = dark ? 230u : 20u;
            // The guard avoids dividing by zero for a one-texel dimension. With 16 rows, green
            // steps 0, 17, 34 and so on up to 255.
            const uint32_t green = (y * 255u) / (height > 1 ? height - 1 : 1);
            const uint32_t blue = 255u - (x * 255u) / (width > 1 ? width - 1 : 1);
            t[0] = scaled(red, alpha);
            t[1] = scaled(green, alpha);
            t[2] = scaled(blue, alpha);
            t[3] = uint8_t(alpha);
        }
    }
    return image;
}

// Images become plain rectangles over their destination, so coverage ignores texel content. Every
// kind keeps its bounds, radii and transform.
SceneShape AsCoverageShape(SceneShape shape)
{
    if (shape.Kind == SceneShapeKind::Image)
        shape.Kind = SceneShapeKind::Rect;
    shape.Color = SceneColor{1.0f, 1.0f, 1.0f, 1.0f};
    return shape;
}

std::vector<SceneShape> SceneRows()
{
    std::vector<SceneShape> rows = ShapeRows();
    for (const SceneShape& row : ImageRows())
        rows.push_back(row);
    return rows;
}

std::vector<SceneImage> SceneTableImages()
{
    // Order matters: ImageIndex 0 and 1 in ImageRows select these two images.
    return {MakePatternImage(16, 16), MakePatternImage(16, 16, false)};
}

} // namespace mirzel::testing
