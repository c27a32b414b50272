#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The item records executors append for a draw and the generators expand
// into vertices at execution, and the per-draw record beside each
// DrawCallRecord. All are plain values copied into growable lists.

namespace mirzel {

// What a DrawCallRecord's reserved room is filled with (its Kind byte).
enum GeometryKindValue : uint8_t {
    GK_AARects = 0,
    GK_InstancedQuads = 1,
    GK_Quads = 2,
    GK_PlainQuads = 3,
    GK_StrokedRects = 4,
    GK_FilledRects = 5,
    GK_TexturedRects = 6,
    GK_PatternRects = 7,
    GK_Rects = 8,
    GK_RoundedImageRects = 9,
    GK_ImageEllipses = 10,
    GK_FilledEllipses = 11,
    GK_StrokedEllipses = 12,
    GK_FilledRoundedRects = 13,
    GK_StrokedRoundedRects = 14,
    GK_GlyphQuads = 15,
    GK_GlyphDrawerFirst = 16,
    GK_GlyphDrawerSecond = 17,
    GK_ClearQuads = 18,
    GK_QuadIndices = 19,
    GK_AARectIndices = 20,
    GK_TessellatedPaths = 21,
    GK_PathAtlasFills = 22,
    GK_CornerValueRects = 23,
    GK_FreeTexturedQuads = 24,
    GK_LastKind = 24,
};

// Edge flags of kinds 2 and 7: top, left, bottom, right.
enum EdgeFlag : uint32_t {
    EdgeTop = 1,
    EdgeLeft = 2,
    EdgeBottom = 4,
    EdgeRight = 8,
};

#define MIRZEL_ITEM_LAYOUT(Type, Bytes)                                                                                \
    static_assert(sizeof(Type) == (Bytes));                                                                            \
    static_assert(std::is_trivially_copyable_v<Type>)

// The common rectangle item (kinds 0, 1, 5, 6, 7, 8, 23).
struct TexturedQuad {
    float X, Y, Z, Width, Height;
    float U, V, TexWidth, TexHeight;
    float Alpha;
    uint32_t CBIndices;
};
MIRZEL_ITEM_LAYOUT(TexturedQuad, 44);
static_assert(offsetof(TexturedQuad, U) == 20 && offsetof(TexturedQuad, Alpha) == 36);

// Kinds 9 and 13; kind 13 does not read the texture rectangle.
struct RoundedRectInstance {
    float X, Y, Z, Width, Height;
    float Radii[4]; // top-left, top-right, bottom-right, bottom-left
    float U, V, TexWidth, TexHeight;
    uint32_t CBIndices;
};
MIRZEL_ITEM_LAYOUT(RoundedRectInstance, 56);
static_assert(offsetof(RoundedRectInstance, Radii) == 20 && offsetof(RoundedRectInstance, U) == 36);

// Kinds 10 and 11. Kind 11 hands words 5-8 to the pixel stage as they are;
// kind 10 hands on the centre and writes the x radius as every vertex's z
// (the image-circle shader's radius), so the Z word is not read by either.
struct EllipseInstance {
    float X, Y, Z, Width, Height;
    float CenterX, CenterY, RadiusX, RadiusY;
    float U, V, TexWidth, TexHeight;
    uint32_t CBIndices;
};
MIRZEL_ITEM_LAYOUT(EllipseInstance, 56);
static_assert(offsetof(EllipseInstance, CenterX) == 20 && offsetof(EllipseInstance, U) == 36);

// Kind 4.
struct StrokedRectInstance {
    float X, Y, Z, Width, Height;
    float StrokeX, StrokeY;
    uint32_t CBIndices;
};
MIRZEL_ITEM_LAYOUT(StrokedRectInstance, 32);

// Kind 12: the band rectangle, its thickness and four pixel-stage values.
struct StrokedEllipseInstance {
    float X, Y, Z, Width, Height;
    float ThicknessX, ThicknessY;
    float CenterX, CenterY, RadiusX, RadiusY;
    uint32_t CBIndices;
};
MIRZEL_ITEM_LAYOUT(StrokedEllipseInstance, 48);
static_assert(offsetof(StrokedEllipseInstance, CenterX) == 28);

// Kinds 2 and 3: corners top-left, top-right, bottom-right, bottom-left.
struct QuadItem {
    float Corners[4][3];
    float TexRect[4]; // (0, 0, 1, 1) from the executors; not read by the generators
    uint32_t CBIndices;
};
MIRZEL_ITEM_LAYOUT(QuadItem, 68);
static_assert(offsetof(QuadItem, CBIndices) == 64);

// Kind 14.
struct StrokeRoundedRectItem {
    float X, Y, Z, Width, Height;
    float Radii[4]; // top-left, top-right, bottom-right, bottom-left
    float StrokeWidth;
    uint32_t CBIndices;
};
MIRZEL_ITEM_LAYOUT(StrokeRoundedRectItem, 44);

// One per DrawCallRecord, same position: where the draw's items start and
// the per-kind values of its generator.
struct GeometryDrawRecord {
    uint32_t First;       // first item (kind 21: instance word; 22: mesh; 24: colour)
    uint32_t Second;      // edge flags / float list / glyph runs; -1 when unused
    uint32_t Third;       // kind 21: third instance word; 22: vertex count
    uint8_t Flip;         // write v as 1 - v
    uint8_t Transpose;    // swap the texture corners 1 and 3 (kinds 8, 23)
    uint8_t Padding[2];   // written zero
    float ScaleX, ScaleY; // pixels per local unit
    float Value;          // default alpha; kind 21 instance count; kind 18 depth
    uint32_t Words[4];    // kind 18: clear colour (f32 bits); kind 22: source vertex, index count
};
MIRZEL_ITEM_LAYOUT(GeometryDrawRecord, 44);
static_assert(offsetof(GeometryDrawRecord, Flip) == 12 && offsetof(GeometryDrawRecord, ScaleX) == 16);
static_assert(offsetof(GeometryDrawRecord, Value) == 24 && offsetof(GeometryDrawRecord, Words) == 28);

// The record the executors write: first item, no second or third list,
// scale pair, value 1.0.
inline GeometryDrawRecord MakeGeometryDrawRecord(uint32_t first, float scaleX, float scaleY, uint8_t flip = 0)
{
    GeometryDrawRecord record{};
    record.First = first;
    record.Second = UINT32_MAX;
    record.Third = UINT32_MAX;
    record.Flip = flip;
    record.ScaleX = scaleX;
    record.ScaleY = scaleY;
    record.Value = 1.0f;
    return record;
}

#undef MIRZEL_ITEM_LAYOUT

} // namespace mirzel
