/*
 * FreeType glyph outlines are turned into flat lists of move, line and quadratic segments for
 * distance-field generation. Decompose drives FT_Outline_Decompose with the four callbacks, which
 * append to the contour's segment list. Curves that collapse are dropped or turned into lines, and
 * cubics are split into quadratics. Decompose then normalises the points by the glyph size, flips
 * y and works out where the outline lands in its atlas region. AppendRange deep-copies such
 * outlines into a list.
 */
#include "text/GlyphOutline.h"

#include "logging/LibraryLogger.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace mirzel {

namespace {

// Equal to 1/64, this turns FreeType's 26.6 fixed-point outline units into pixels.
constexpr float FixedToPixels = 0.015625f;
constexpr float SamePointTolerance = 0.001f;
constexpr float CubicTolerance = 0.001f;

Vec2 ToPixels(const FT_Vector_* v)
{
    return {float(v->x) * FixedToPixels, float(v->y) * FixedToPixels};
}

bool SamePoint(Vec2 a, Vec2 b)
{
    return std::fabs(a.X - b.X) <= SamePointTolerance && std::fabs(a.Y - b.Y) <= SamePointTolerance;
}

Vec2 CurrentPoint(const OutlineSegmentList& segments)
{
    if (segments.Empty())
        return {};
    const OutlineSegment& last = segments[segments.Size() - 1];
    // A quadratic keeps its control point in First and its end in Second, while moves and lines
    // keep their end in First. An empty list yields the origin.
    return last.Kind == OutlineSegment::Quadratic ? last.Second : last.First;
}

void Append(OutlineSegmentList& segments, uint32_t kind, Vec2 first, Vec2 second = {})
{
    OutlineSegment segment;
    segment.Kind = kind;
    segment.First = first;
    segment.Second = second;
    segments.PushBack(segment);
}

void AppendLine(OutlineSegmentList& segments, Vec2 to) { Append(segments, OutlineSegment::Line, to); }

} // namespace

int OutlineMoveTo(const FT_Vector_* to, void* user)
{
    Append(*static_cast<OutlineSegmentList*>(user), OutlineSegment::Move, ToPixels(to));
    return 0;
}

int OutlineLineTo(const FT_Vector_* to, void* user)
{
    auto& segments = *static_cast<OutlineSegmentList*>(user);
    const Vec2 point = ToPixels(to);
    // A line to the current point (within 0.001 px) is dropped.
    if (!SamePoint(point, CurrentPoint(segments)))
        AppendLine(segments, point);
    return 0;
}

int OutlineConicTo(const FT_Vector_* control, const FT_Vector_* to, void* user)
{
    auto& segments = *static_cast<OutlineSegmentList*>(user);
    const Vec2 start = CurrentPoint(segments);
    const Vec2 c = ToPixels(control);
    const Vec2 e = ToPixels(to);
    // If the control lies on the end, the curve is a straight line. If it lies on the start, it is
    // a line to the end unless all three points coincide, in which case nothing is appended.
    if (!SamePoint(c, start)) {
        if (SamePoint(c, e))
            AppendLine(segments, c);
        else
            Append(segments, OutlineSegment::Quadratic, c, e);
    } else if (!(SamePoint(c, e) && SamePoint(start, e))) {
        AppendLine(segments, e);
    }
    return 0;
}

int OutlineCubicTo(const FT_Vector_* control1, const FT_Vector_* control2, const FT_Vector_* to, void* user)
{
    AppendCubic(*static_cast<OutlineSegmentList*>(user), ToPixels(control1), ToPixels(control2), ToPixels(to));
    return 0;
}

void AppendCubic(OutlineSegmentList& segments, Vec2 control1, Vec2 control2, Vec2 end)
{
    Vec2 start = CurrentPoint(segments);
    OutlinePointList points;
    // If the conversion fails, the cubic is dropped and nothing is appended.
    if (!CubicToQuadratics(start, control1, control2, end, CubicTolerance, points))
        return;
    // The points are read as pairs, with the control at the odd index i and the end at i+1. The
    // start moves to each appended end.
    for (uint32_t i = 1; i + 1 < points.Size(); i += 2) {
        const Vec2 q = points[i];
        const Vec2 p = points[i + 1];
        if (SamePoint(q, start)) {
            if (SamePoint(p, start))
                continue;
            AppendLine(segments, p);
        } else if (SamePoint(q, p)) {
            AppendLine(segments, q);
        } else if (std::fabs((q.X - start.X) * (p.Y - start.Y) - (p.X - start.X) * (q.Y - start.Y)) <
                   SamePointTolerance) {
            if (SamePoint(p, start))
                continue;
            AppendLine(segments, p);
        } else {
            Append(segments, OutlineSegment::Quadratic, q, p);
        }
        start = p;
    }
}

