#pragma once

#include <mirzel/CommandBuffer.h>

#include <cstdint>
#include <vector>

namespace mirzel::testing {

// One drawing of a fixed test scene, described once and drawn both by the
// library (recorded into a command buffer) and by the reference rasteriser.
enum class SceneShapeKind {
    Rect,
    RoundedRect,
    StrokedRoundedRect,
    Circle,
    Ellipse,
    Quad,
    Image,
};

// Straight (not premultiplied) colour, 0..1.
struct SceneColor {
    float Red = 0.0f;
    float Green = 0.0f;
    float Blue = 0.0f;
    float Alpha = 1.0f;
};

struct SceneShape {
    const char* Name = "";
    SceneShapeKind Kind = SceneShapeKind::Rect;
    // Rectangle, ellipse bounds, image destination; a circle's centre in X, Y
    // and its radius in Width.
    Rect Bounds{};
    SceneColor Color{};
    CornerRadii Radii{};
    float StrokeWidth = 0.0f;
    // Applied to the shape's coordinates (row order, column vectors).
    Matrix4 Transform{};
    // Quads: corners in order top-left, top-right, bottom-right, bottom-left
    // and the anti-aliased edges (1 top, 2 left, 4 bottom, 8 right).
    Vec2 Corners[4]{};
    int32_t EdgeFlags = 0;
    // Images: index into the scene's images and the texel rectangle drawn.
    uint32_t ImageIndex = 0;
    Rect Source{};
    // Images: bilinear sampling when scaled.
    bool Smooth = false;
};

// A test image: RGBA8 texels, rows top to bottom, premultiplied or not.
struct SceneImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Texels;
    bool Premultiplied = true;
};

// An image with a hard checker pattern and a smooth gradient, partly
// transparent: scaling, channel order and premultiplication all show.
SceneImage MakePatternImage(uint32_t width, uint32_t height, bool premultiplied = true);

// The fixed test scene: shapes with fractional edges, overlapping and
// translucent ones, then images (see SceneTableImages).
std::vector<SceneShape> SceneRows();
// Its images: the pattern image premultiplied, and straight.
std::vector<SceneImage> SceneTableImages();

// Opaque white with the shape's geometry: what the reference draws to learn
// a shape's coverage.
SceneShape AsCoverageShape(SceneShape shape);

} // namespace mirzel::testing
