/*
 * Turns paths into cubic patches for the path atlas, each fanned around the centre of its contour.
 * BuildPathPatches reserves output space and passes every input to PatchPath. PatchPath reads the
 * commands, transforms the points and gathers one contour's segments in thread scratch memory.
 * PatchBuilder::Contour then picks the fan point and emits each segment as one or more cubics:
 * lines become straight cubics, cubics that are raised quadratics are split in quadratic form, and
 * curves measuring above ChopThreshold are cut into pieces of equal parameter length. Each patch
 * gets a resolve level from its measure, and the output keeps running vertex and index totals.
 */
#include "tessellation/PathPatches.h"

#include "logging/LibraryLogger.h"
#include "math/CurveConstants.h"
#include "math/Tolerances.h"
#include "memory/ThreadScratchScope.h"
#include "path/PathCommands.h"
#include "path/SharedPathData.h"
#include "tessellation/PathContours.h"
#include "tessellation/ScratchRewind.h"

#include <cmath>

namespace mirzel {
namespace {

using PathCommands::RecordReader;
using Step = RecordReader::Step;

// A measure at or below this maps to level 5 or less, the most a curve gets without being chopped.
constexpr float ChopThreshold = 1048576.0f;     // 2^20: 32 segments
// Pieces treats larger measures as this value, and LevelFor gives them MaxResolveLevel.
constexpr float ChopCeiling = 1099511627776.0f; // 2^40

Vec2 Mix(Vec2 a, Vec2 b, float t)
{
    return Vec2{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
}

float LengthSquared(float x, float y)
{
    return x * x + y * y;
}

// The level of the chopping ceiling. Pieces of curves measured above it
// (huge coordinates, an overflowed measure) would ask for up to 2^32
// segments each; no atlas cell holds such a curve, so they are drawn coarse.
constexpr uint32_t MaxResolveLevel = 10;

// Computes ceil(ceil(log2 x) / 4), so 2^level segments grow with the fourth root of x. For x =
// 2^20, frexp gives 0.5 and exponent 21, so ceilLog2 is 20 and the level is 5. For x = 3, ceilLog2
// is 2 and the level is 1. A NaN, or any x of at most 1, gives level 0.
uint32_t LevelFor(float x)
{
    if (!(x > 1.0f))
        return 0;
    if (!(x <= ChopCeiling))
        return MaxResolveLevel;
    int exponent = 0;
    const float mantissa = std::frexp(x, &exponent);
    // An exact power of two has mantissa 0.5, so its exponent is one above its log2.
    const int ceilLog2 = mantissa == 0.5f ? exponent - 1 : exponent;
    return static_cast<uint32_t>(ceilLog2 + 3) / 4;
}

// One on-curve segment of a contour: a line (Count 1) or cubic (Count 3).
struct PatchSegment {
    Vec2 Points[3];
    uint32_t Count;
};

class PatchBuilder {
public:
    explicit PatchBuilder(PathPatchList& output)
        : m_Output(output)
    {
    }

    // An empty contour emits nothing. A contour that does not end at its start gets a closing
    // line, so every emitted contour is closed.
    bool Contour(Vec2 start, const ScratchArray<PatchSegment>& segments)
    {
        if (segments.Empty())
            return true;
        // The fan point: the mean of the on-curve points, the start again
        // when the contour does not end there.
        const Vec2 end = segments[segments.Size() - 1].Points[segments[segments.Size() - 1].Count - 1];
        // This is an exact float comparison, so an end a hair away from the start still gets a
        // closing line.
        const bool closes = end.X == start.X && end.Y == start.Y;
        double sx = double(start.X), sy = double(start.Y);
        uint32_t points = 1;
        for (const PatchSegment& segment : segments) {
            sx += double(segment.Points[segment.Count - 1].X);
            sy += double(segment.Points[segment.Count - 1].Y);
            ++points;
        }
        if (!closes) {
            sx += double(start.X);
            sy += double(start.Y);
            ++points;
        }
        // For example, start (0, 0) with lines to (2, 0) and (2, 2) does not close. The mean over
        // (0, 0), (2, 0), (2, 2) and (0, 0) is then (1, 0.5).
        m_Fan = Vec2{float(sx / points), float(sy / points)};
        Vec2 current = start;
        for (const PatchSegment& segment : segments) {
            const bool ok = segment.Count == 1
                                ? Line(current, segment.Points[0])
                                : Cubic(current, segment.Points[0], segment.Points[1], segment.Points[2]);
            if (!ok)
                return false;
            current = segment.Points[segment.Count - 1];
        }
        return closes || Line(current, start);
    }

private:
    bool Line(Vec2 p, Vec2 q)
    {
        // Control points at the thirds give a straight cubic with measure 0, so level 0: one
        // triangle.
        const Vec2 d{(q.X - p.X) / 3.0f, (q.Y - p.Y) / 3.0f};
        return Emit(p, Vec2{p.X + d.X, p.Y + d.Y}, Vec2{q.X - d.X, q.Y - d.Y}, q, 0.0f);
    }

    bool Cubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3)
    {
        // a and b are the quadratic control points implied by the tangent at each end. When they
        // agree, the cubic is a raised quadratic and is split in that form.
        const Vec2 a{p0.X + 1.5f * (p1.X - p0.X), p0.Y + 1.5f * (p1.Y - p0.Y)};
        const Vec2 b{p3.X + 1.5f * (p2.X - p3.X), p3.Y + 1.5f * (p2.Y - p3.Y)};
        if (std::fabs(a.X - b.X) <= GeometryTolerance && std::fabs(a.Y - b.Y) <= GeometryTolerance)
            return Quadratic(p0, a, p3);
        const float x = CubicMeasure(p0, p1, p2, p3);
        uint32_t pieces = Pieces(x);
        if (pieces <= 1)
            return Emit(p0, p1, p2, p3, x);
        // Each pass cuts 1/pieces off the remaining curve with de Casteljau, so the pieces have
        // equal parameter length. With 3 pieces, the first cut falls at 1/3 of [0, 1] and the
        // second at 1/2 of [1/3, 1].
        for (; pieces > 1; --pieces) {
            const float t = 1.0f / float(pieces);
            const Vec2 ab = Mix(p0, p1, t), bc = Mix(p1, p2, t), cd = Mix(p2, p3, t);
            const Vec2 abc = Mix(ab, bc, t), bcd = Mix(bc, cd, t), m = Mix(abc, bcd, t);
            // fmax keeps every chopped piece at level 5 or more.
            if (!Emit(p0, ab, abc, m, std::fmax(CubicMeasure(p0, ab, abc, m), ChopThreshold)))
                return false;
            p0 = m;
            p1 = bcd;
            p2 = cd;
        }
        return Emit(p0, p1, p2, p3, std::fmax(CubicMeasure(p0, p1, p2, p3), ChopThreshold));
    }

    bool Quadratic(Vec2 p0, Vec2 q, Vec2 p2)
    {
        const float x = QuadraticMeasure(p0, q, p2);
        uint32_t pieces = Pieces(x);
        if (pieces <= 1)
            return EmitQuadratic(p0, q, p2, x);
        for (; pieces > 1; --pieces) {
            const float t = 1.0f / float(pieces);
            const Vec2 a = Mix(p0, q, t), b = Mix(q, p2, t), m = Mix(a, b, t);
            if (!EmitQuadratic(p0, a, m, std::fmax(QuadraticMeasure(p0, a, m), ChopThreshold)))
                return false;
            p0 = m;
            q = b;
        }
        return EmitQuadratic(p0, q, p2, std::fmax(QuadraticMeasure(p0, q, p2), ChopThreshold));
    }

    // Nine times the larger squared second difference. For a raised quadratic, p0 - 2p1 + p2 is a
    // third of p0 - 2q + p3, so this equals QuadraticMeasure of that quadratic.
    static float CubicMeasure(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3)
    {
        const float a = LengthSquared(p0.X - 2.0f * p1.X + p2.X, p0.Y - 2.0f * p1.Y + p2.Y);
        const float b = LengthSquared(p1.X - 2.0f * p2.X + p3.X, p1.Y - 2.0f * p2.Y + p3.Y);
        return 9.0f * std::fmax(a, b);
    }

    static float QuadraticMeasure(Vec2 p0, Vec2 q, Vec2 p2)
    {
        return LengthSquared(p0.X - 2.0f * q.X + p2.X, p0.Y - 2.0f * q.Y + p2.Y);
    }

    // Pieces of equal parameter length that keep each within 32 segments.
    static uint32_t Pieces(float x)
    {
        // The piece measure falls with the fourth power of the piece count. For x = 2^28 the ratio
        // is 2^8, giving 4 pieces of about 2^28 / 4^4 = 2^20 each. The ratio stops at 2^20, so
        // there are at most 32 pieces, and pieces of a curve beyond the ceiling can still measure
        // above the threshold. A NaN gives 1.
        if (!(x > ChopThreshold))
            return 1;
        const double ratio = double(std::fmin(x, ChopCeiling)) / double(ChopThreshold);
        return static_cast<uint32_t>(std::ceil(std::pow(ratio, 0.25)));
    }

    bool EmitQuadratic(Vec2 p0, Vec2 q, Vec2 p2, float x)
    {
        // Raises the quadratic back to cubic form with QuadToCubic, so every patch is stored as a
        // cubic.
        return Emit(p0, Mix(p0, q, QuadToCubic), Mix(p2, q, QuadToCubic), p2, x);
    }

    bool Emit(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float x)
    {
        PathPatch* patch = m_Output.Patches.EmplaceBackSlot();
        if (!patch)
            return false;
        const uint32_t level = LevelFor(x);
        *patch = PathPatch{{p0, p1, p2, p3}, m_Fan, level};
        // Level 0 adds 3 vertices and 3 indices; level 5 adds 34 vertices and 96 indices.
        const uint64_t segments = uint64_t(1) << level;
        m_Output.TotalVertices += segments + 2;
        m_Output.TotalIndices += 3 * segments;
        return true;
    }

    PathPatchList& m_Output;
    Vec2 m_Fan;
};

Vec2 Apply(const float* m, Vec2 p)
{
    // The matrix order is {sx, sy, kx, ky, tx, ty}, so m[2] and m[3] are the skews.
    return Vec2{p.X * m[0] + p.Y * m[2] + m[4], p.X * m[3] + p.Y * m[1] + m[5]};
}

// Walks one path contour by contour. False only when memory runs out.
bool PatchPath(PatchBuilder& builder, const PathPatchInput& input)
{
    const SharedPathData& path = *input.Path;
    RecordReader reader(path.Bytes().Data(), path.Bytes().Length(), path.CommandCount());
    ScratchArray<PatchSegment> segments;
    // Before any MoveTo the pen sits at the transformed origin, (tx, ty).
    Vec2 current = Apply(input.Transform, Vec2{});
    Vec2 start = current;
    bool open = false;
    for (Step step = reader.Next();; step = reader.Next()) {
        // An unreadable record is logged and then handled like the end of the stream: the open
        // contour is emitted and the walk returns true.
        if (step == Step::Invalid)
            Logging::LibraryLogger::LogError("Unknown path command encountered!");
        const uint32_t code = step == Step::Record ? reader.Code() : PathCommands::Close;
        // MoveTo, Close and the end of the stream each finish the open contour, after which the
        // pen returns to that contour's start.
        const bool finish = step != Step::Record || code == PathCommands::MoveTo || code == PathCommands::Close;
        if (finish && open) {
            if (!builder.Contour(start, segments))
                return false;
            segments.Clear();
            current = start;
            open = false;
        }
        if (step != Step::Record)
            return true;
        if (code == PathCommands::MoveTo) {
            start = current = Apply(input.Transform, reader.Point(0));
            open = true;
            continue;
        }
        if (code == PathCommands::Close)
            continue;
        // QuadTo records are dropped with a warning; they add no segment and do not move the pen.
        if (code == PathCommands::QuadTo) {
            Logging::LibraryLogger::LogWarning("QuadraticTo is deprecated");
            continue;
        }
        if (!open) {
            Logging::LibraryLogger::LogAssert("Paths must always start with a move command!");
            start = current;
            open = true;
        }
        PatchSegment* segment = segments.EmplaceBackSlot();
        if (!segment)
            return false;
        // The record's point count selects line or cubic form, and the last transformed point
        // becomes the pen position.
        segment->Count = reader.PointCount();
        for (uint32_t i = 0; i < segment->Count; ++i)
            segment->Points[i] = Apply(input.Transform, reader.Point(i));
        current = segment->Points[segment->Count - 1];
    }
}

} // namespace

bool BuildPathPatches(PathPatchList& output, const PathPatchInput* inputs, uint32_t count)
{
    // The scope covers the per-contour segment arrays. The output's Patches use LibraryMemory
    // instead, so they outlive the scope.
    ThreadScratchScope scope;
    ScratchRewind rewind;
    uint64_t commands = 0;
    for (uint32_t i = 0; i < count; ++i)
        commands += inputs[i].Path ? inputs[i].Path->CommandCount() : 0;
    // Reserves 1.25 patches per command, rounded up, so 8 commands reserve 10. A reservation that
    // does not fit in 32 bits fails like running out of memory.
    const uint64_t wanted = (commands * 5 + 3) / 4;
    if (wanted > UINT32_MAX || !output.Patches.Reserve(uint32_t(wanted))) {
        Logging::LibraryLogger::LogWarning("Out of memory while building path patches!");
        return false;
    }
    PatchBuilder builder(output);
    for (uint32_t i = 0; i < count; ++i) {
        // Null paths are skipped. On failure, the patches emitted so far stay in the output.
        if (inputs[i].Path && !PatchPath(builder, inputs[i])) {
            Logging::LibraryLogger::LogWarning("Out of memory while building path patches!");
            return false;
        }
    }
    return true;
}

} // namespace mirzel
