// The fixed shape scene drawn through the whole library (recording, scene
// processing, back-end execution on OpenGL) against the same scene drawn by
// Cairo.
#include "support/CairoReference.h"
#include "support/LibraryPixelHarness.h"
#include "support/PixelComparison.h"
#include "support/RecordedScene.h"

#include <algorithm>

namespace mirzel {
namespace {

using testing::SceneColor;
using testing::SceneImage;
using testing::SceneShape;
using testing::SceneShapeKind;
using testing::SceneRows;

// Fixture over the library harness: each test draws through the whole library with Render and
// compares the result against a Cairo drawing of the same scene at the harness's Width x Height.
class GLShapePixelTest : public testing::LibraryPixelTest {
protected:
    // Images are recorded first so that every shape can refer to them by the names the recording
    // returned; the shapes follow in table order, so later shapes paint over earlier ones.
    testing::RgbaImage Draw(const std::vector<SceneShape>& shapes, const std::vector<SceneImage>& images)
    {
        return Render([&](CommandBuffer& buffer) {
            const std::vector<Image> names = testing::RecordSceneImages(buffer, images);
            for (const SceneShape& shape : shapes)
                testing::RecordShape(buffer, shape, names);
        });
    }

    // One Cairo picture per shape, each drawn alone as a coverage shape; the edge finder takes all
    // of them, so a pixel on any shape's edge gets the edge tolerance even where other shapes
    // cover it.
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
        // The image table is built only when at least one shape draws an image; otherwise both
        // renderers get an empty image list.
        const bool usesImages = std::any_of(shapes.begin(), shapes.end(),
                                            [](const SceneShape& s) { return s.Kind == SceneShapeKind::Image; });
        const std::vector<SceneImage> images = usesImages ? testing::SceneTableImages() : std::vector<SceneImage>{};
        // Emptied first so that Problems() at the end reports only what this drawing logged.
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
        // Summed alpha is checked only for a single shape; in the whole scene, overlapping shapes
        // are held to the per-pixel comparison alone.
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
    // Both colours are opaque, so premultiplying them changes nothing, and the unpremultiplied
    // clear and the Cairo rectangle can agree.
    for (const SceneColor& color : {SceneColor{0.9f, 0.5f, 0.1f, 1.0f}, SceneColor{0.2f, 0.4f, 0.8f, 1.0f}}) {
        const testing::RgbaImage got = Render([&](CommandBuffer& buffer) {
            Color clear;
            clear.Alpha = color.Alpha;
            clear.Red = color.Red;
            clear.Green = color.Green;
            clear.Blue = color.Blue;
            buffer.Clear(clear, false);
        });
        // A rectangle covering the whole target in the clear colour, painted over transparent by
        // Cairo.
        const SceneShape whole{.Bounds = {0, 0, 0, float(Width), float(Height)}, .Color = color};
        const testing::RgbaImage want = testing::DrawWithCairo({whole}, {}, Width, Height);
        // No edge pixels are passed, so every pixel is held to the interior tolerance.
        const testing::PixelComparison result = testing::ComparePixels(got, want, {}, testing::PixelTolerance{});
        EXPECT_TRUE(result.Within(testing::PixelTolerance{})) << result.Describe();
    }
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems().front());
}

TEST_F(GLShapePixelTest, EachShapeAloneMatchesTheReference)
{
    // Each row of the scene table is checked on its own, under its own name, so a failure points
    // at one shape.
    for (const SceneShape& shape : SceneRows())
        ExpectMatches({shape}, shape.Name);
}

TEST_F(GLShapePixelTest, WholeSceneMatchesTheReference)
{
    ExpectMatches(SceneRows(), "WholeScene");
}

} // namespace
} // namespace mirzel
