// The path operations that append several records or derive their points:
// each reserves its whole size first, so a shape is appended whole or not at
// all.
#include "logging/LibraryLogger.h"
#include "math/CurveConstants.h"
#include "path/PathArcs.h"
#include "path/PathCommands.h"
#include "path/PathImpl.h"
#include "path/SharedPathData.h"

#include <cmath>

namespace mirzel {
namespace {

using PathCommands::RecordSize;

// Control arm of a quarter ellipse per unit radius.
constexpr float EllipseArm = 0.5522848f;

// Linear interpolation: a fraction of 0 gives `from` and 1 gives `to`.
Vec2 Toward(Vec2 from, Vec2 to, float fraction)
{
    return Vec2{from.X + fraction * (to.X - from.X), from.Y + fraction * (to.Y - from.Y)};
}

} // namespace

void PathImpl::QuadTo(Vec2 control, Vec2 end)
{
    const SharedPathData* current = DataOnDemand();
    // A quadratic needs a start point, so on a path without points this does nothing.
    if (!current || current->PointCount() == 0)
        return;
    // Read before DataForChange, which may release the data `current` points to when it copies.
    const Vec2 start = current->CurrentPoint();
    if (SharedPathData* data = DataForChange(RecordSize(3)))
        data->AppendCubicTo(Toward(start, control, QuadToCubic), Toward(end, control, QuadToCubic), end);
}

void PathImpl::ArcTo(Vec2 point1, Vec2 point2, float radius)
{
    const SharedPathData* current = DataOnDemand();
    if (!current || current->PointCount() == 0)
        return;
    const PathArcs::TangentArc arc = PathArcs::ComputeTangentArc(current->CurrentPoint(), point1, point2, radius);
    // When ComputeTangentArc reports LineOnly, only a straight line to point1 is added.
    if (arc.LineOnly)
        LineTo(point1);
    else
        Arc(arc.Center, radius, arc.StartAngle, arc.EndAngle, arc.Anticlockwise);
}

void PathImpl::Arc(Vec2 center, float radius, float startAngle, float endAngle, bool anticlockwise)
{
    // Points of such arcs would be infinite or NaN and poison the bounds and
    // the hash.
    if (!(radius >= 0.0f) || !std::isfinite(radius)) {
        Logging::LibraryLogger::LogError("Path arc with a negative or non-finite radius ignored!");
        return;
    }
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle)) {
        Logging::LibraryLogger::LogError("Path arc with a non-finite angle ignored!");
        return;
    }
    const PathArcs::ArcGeometry arc = PathArcs::ComputeArc(center, radius, startAngle, endAngle, anticlockwise);
    // Checked before DataForChange; the count is the same on the copy. A path with commands joins
    // the arc with a line to its start, and an empty path begins a contour there.
    const bool continues = m_Data && m_Data->CommandCount() > 0;
    // One record for the lead point plus one cubic record per segment, reserved at once so the arc
    // is appended whole.
    SharedPathData* data = DataForChange(RecordSize(1) + arc.SegmentCount * RecordSize(3));
    if (!data)
        return;
    if (continues)
        data->AppendLineTo(arc.Start);
    else
        data->AppendMoveTo(arc.Start);
    for (uint32_t i = 0; i < arc.SegmentCount; ++i)
        data->AppendCubicTo(arc.Segments[i].Control1, arc.Segments[i].Control2, arc.Segments[i].End);
}

void PathImpl::Ellipse(Vec2 center, Vec2 radii)
{
    // A MoveTo, four cubic quarters and a Close.
    SharedPathData* data = DataForChange(RecordSize(1) + 4 * RecordSize(3) + RecordSize(0));
    if (!data)
        return;
    const float cx = center.X, cy = center.Y, rx = radii.X, ry = radii.Y;
    // Control arms scale with each radius: rx 10 gives kx of about 5.52.
    const float kx = EllipseArm * rx, ky = EllipseArm * ry;
    // Starts at the left-most point. The quarters pass through (cx, cy+ry), the right-most point
    // and (cx, cy-ry), then return to the start.
    data->AppendMoveTo(Vec2{cx - rx, cy});
    data->AppendCubicTo(Vec2{cx - rx, cy + ky}, Vec2{cx - kx, cy + ry}, Vec2{cx, cy + ry});
    data->AppendCubicTo(Vec2{cx + kx, cy + ry}, Vec2{cx + rx, cy + ky}, Vec2{cx + rx, cy});
    data->AppendCubicTo(Vec2{cx + rx, cy - ky}, Vec2{cx + kx, cy - ry}, Vec2{cx, cy - ry});
    data->AppendCubicTo(Vec2{cx - kx, cy - ry}, Vec2{cx - rx, cy - ky}, Vec2{cx - rx, cy});
    data->AppendClose();
}

void PathImpl::Rect(const mirzel::Rect& rect)
{
    // Four one-point records and a Close.
    SharedPathData* data = DataForChange(4 * RecordSize(1) + RecordSize(0));
    if (!data)
        return;
    // Corners go in the order origin, +width, +width+height, +height, using the sizes exactly as
    // given.
    data->AppendMoveTo(Vec2{rect.X, rect.Y});
    data->AppendLineTo(Vec2{rect.X + rect.Width, rect.Y});
    data->AppendLineTo(Vec2{rect.X + rect.Width, rect.Y + rect.Height});
    data->AppendLineTo(Vec2{rect.X, rect.Y + rect.Height});
    data->AppendClose();
}

} // namespace mirzel
