/*
 * Strokes every LineTo of a MoveTo/LineTo path as its own rectangle. A counting pass checks the
 * command kinds and counts segments so that the output is reserved once; a second pass then emits
 * the rectangles. With anti-aliasing, the rectangle's corners get coverage 1 and an outer ring of
 * coverage-0 corners, all snapped to quarter pixels.
 */
#include "tessellation/LineSegmentStrokes.h"

#include "logging/LibraryLogger.h"
#include "math/Tolerances.h"
#include "path/PathCommands.h"

#include <cmath>

namespace mirzel {
namespace {

using PathCommands::RecordReader;
using Step = RecordReader::Step;


// Rounds to the nearest quarter: 10.13 × 4 = 40.52 rounds to 41, giving 10.25.
float Snap(float value, bool snap)
{
    return snap ? std::round(value * 4.0f) * 0.25f : value;
}

// The caller passes only points that differ by more than GeometryTolerance, so `length` is never
// zero here.
void Segment(TessellationOutput& output, Vec2 p0, Vec2 p1, float half, float extension, bool antialiased)
{
    const float dx = p1.X - p0.X, dy = p1.Y - p0.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / length, uy = dy / length;
    const float nx = uy, ny = -ux;
    // Corners in ring order: start left, end left, end right, start right.
    const float along[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float across[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    const uint32_t base = output.Vertices.Size();
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec2 end = along[i] < 0.0f ? p0 : p1;
        const float x = end.X + along[i] * extension * ux + across[i] * half * nx;
        const float y = end.Y + along[i] * extension * uy + across[i] * half * ny;
        output.Put(Snap(x, antialiased), Snap(y, antialiased), 0.0f, 1.0f);
    }
    const uint32_t body[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t index : body)
        output.PutIndex(base + index);
    if (!antialiased)
        return;
    for (uint32_t i = 0; i < 4; ++i) {
        const PathVertex inner = output.Vertices[base + i];
        // Each outer corner moves half a pixel along the segment and half a pixel across it, away
        // from the rectangle, so every side gains a half-pixel band.
        const float ox = 0.5f * (along[i] * ux + across[i] * nx), oy = 0.5f * (along[i] * uy + across[i] * ny);
        output.Put(Snap(inner.X + ox, true), Snap(inner.Y + oy, true), 0.0f, 0.0f);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t j = (i + 1) % 4;
        // Two triangles join inner side i–j to its outer copy. Four sides make 24 indices, which
        // with the body's six give the 30 reserved per segment.
        const uint32_t ring[6] = {i, i + 4, j + 4, i, j + 4, j};
        for (uint32_t index : ring)
            output.PutIndex(base + index);
    }
}

} // namespace

bool StrokeLineSegmentCommands(const PathCommandBytes& commands, const TessellationRequest& request, bool antialiased,
                               TessellationOutput& output)
{
    if (request.LineCap != LineCaps::Butt && request.LineCap != LineCaps::Square) {
        Logging::LibraryLogger::LogAssert(
            "Drawing a multi-line segment through the fast path is only supported for butt/square line caps!");
        return false;
    }
    uint64_t segments = 0;
    RecordReader counter(commands.Bytes, commands.Length, commands.CommandCount);
    for (Step step = counter.Next(); step != Step::End; step = counter.Next()) {
        if (step == Step::Invalid || (counter.Code() != PathCommands::MoveTo && counter.Code() != PathCommands::LineTo))
            return !Logging::LibraryLogger::LogAssert("Unexpected command type in line segment!");
        segments += counter.Code() == PathCommands::LineTo;
    }
    const uint64_t perSegment = antialiased ? 8 : 4;
    const uint64_t indicesPerSegment = antialiased ? 30 : 6;
    // Thirty indices per segment bound its eight vertices, so one check covers both casts.
    // Duplicate points skipped later only leave the reservation larger than needed.
    if (segments * indicesPerSegment > UINT32_MAX || !output.Vertices.Reserve(uint32_t(segments * perSegment)) ||
        !output.Indices.Reserve(uint32_t(segments * indicesPerSegment))) {
        Logging::LibraryLogger::LogWarning("Out of memory while stroking a path!");
        return false;
    }
    // The half-width uses the smaller scale: width 2 at scales 3 and 1.5 gives 1.5.
    const float half = request.StrokeWidth * std::fmin(request.ScaleX, request.ScaleY) * 0.5f;
    const float extension = request.LineCap == LineCaps::Square ? half : 0.0f;
    RecordReader reader(commands.Bytes, commands.Length, commands.CommandCount);
    Vec2 previous;
    bool started = false;
    for (Step step = reader.Next(); step != Step::End; step = reader.Next()) {
        const Vec2 point = reader.Point(0);
        if (reader.Code() == PathCommands::LineTo && started &&
            (std::fabs(point.X - previous.X) > GeometryTolerance || std::fabs(point.Y - previous.Y) > GeometryTolerance))
            Segment(output, previous, point, half, extension, antialiased);
        // Every command moves `previous`, drawn or not, so a MoveTo starts a new run and a skipped
        // duplicate still starts the next segment.
        previous = point;
        started = true;
    }
    output.GeometryKind = GeometryKinds::LineSegments;
    return true;
}

} // namespace mirzel
