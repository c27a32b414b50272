#pragma once

#include <cstdint>

// The page the stand-in engine draws into every view, top-left at the view's
// top-left, in view pixels. Tests read the same table to know what the window
// must show.
namespace velmor::standin::page {

// 8-bit colour, straight (not premultiplied) alpha.
struct PageColor {
    uint8_t R, G, B, A;
};

enum class ShapeKind : uint8_t {
    Rectangle,
    RoundedRectangle, // all four corners Radius
    Circle,           // the circle inside the bounds (a square)
    Image,            // the generated image, stretched to the bounds
    FrameSquare,      // filled with FrameSquareColor of the painted frame
};

struct Shape {
    ShapeKind Kind;
    float X, Y, Width, Height;
    float Radius;
    PageColor Color; // rectangles and circles only
};

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 200;
// What the page is cleared with before its shapes.
constexpr PageColor Background{236, 232, 220, 255};

// The generated image: ImageSize x ImageSize texels in ImageBlock x ImageBlock
// blocks of one colour each, opaque, so that a scaled draw keeps each block's
// middle exact whatever the filtering.
constexpr uint32_t ImageSize = 32;
constexpr uint32_t ImageBlock = 8;

constexpr PageColor ImageTexel(uint32_t x, uint32_t y)
{
    const uint32_t bx = (x / ImageBlock) % 4;
    const uint32_t by = (y / ImageBlock) % 4;
    return {uint8_t(40 + bx * 60), uint8_t(40 + by * 60), uint8_t(((bx + by) % 2) ? 220 : 30), 255};
}

constexpr PageColor FrameSquareColor(uint32_t frameId)
{
    return {uint8_t(frameId * 37u), uint8_t(255u - (frameId * 11u) % 128u), 90, 255};
}

// Drawn in this order, over the background.
constexpr Shape Shapes[] = {
    {ShapeKind::Rectangle, 10, 10, 60, 40, 0, {220, 40, 40, 255}},
    {ShapeKind::Rectangle, 80, 10, 60, 40, 0, {40, 170, 70, 255}},
    {ShapeKind::Rectangle, 150, 10, 60, 40, 0, {30, 60, 200, 128}}, // half transparent
    {ShapeKind::RoundedRectangle, 220, 10, 90, 40, 10, {240, 150, 20, 255}},
    {ShapeKind::Circle, 10, 60, 50, 50, 0, {130, 50, 160, 255}},
    {ShapeKind::Circle, 70, 66, 40, 40, 0, {20, 150, 150, 255}},
    {ShapeKind::Image, 130, 70, float(ImageSize), float(ImageSize), 0, {}}, // 1:1
    {ShapeKind::Image, 180, 70, 2.0f * ImageSize, 2.0f * ImageSize, 0, {}}, // twice the size
    {ShapeKind::RoundedRectangle, 10, 130, 110, 50, 16, {60, 60, 70, 255}},
    {ShapeKind::FrameSquare, 270, 80, 20, 20, 0, {}},
};

// After Shapes: a rectangle drawn through a rounded-rectangle clip (clip
// value 0), so only its part inside the clip shows, the clip's corners cut
// away; the clip is reset afterwards.
constexpr Shape ClippingShape{ShapeKind::RoundedRectangle, 250, 140, 60, 50, 16, {}};
constexpr Shape ClippedShape{ShapeKind::Rectangle, 240, 136, 76, 60, 0, {90, 110, 220, 255}};

// After the clip: a rectangle filled with a linear gradient from
// GradientStart at its left edge to GradientEnd at its right edge.
constexpr Shape GradientShape{ShapeKind::Rectangle, 128, 146, 40, 40, 0, {}};
constexpr PageColor GradientStart{220, 40, 40, 255};
constexpr PageColor GradientEnd{30, 60, 200, 255};

// Then a card over its blurred shadow. The shadow is a rounded rectangle of
// the card's size in ShadowColor, moved by ShadowOffset, drawn into an image
// target that spans the card and ShadowMargin around it, blurred there by
// ShadowBlur (ApplyBlurEffect) and drawn into the page under the card.
constexpr Shape CardShape{ShapeKind::RoundedRectangle, 192, 146, 36, 32, 6, {250, 250, 250, 255}};
constexpr PageColor ShadowColor{20, 20, 40, 255};
constexpr float ShadowOffset = 4.0f;
constexpr float ShadowBlur = 8.0f;
constexpr float ShadowMargin = 12.0f;
constexpr Shape ShadowArea{ShapeKind::Rectangle, CardShape.X - ShadowMargin, CardShape.Y - ShadowMargin,
                           CardShape.Width + 2 * ShadowMargin, CardShape.Height + 2 * ShadowMargin, 0, {}};

// Then paths. A square with a square hole: the hole is a second contour,
// filled under the even-odd rule.
constexpr Shape HoledSquare{ShapeKind::Rectangle, 250, 104, 28, 28, 0, {200, 60, 120, 255}};
constexpr float HoleInset = 9.0f;

// A stroke of two lines meeting in a round join, butt caps.
struct PagePoint {
    float X, Y;
};
constexpr PagePoint JoinedStroke[] = {{286, 106}, {298, 128}, {310, 106}};
constexpr float JoinedStrokeWidth = 6.0f;
constexpr PageColor JoinedStrokeColor{40, 110, 60, 255};

// A dashed horizontal line: DashOn pixels drawn, DashOff left, from its start.
constexpr PagePoint DashedLine[] = {{126, 124}, {174, 124}};
constexpr float DashedLineWidth = 6.0f;
constexpr float DashOn = 8.0f;
constexpr float DashOff = 4.0f;
constexpr PageColor DashedLineColor{30, 30, 30, 255};

// Where the paths draw, with their strokes' half widths.
constexpr Shape PathAreas[] = {
    HoledSquare,
    {ShapeKind::Rectangle, 283, 103, 30, 29, 0, {}},
    {ShapeKind::Rectangle, 126, 121, 48, 6, 0, {}},
};

// Last, text in DejaVu Sans, each line from its pen (the left end of its
// baseline): bitmap glyphs below the library's distance-field size threshold,
// distance fields from it on, an outlined line and accented letters. Box is
// where the line's ink stays (tests skip it when probing the shapes).
struct TextLine {
    const char* Text; // UTF-8
    float PenX, PenY;
    float Size;
    PageColor Color;
    PageColor Outline; // alpha 0: no outline
    float OutlineWidth;
    Shape Box;
};

constexpr TextLine TextLines[] = {
    {"Bitmap glyphs at 9 px", 12, 120, 9, {30, 30, 40, 255}, {}, 0,
     {ShapeKind::Rectangle, 10, 111, 112, 12, 0, {}}},
    {"Distance field, 16 px", 116, 65, 16, {30, 30, 40, 255}, {}, 0,
     {ShapeKind::Rectangle, 114, 51, 200, 19, 0, {}}},
    {"\xC3\x85g\xC3\xA9", 22, 168, 32, {250, 250, 250, 255}, {}, 0, // "Ågé"
     {ShapeKind::Rectangle, 20, 135, 68, 44, 0, {}}},
    {"Outlined", 229, 36, 16, {255, 255, 255, 255}, {70, 30, 0, 255}, 2,
     {ShapeKind::Rectangle, 224, 20, 86, 22, 0, {}}},
};

// Then a colour glyph, from a colour font the stand-in carries: a square
// (ColorGlyphSquare) painted with a linear gradient from ColorGlyphStart at
// its left edge to ColorGlyphEnd at its right.
constexpr const char* ColorGlyphText = "A";
constexpr PagePoint ColorGlyphPen{296, 98};
constexpr float ColorGlyphSize = 20.0f;
constexpr Shape ColorGlyphSquare{ShapeKind::Rectangle, 296, 82, 16, 16, 0, {}};
constexpr PageColor ColorGlyphStart{220, 40, 40, 255};
constexpr PageColor ColorGlyphEnd{30, 60, 200, 255};

// Then a sublayer over a backdrop rectangle, drawn with multiply (blend mode
// 1) at SublayerOpacity: its two shapes overlap, the second over the first
// inside the sublayer, and the layer blends once as a whole, partly over the
// backdrop and partly over the background. SublayerArea spans all of it.
constexpr Shape SublayerBackdrop{ShapeKind::Rectangle, 10, 184, 56, 14, 0, {204, 153, 102, 255}};
constexpr Shape SublayerShapes[] = {
    {ShapeKind::Rectangle, 36, 183, 22, 11, 0, {128, 255, 64, 255}},
    {ShapeKind::Rectangle, 50, 188, 30, 10, 0, {64, 160, 255, 255}},
};
constexpr float SublayerOpacity = 0.7f;
constexpr uint32_t SublayerMode = 1; // multiply
constexpr Shape SublayerArea{ShapeKind::Rectangle, 10, 183, 70, 15, 0, {}};

} // namespace velmor::standin::page
