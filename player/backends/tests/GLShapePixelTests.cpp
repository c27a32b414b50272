// The fixed shape scene drawn through the whole library (recording, scene
// processing, back-end execution on OpenGL) against the same scene drawn by
// Cairo.
#include "support/CairoReference.h"
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"
#include "support/RecordedScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirzel {
namespace {

using testing::SceneColor;
using testing::SceneImage;
using testing::SceneShape;
using testing::SceneShapeKind;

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

Matrix4 Scaling(float factor, float x, float y)
{
    Matrix4 m;
    m.M[0] = m.M[5] = factor;
    m.M[3] = x;
    m.M[7] = y;
    return m;
}

SceneShape Quad(const char* name, std::initializer_list<Vec2> corners, int32_t edgeFlags, SceneColor color)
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
        // Radii up to the stroke width: a corner with a larger radius loses
        // its inner fringe where the geometry meets the inner circle on the
        // diagonal (up to a third of a pixel's coverage), beyond the edge
        // tolerance; such corners stay out until the geometry covers it.
        {.Name = "StrokedRoundedRect",
         .Kind = SceneShapeKind::StrokedRoundedRect,
         .Bounds = {96.25f, 62.5f, 0, 26.0f, 28.75f},
         .Color = {0.1f, 0.5f, 0.9f, 0.8f},
         .Radii = {2.0f, 3.5f, 1.0f, 3.0f},
         .StrokeWidth = 3.5f},
        Quad("QuadAllEdges", {{8.2f, 66.4f}, {40.7f, 62.1f}, {36.3f, 90.2f}, {4.6f, 86.5f}}, 0xF,
             {0.5f, 0.3f, 0.9f, 1}),
        Quad("QuadTopAndBottomEdges", {{48.0f, 66.3f}, {72.0f, 70.8f}, {72.0f, 88.6f}, {48.0f, 84.2f}}, 0x5,
             {0.2f, 0.6f, 0.2f, 1}),
    };
}

std::vector<SceneImage> Images()
{
    return {testing::MakePatternImage(16, 16), testing::MakePatternImage(16, 16, false)};
}

// Right of the shapes: the pattern image texel for pixel, scaled up with
// bilinear sampling, and its straight-alpha twin texel for pixel.
std::vector<SceneShape> ImageRows()
{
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

std::vector<SceneShape> SceneRows()
{
    std::vector<SceneShape> rows = ShapeRows();
    for (const SceneShape& row : ImageRows())
        rows.push_back(row);
    return rows;
}

class GLShapePixelTest : public testing::LibraryPixelTest {
protected:
    testing::RgbaImage Draw(const std::vector<SceneShape>& shapes, const std::vector<SceneImage>& images)
    {
        return Render([&](CommandBuffer& buffer) {
            const std::vector<Image> names = testing::RecordSceneImages(buffer, images);
            for (const SceneShape& shape : shapes)
                testing::RecordShape(buffer, shape, names);
        });
    }

    std::vector<testing::RgbaImage> Coverages(const std::vector<SceneShape>& shapes)
    {
        std::vector<testing::RgbaImage> coverages;
        for (const SceneShape& shape : shapes)
            coverages.push_back(testing::DrawWithCairo({testing::AsCoverageShape(shape)}, {}, Width, Height));
        return coverages;
    }

    // Compares, and on failure leaves both pictures in the working folder.
    void ExpectMatches(const std::vector<SceneShape>& shapes, const std::string& name)
    {
        const bool usesImages = std::any_of(shapes.begin(), shapes.end(),
                                            [](const SceneShape& s) { return s.Kind == SceneShapeKind::Image; });
        const std::vector<SceneImage> images = usesImages ? Images() : std::vector<SceneImage>{};
        m_Log.Clear();
        const testing::RgbaImage got = Draw(shapes, images);
        const testing::RgbaImage want = testing::DrawWithCairo(shapes, images, Width, Height);
        const testing::PixelTolerance tolerance;
        const testing::PixelComparison result =
            testing::ComparePixels(got, want, testing::FindEdgePixels(Coverages(shapes)), tolerance);
        EXPECT_TRUE(result.Within(tolerance)) << name << ": " << result.Describe();
        if (!result.Within(tolerance)) {
            testing::WritePng(got, name + "-drawn.png");
            testing::WritePng(want, name + "-reference.png");
        }
        if (shapes.size() == 1) {
            EXPECT_LE(testing::SummedAlphaError(got, want), tolerance.SummedAlpha) << name;
        }
        EXPECT_TRUE(Problems().empty()) << name << ": " << (Problems().empty() ? "" : Problems().front());
    }
};

// An opaque clear replaces the target's pixels: the reference is the colour
// painted over transparent. (The clear colour reaches the target as given,
// not premultiplied.)
TEST_F(GLShapePixelTest, ClearColorsMatchTheReference)
{
    for (const SceneColor& color : {SceneColor{0.9f, 0.5f, 0.1f, 1.0f}, SceneColor{0.2f, 0.4f, 0.8f, 1.0f}}) {
        const testing::RgbaImage got = Render([&](CommandBuffer& buffer) {
            Color clear;
            clear.Alpha = color.Alpha;
            clear.Red = color.Red;
            clear.Green = color.Green;
            clear.Blue = color.Blue;
            buffer.Clear(clear, false);
        });
        const SceneShape whole{.Bounds = {0, 0, 0, float(Width), float(Height)}, .Color = color};
        const testing::RgbaImage want = testing::DrawWithCairo({whole}, {}, Width, Height);
        const testing::PixelComparison result = testing::ComparePixels(got, want, {}, testing::PixelTolerance{});
        EXPECT_TRUE(result.Within(testing::PixelTolerance{})) << result.Describe();
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

TEST_F(GLShapePixelTest, EachShapeAloneMatchesTheReference)
{
    for (const SceneShape& shape : SceneRows())
        ExpectMatches({shape}, shape.Name);
}

TEST_F(GLShapePixelTest, WholeSceneMatchesTheReference)
{
    ExpectMatches(SceneRows(), "WholeScene");
}

} // namespace
} // namespace mirzel
