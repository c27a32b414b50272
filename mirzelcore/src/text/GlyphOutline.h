#pragma once

#include "text/CubicToQuadratics.h"

#include <mirzel/GeometryTypes.h>
#include <pyq/DynArrayVector.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

struct FT_Outline_;
struct FT_Vector_;

namespace mirzel {

// One piece of a glyph outline made only of lines and quadratics. A move or a
// line uses the first point (its target); a quadratic holds its control point
// first and its end point second. Every piece starts where the one before it
// ends.
struct OutlineSegment {
    enum Kind : uint32_t { Move = 0, Line = 1, Quadratic = 2 };
    uint32_t Kind = Move;
    Vec2 First;
    Vec2 Second;
};
static_assert(sizeof(OutlineSegment) == 20 && std::is_trivially_copyable_v<OutlineSegment>);

using OutlineSegmentList = pyq::dyn_array_vector<OutlineSegment, SecondaryArenaMemory>;

// A glyph's outline in normalised, y-down glyph space and where it goes in
// the text atlas, for the GPU distance-field generator.
struct SdfGlyphOutline {
    OutlineSegmentList Segments;
    Vec2 RegionTopLeft = {INFINITY, INFINITY};
    Vec2 RegionBottomRight = {-INFINITY, -INFINITY};
    float Spread = 0.0f;
    Vec2 Translation;
    float Size = 0.0f;
};

// Where a glyph sits in its atlas, normalised to the atlas size.
struct AtlasRegionUV {
    float U = 0.0f;
    float V = 0.0f;
    float DU = 0.0f;
    float DV = 0.0f;
};

struct OutlineBounds {
    Vec2 Bearing;
    Vec2 Minimum = {INFINITY, INFINITY};
    Vec2 Maximum = {-INFINITY, -INFINITY};
    uint8_t Success = 0;
};

// The callbacks handed to FT_Outline_Decompose; `user` is the contour's
// segment list. Coordinates arrive in 26.6 fixed point. Each returns 0.
int OutlineMoveTo(const FT_Vector_* to, void* user);
int OutlineLineTo(const FT_Vector_* to, void* user);
int OutlineConicTo(const FT_Vector_* control, const FT_Vector_* to, void* user);
int OutlineCubicTo(const FT_Vector_* control1, const FT_Vector_* control2, const FT_Vector_* to, void* user);

// Appends the lines and quadratics that replace the cubic from the list's
// current point; the same rules as the FreeType callback, in pixels.
void AppendCubic(OutlineSegmentList& segments, Vec2 control1, Vec2 control2, Vec2 end);

namespace GlyphOutline {

// Fills `contour` from a FreeType outline loaded at `size` pixels: segments
// normalised by the size and y-flipped, the atlas region and the translation
// from glyph space to atlas pixels. `atlasWidth`/`atlasHeight` are the text
// atlases' dimensions. Success 0 for a null outline or a decomposition error
// (logged "Unable to parse glyph outlines.").
OutlineBounds Decompose(const FT_Outline_* outline, SdfGlyphOutline& contour, float size, float spread,
                        float atlasWidth, float atlasHeight, const AtlasRegionUV& placement);

} // namespace GlyphOutline

// The GPU generator's list of outline records, in the calling thread's
// secondary arena.
struct SdfGlyphOutlineList {
    pyq::dyn_array_vector<SdfGlyphOutline, SecondaryArenaMemory> Records;

    // Appends copies of `records`, each with its own copy of the segment
    // array (same elements, new storage). False when the arena fails.
    bool AppendRange(const SdfGlyphOutline* records, uint32_t count);
};

} // namespace mirzel