namespace GlyphOutline {

OutlineBounds Decompose(const FT_Outline_* outline, SdfGlyphOutline& contour, float size, float spread,
                        float atlasWidth, float atlasHeight, const AtlasRegionUV& placement)
{
    OutlineBounds bounds;
    if (!outline)
        return bounds;
    // A shift and delta of 0 pass FreeType's coordinates through unchanged.
    static const FT_Outline_Funcs callbacks = {OutlineMoveTo, OutlineLineTo, OutlineConicTo, OutlineCubicTo, 0, 0};
    if (FT_Outline_Decompose(const_cast<FT_Outline*>(outline), &callbacks, &contour.Segments) != 0) {
        Logging::LibraryLogger::LogError("Unable to parse glyph outlines.");
        return bounds;
    }

    // Bounds are taken on the unflipped normalised points, before y becomes 1 - y, so Maximum.Y is
    // the glyph's top.
    const auto normalise = [&](Vec2& point) {
        const Vec2 n = {point.X / size, point.Y / size};
        bounds.Minimum = {std::min(bounds.Minimum.X, n.X), std::min(bounds.Minimum.Y, n.Y)};
        bounds.Maximum = {std::max(bounds.Maximum.X, n.X), std::max(bounds.Maximum.Y, n.Y)};
        point = {n.X, 1.0f - n.Y};
    };
    for (OutlineSegment& segment : contour.Segments) {
        normalise(segment.First);
        if (segment.Kind == OutlineSegment::Quadratic)
            normalise(segment.Second);
    }

    // For example, with size 32, Minimum.X 0.1 and spread 4, the x bearing is 3.2 - 4 = -0.8.
    bounds.Bearing = {size * bounds.Minimum.X - spread, size * bounds.Maximum.Y + spread};
    contour.Size = size;
    contour.RegionTopLeft = {atlasWidth * placement.U, atlasHeight * placement.V};
    contour.RegionBottomRight = {(placement.U + placement.DU) * atlasWidth, (placement.V + placement.DV) * atlasHeight};
    contour.Spread = spread;
    // This maps scaled points so the outline's left and top edges sit spread texels inside the
    // region. With atlas width 1024, U 0.5, spread 4, size 32 and Minimum.X 0.1, the x offset is
    // 512 + 4 - 3.2 = 512.8.
    contour.Translation = {atlasWidth * placement.U + spread - size * bounds.Minimum.X,
                           atlasHeight * placement.V + spread - (size - size * bounds.Maximum.Y)};
    // Success is set only here, after a successful decomposition.
    bounds.Success = 1;
    return bounds;
}

} // namespace GlyphOutline

bool SdfGlyphOutlineList::AppendRange(const SdfGlyphOutline* records, uint32_t count)
{
    // Room for all copies is reserved first. If a later step fails, the copies made so far stay in
    // Records and false is returned.
    if (!Records.Reserve(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const SdfGlyphOutline& source = records[i];
        SdfGlyphOutline* copy = Records.EmplaceBackSlot();
        if (!copy)
            return false;
        ::new (static_cast<void*>(copy)) SdfGlyphOutline();
        // Segments are sized to the source before being pushed one by one.
        if (!copy->Segments.Reallocate(source.Segments.Size()))
            return false;
        for (const OutlineSegment& segment : source.Segments)
            copy->Segments.PushBack(segment);
        copy->RegionTopLeft = source.RegionTopLeft;
        copy->RegionBottomRight = source.RegionBottomRight;
        copy->Spread = source.Spread;
        copy->Translation = source.Translation;
        copy->Size = source.Size;
    }
    return true;
}

} // namespace mirzel
