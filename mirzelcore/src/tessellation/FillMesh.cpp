/*
 * Turns path contours into unshared float triangles whose vertices carry a coverage value. The
 * contours become sweep loops, which the sweep splits into monotone pieces; each piece is
 * triangulated by a stack walk down its two chains, through a writer that maps swapped axes back
 * and makes each triangle wind positively. When anti-aliased, the points are first snapped to
 * quarter pixels. The sweep's boundary segments are then chained into loops, thinned, and offset
 * half a pixel out and in. The inner loops are swept again for the interior, and the band between
 * the outer and inner points becomes fringe quads that fade from coverage 1 to 0. Output room is
 * reserved from the triangle counts before any triangle is written.
 */
#include "tessellation/FillMesh.h"

#include "logging/LibraryLogger.h"
#include "tessellation/MeshSweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mirzel {
namespace {

constexpr float AntialiasHalfWidth = 0.5f;
// A dot product of adjacent unit normals below this value means the edge nearly reverses; there
// the miter scale h / (1 + dot) would grow huge, for example 50h at a dot of -0.99.
constexpr double CutCornerDot = -0.97;
// This is a quarter pixel, squared.
constexpr double MergeDistanceSquared = 0.0625;

// Gives twice the signed area of triangle o, a, b, so its sign says which way the path turns at a.
double Cross(const SweepPoint& o, const SweepPoint& a, const SweepPoint& b)
{
    return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

// std::round(4 v) / 4 without the library call, which costs more than the
// rest of the snap: below 2^52 the integer conversion truncates exactly, and
// from there on every double is whole already.
double SnapQuarter(float value)
{
    const double scaled = static_cast<double>(value) * 4.0;
    // NaN and infinities also take this path, and they come back unchanged.
    if (!(std::fabs(scaled) < 4503599627370496.0))
        return scaled / 4.0;
    double whole = static_cast<double>(static_cast<int64_t>(scaled));
    // Tracing -0.375: scaled is -1.5 and truncates to -1; the gap is 0.5, so whole becomes -2 and
    // the result is -0.5. Tracing 1.3: 5.2 truncates to 5, which stays, giving 1.25.
    if (std::fabs(scaled - whole) >= 0.5)
        whole += std::copysign(1.0, scaled);
    // Halves round away from zero, and a zero keeps the sign of the value.
    return std::copysign(whole, scaled) / 4.0;
}

bool ContoursToLoops(const ContourList& contours, bool snap, SweepLoops& loops)
{
    // Sized up front: growing copies every point again, and the scope arena
    // keeps each outgrown block until the end.
    uint64_t points = 0;
    for (const PathContour& contour : contours)
        points += contour.Points.Size();
    // The sweep arrays count in u32, so more points than that cannot be taken.
    if (points > UINT32_MAX || !loops.Points.Reserve(uint32_t(points)) || !loops.LoopEnds.Reserve(contours.Size()))
        return false;
    for (const PathContour& contour : contours) {
        // A contour with fewer than two points adds neither points nor a loop end.
        if (contour.Points.Size() < 2)
            continue;
        for (const ContourPoint& point : contour.Points) {
            const SweepPoint p = snap ? SweepPoint{SnapQuarter(point.X), SnapQuarter(point.Y)}
                                      : SweepPoint{double(point.X), double(point.Y)};
            if (!loops.Points.PushBack(p))
                return false;
        }
        // Each loop end is one past that loop's last point; the loop begins at the previous end,
        // or at 0 for the first loop.
        if (!loops.LoopEnds.PushBack(loops.Points.Size()))
            return false;
    }
    return true;
}

// Triangles go out with a positive area in float, unshared, each vertex
// carrying the coverage.
class TriangleWriter {
public:
    TriangleWriter(TessellationOutput& output, bool swapped)
        : m_Output(output)
        , m_Swapped(swapped)
    {
    }

    void Triangle(SweepPoint a, SweepPoint b, SweepPoint c, float ca = 1.0f, float cb = 1.0f, float cc = 1.0f)
    {
        float ax, ay, bx, by, cx, cy;
        Place(a, ax, ay);
        Place(b, bx, by);
        Place(c, cx, cy);
        // The area is taken from the float-rounded corners, so a triangle that collapses in float
        // is dropped even if it had area in double.
        const double area = (double(bx) - double(ax)) * (double(cy) - double(ay)) -
                            (double(by) - double(ay)) * (double(cx) - double(ax));
        // The `!(area != 0.0)` test drops both zero and NaN areas.
        if (!(area != 0.0) || !std::isfinite(area))
            return;
        // Swapping b and c, together with their coverages, reverses a negative winding while
        // keeping each coverage on its own corner.
        if (area < 0.0) {
            std::swap(bx, cx);
            std::swap(by, cy);
            std::swap(cb, cc);
        }
        const uint32_t base = m_Output.Vertices.Size();
        // Remaining capacity is measured against what Reserve set aside beforehand.
        if (m_Output.Vertices.Capacity() - base < 3 || m_Output.Indices.Capacity() - m_Output.Indices.Size() < 3) {
            // Out of room: the checked writes flag the overflow.
            m_Output.Put(ax, ay, 0.0f, ca);
            m_Output.Put(bx, by, 0.0f, cb);
            m_Output.Put(cx, cy, 0.0f, cc);
            m_Output.PutIndex(base);
            m_Output.PutIndex(base + 1);
            m_Output.PutIndex(base + 2);
            return;
        }
        // The room was reserved from the counted triangles: write in place.
        Write(ax, ay, ca);
        Write(bx, by, cb);
        Write(cx, cy, cc);
        m_Output.Indices.PushBack(base);
        m_Output.Indices.PushBack(base + 1);
        m_Output.Indices.PushBack(base + 2);
    }

private:
    void Write(float x, float y, float coverage)
    {
        if (PathVertex* vertex = m_Output.Vertices.EmplaceBackSlot())
            *vertex = PathVertex{x, y, 0.0f, coverage};
        Vec2& minimum = m_Output.Minimum;
        Vec2& maximum = m_Output.Maximum;
        minimum.X = x < minimum.X ? x : minimum.X;
        minimum.Y = y < minimum.Y ? y : minimum.Y;
        maximum.X = x > maximum.X ? x : maximum.X;
        maximum.Y = y > maximum.Y ? y : maximum.Y;
    }

    void Place(const SweepPoint& p, float& x, float& y) const
    {
        // This undoes an axis swap the sweep applied: the sweep's (X, Y) maps back to (Y, -X).
        x = static_cast<float>(m_Swapped ? p.Y : p.X);
        y = static_cast<float>(m_Swapped ? -p.X : p.Y);
    }

    TessellationOutput& m_Output;
    bool m_Swapped;
};

struct TaggedPoint {
    SweepPoint Point;
    // Set to 0 for a point from the left chain and 1 for one from the right chain.
    uint8_t Right;
};

bool SweepLess(const SweepPoint& p, const SweepPoint& q)
{
    // Orders points by Y, then by X; this is the order the pieces are walked in.
    return p.Y < q.Y || (p.Y == q.Y && p.X < q.X);
}

// Triangulates one monotone piece by the stack walk down its two chains.
bool TriangulatePiece(const SweepResult& sweep, const MonotonePiece& piece, ScratchArray<TaggedPoint>& merged,
                      ScratchArray<uint32_t>& stack, TriangleWriter& writer)
{
    merged.Clear();
    // The two chains are linked lists through Next, with a negative value ending each. They are
    // merged in sweep order, and on equal points the left chain goes first.
    int32_t l = piece.LeftHead, r = piece.RightHead;
    while (l >= 0 || r >= 0) {
        TaggedPoint next;
        if (r < 0 || (l >= 0 && !SweepLess(sweep.Chains[r].Point, sweep.Chains[l].Point))) {
            next = TaggedPoint{sweep.Chains[l].Point, 0};
            l = sweep.Chains[l].Next;
        } else {
            next = TaggedPoint{sweep.Chains[r].Point, 1};
            r = sweep.Chains[r].Next;
        }
        if (!merged.Empty()) {
            const SweepPoint& last = merged[merged.Size() - 1].Point;
            // The chains share their top and bottom points, so consecutive duplicates are dropped
            // to keep each point once.
            if (last.X == next.Point.X && last.Y == next.Point.Y)
                continue;
        }
        if (!merged.PushBack(next))
            return false;
    }
    const uint32_t n = merged.Size();
    if (n < 3)
        return true;
    stack.Clear();
    if (!stack.PushBack(0) || !stack.PushBack(1))
        return false;
    // Points 2 to n-2 are handled here; the last point closes the fan after the loop.
    for (uint32_t j = 2; j + 1 < n; ++j) {
        const TaggedPoint& u = merged[j];
        // When u is on the other chain from the stack top, u sees every stacked point. It fans
        // over them, and then only the previous point and u stay on the stack.
        if (u.Right != merged[stack[stack.Size() - 1]].Right) {
            for (uint32_t k = 0; k + 1 < stack.Size(); ++k)
                writer.Triangle(u.Point, merged[stack[k]].Point, merged[stack[k + 1]].Point);
            stack.Clear();
            stack.PushBack(j - 1);
            stack.PushBack(j);
            continue;
        }
        uint32_t last = stack[stack.Size() - 1];
        stack.Resize(stack.Size() - 1);
        while (!stack.Empty()) {
            const uint32_t top = stack[stack.Size() - 1];
            const double turn = Cross(merged[top].Point, merged[last].Point, u.Point);
            // A triangle is cut off only while the turn lies on the side for u's chain: positive
            // on the right and negative on the left. A zero or NaN turn stops the walk.
            if (u.Right ? !(turn > 0.0) : !(turn < 0.0))
                break;
            writer.Triangle(u.Point, merged[last].Point, merged[top].Point);
            last = top;
            stack.Resize(stack.Size() - 1);
        }
        // The last point popped stays on the stack as the base for the next point.
        stack.PushBack(last);
        if (!stack.PushBack(j))
            return false;
    }
    // The bottom point connects to every point still stacked.
    for (uint32_t k = 0; k + 1 < stack.Size(); ++k)
        writer.Triangle(merged[n - 1].Point, merged[stack[k]].Point, merged[stack[k + 1]].Point);
    return true;
}

uint64_t CountPieceTriangles(const SweepResult& sweep)
{
    uint64_t triangles = 0;
    for (const MonotonePiece& piece : sweep.Pieces)
        triangles += piece.Count > 2 ? piece.Count - 2 : 0;
    return triangles;
}

bool EmitPieces(const SweepResult& sweep, TriangleWriter& writer)
{
    ScratchArray<TaggedPoint> merged;
    ScratchArray<uint32_t> stack;
    for (const MonotonePiece& piece : sweep.Pieces) {
        if (!TriangulatePiece(sweep, piece, merged, stack, writer))
            return false;
    }
    return true;
}

// --- Anti-aliasing -------------------------------------------------------------

// The boundary of the filled region as closed loops, inside on the left.
bool ChainBoundary(ScratchArray<BoundarySegment>& segments, SweepLoops& loops)
{
    // Sorting by start point makes the segments that share a From contiguous, so the table only
    // needs the first of each run.
    std::sort(segments.begin(), segments.end(),
              [](const BoundarySegment& a, const BoundarySegment& b) { return SweepLess(a.From, b.From); });
    ScratchArray<uint8_t> used;
    if (!used.Resize(segments.Size()) || !loops.Points.Reserve(segments.Size()))
        return false;
    // Where each start point's run of segments begins: a hashed look-up
    // instead of a binary search per segment.
    ScratchArray<uint32_t> firstFrom;
    // This cap keeps slots * 2 within u32.
    if (segments.Size() > (1u << 30))
        return false;
    uint32_t slots = 16;
    // Slots are at least twice the segment count, so probing always meets an empty slot. For 20
    // segments, 16 doubles to 32 and then to 64.
    while (slots < segments.Size() * 2)
        slots *= 2;
    if (!firstFrom.Resize(slots))
        return false;
    const uint32_t mask = slots - 1;
    const auto slotOf = [&](const SweepPoint& p) {
        uint64_t x, y;
        // Adding 0.0 turns -0 into +0, so points that compare equal also hash to the same slot.
        const double px = p.X + 0.0, py = p.Y + 0.0; // -0 and +0 alike
        std::memcpy(&x, &px, sizeof(x));
        std::memcpy(&y, &py, sizeof(y));
        uint64_t h = (x * 0x9E3779B97F4A7C15ull) ^ (y + 0x632BE59BD9B4E019ull + (x << 6) + (x >> 2));
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<uint32_t>(h) & mask;
    };
    // Entries hold index + 1; zero is an empty slot.
    for (uint32_t i = 0; i < segments.Size(); ++i) {
        // Only the first segment of each run of equal start points is entered.
        if (i > 0 && segments[i - 1].From.X == segments[i].From.X && segments[i - 1].From.Y == segments[i].From.Y)
            continue;
        uint32_t slot = slotOf(segments[i].From);
        while (firstFrom[slot] != 0)
            slot = (slot + 1) & mask;
        firstFrom[slot] = i + 1;
    }
    const auto findFrom = [&](const SweepPoint& p) -> uint32_t {
        for (uint32_t slot = slotOf(p);; slot = (slot + 1) & mask) {
            const uint32_t entry = firstFrom[slot];
            // An empty slot means no segment starts at p, and Size() then serves as not found.
            if (entry == 0)
                return segments.Size();
            const SweepPoint& from = segments[entry - 1].From;
            if (from.X == p.X && from.Y == p.Y)
                return entry - 1;
        }
    };
    for (uint32_t start = 0; start < segments.Size(); ++start) {
        if (used[start])
            continue;
        uint32_t current = start;
        for (;;) {
            used[current] = 1;
            if (!loops.Points.PushBack(segments[current].From))
                return false;
            const SweepPoint to = segments[current].To;
            uint32_t next = findFrom(to);
            // This skips segments from this point that are already used and takes the first free
            // one.
            while (next < segments.Size() && used[next] && segments[next].From.X == to.X &&
                   segments[next].From.Y == to.Y)
                ++next;
            // The loop closes once no free segment leaves its end, normally because the start
            // segment was already used.
            if (next >= segments.Size() || used[next] || segments[next].From.X != to.X || segments[next].From.Y != to.Y)
                break;
            current = next;
        }
        if (!loops.LoopEnds.PushBack(loops.Points.Size()))
            return false;
    }
    return true;
}

// Drops points that turn by less than a quarter pixel off their neighbours'
// line, so the offsets do not bunch up on tiny steps.
void MergeShortTurns(SweepLoops& loops)
{
    // The loops are compacted in place, and write never passes i, so unread points are never
    // overwritten. Each end is rewritten to its compacted value.
    uint32_t write = 0, start = 0;
    for (uint32_t& end : loops.LoopEnds) {
        if (end == start) {
            end = write;
            continue;
        }
        const uint32_t loopStart = write;
        // This point is saved because the compaction can overwrite Points[start] before the
        // wrap-around needs it.
        const SweepPoint firstPoint = loops.Points[start];
        for (uint32_t i = start; i < end; ++i) {
            const SweepPoint p = loops.Points[i];
            const uint32_t kept = write - loopStart;
            // The previous point is the last one kept, or, for the loop's first point, the loop's
            // last input point.
            const SweepPoint prev = kept > 0 ? loops.Points[write - 1] : loops.Points[end - 1];
            const SweepPoint& next = i + 1 < end ? loops.Points[i + 1] : firstPoint;
            const double dx = next.X - prev.X, dy = next.Y - prev.Y;
            const double lengthSquared = dx * dx + dy * dy;
            const double cross = (p.X - prev.X) * dy - (p.Y - prev.Y) * dx;
            const double along = (p.X - prev.X) * dx + (p.Y - prev.Y) * dy;
            // Only a point beside the span between its neighbours merges; one
            // beyond it is a spike, however thin.
            if (end - start > 3 && lengthSquared > 0.0 && along > 0.0 && along < lengthSquared &&
                cross * cross < MergeDistanceSquared * lengthSquared)
                continue;
            loops.Points[write++] = p;
        }
        start = end;
        end = write;
    }
    loops.Points.Resize(write);
}

struct FringePair {
    SweepPoint Outer;
    SweepPoint Inner;
};

bool UnitNormal(const SweepPoint& a, const SweepPoint& b, double& nx, double& ny)
{
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A zero length or NaN returns false, and the caller then skips the point.
    if (!(length > 0.0))
        return false;
    // Outward: the inside lies on the left of the direction.
    nx = dy / length;
    ny = -dx / length;
    return true;
}

// Offsets each loop half a pixel out and in: pairs of outer and inner
// points, two at corners sharper than the cut limit.
bool OffsetLoops(const SweepLoops& loops, ScratchArray<FringePair>& pairs, ScratchArray<uint32_t>& pairEnds,
                 SweepLoops& inner)
{
    // At most two pairs a point.
    const uint32_t points = loops.Points.Size();
    // Each point yields at most two pairs, which bounds the reserves.
    if (points > UINT32_MAX / 2 || !pairs.Reserve(2 * points) || !inner.Points.Reserve(2 * points) ||
        !pairEnds.Reserve(loops.LoopEnds.Size()) || !inner.LoopEnds.Reserve(loops.LoopEnds.Size()))
        return false;
    uint32_t start = 0;
    for (uint32_t end : loops.LoopEnds) {
        const uint32_t count = end - start;
        // Loops of fewer than three points get no fringe and no inner loop.
        if (count >= 3) {
            for (uint32_t i = 0; i < count; ++i) {
                const SweepPoint& prev = loops.Points[start + (i + count - 1) % count];
                const SweepPoint& p = loops.Points[start + i];
                const SweepPoint& next = loops.Points[start + (i + 1) % count];
                double n0x, n0y, n1x, n1y;
                if (!UnitNormal(prev, p, n0x, n0y) || !UnitNormal(p, next, n1x, n1y))
                    continue;
                const double dot = n0x * n1x + n0y * n1y;
                const double h = double(AntialiasHalfWidth);
                // This is a near-reversal: one pair is placed on each edge's normal instead of a
                // miter.
                if (dot < CutCornerDot) {
                    if (!pairs.PushBack(FringePair{{p.X + h * n0x, p.Y + h * n0y}, {p.X - h * n0x, p.Y - h * n0y}}) ||
                        !pairs.PushBack(FringePair{{p.X + h * n1x, p.Y + h * n1y}, {p.X - h * n1x, p.Y - h * n1y}}))
                        return false;
                } else {
                    // Scaling n0 + n1 by h / (1 + dot) puts the point h off both edge lines. At a
                    // right angle the dot is 0, n0 is (1,0) and n1 is (0,1), which gives (h,h).
                    const double scale = h / (1.0 + dot);
                    const double mx = (n0x + n1x) * scale, my = (n0y + n1y) * scale;
                    if (!pairs.PushBack(FringePair{{p.X + mx, p.Y + my}, {p.X - mx, p.Y - my}}))
                        return false;
                }
            }
            if (!pairEnds.PushBack(pairs.Size()))
                return false;
            // The interior runs the other way round so that it winds
            // positively under the sweep.
            const uint32_t first = pairEnds.Size() > 1 ? pairEnds[pairEnds.Size() - 2] : 0;
            for (uint32_t i = pairs.Size(); i > first; --i) {
                if (!inner.Points.PushBack(pairs[i - 1].Inner))
                    return false;
            }
            if (!inner.LoopEnds.PushBack(inner.Points.Size()))
                return false;
        }
        start = end;
    }
    return true;
}

bool ReportOutOfMemory()
{
    Logging::LibraryLogger::LogWarning("Out of scratch memory while tessellating a path!");
    return false;
}

// The sweep that ran into the edge limit has logged so; the caller then
// fills the path another way.
FillMeshResult ReportSweep(SweepStatus status)
{
    // Sweep statuses other than these two are treated as running out of memory.
    if (status == SweepStatus::Done)
        return FillMeshResult::Filled;
    if (status == SweepStatus::TooManyEdges)
        return FillMeshResult::TooManyCrossings;
    ReportOutOfMemory();
    return FillMeshResult::Failed;
}

FillMeshResult Filled(bool done)
{
    return done ? FillMeshResult::Filled : FillMeshResult::Failed;
}

bool Reserve(TessellationOutput& output, uint64_t triangles)
{
    // Each triangle takes three vertices and three indices of its own, and the vertex count must
    // stay within u32. For example, 1000 triangles need 3000 of each.
    const uint64_t total = triangles * 3;
    if (total > UINT32_MAX - uint64_t(output.Vertices.Size()) || !output.Vertices.Reserve(uint32_t(total)) ||
        !output.Indices.Reserve(uint32_t(total))) {
        Logging::LibraryLogger::LogWarning("Out of memory while tessellating a path!");
        return false;
    }
    return true;
}

} // namespace

FillMeshResult TessellateFillMesh(const ContourList& contours, int32_t fillRule, bool antialiased,
                                  TessellationOutput& output)
{
    // Any other fill rule produces no triangles and still counts as filled.
    if (fillRule != FillRules::EvenOdd && fillRule != FillRules::NonZero)
        return FillMeshResult::Filled;
    SweepLoops loops;
    // Points are snapped to quarter pixels only for the anti-aliased path.
    if (!ContoursToLoops(contours, antialiased, loops))
        return ReportSweep(SweepStatus::OutOfMemory);
    const WindingRule rule = fillRule == FillRules::EvenOdd ? WindingRule::EvenOdd : WindingRule::NonZero;

    if (!antialiased) {
        SweepResult sweep;
        const FillMeshResult swept = ReportSweep(SweepLoopsIntoPieces(loops, rule, false, sweep));
        if (swept != FillMeshResult::Filled)
            return swept;
        if (!Reserve(output, CountPieceTriangles(sweep)))
            return FillMeshResult::Failed;
        TriangleWriter writer(output, sweep.SwappedAxes);
        // ReportOutOfMemory logs and returns false, so a failed emit yields Failed.
        return Filled(EmitPieces(sweep, writer) || ReportOutOfMemory());
    }

    SweepResult outline;
    // The `true` argument has the sweep collect the boundary segments of the filled region.
    const FillMeshResult outlined = ReportSweep(SweepLoopsIntoPieces(loops, rule, true, outline));
    if (outlined != FillMeshResult::Filled)
        return outlined;
    SweepLoops boundary;
    if (!ChainBoundary(outline.Boundary, boundary))
        return ReportSweep(SweepStatus::OutOfMemory);
    MergeShortTurns(boundary);
    ScratchArray<FringePair> pairs;
    ScratchArray<uint32_t> pairEnds;
    SweepLoops innerLoops;
    if (!OffsetLoops(boundary, pairs, pairEnds, innerLoops))
        return ReportSweep(SweepStatus::OutOfMemory);
    SweepResult interior;
    // The reversed inner loops wind positively, so this rule fills exactly the inside.
    const FillMeshResult inside = ReportSweep(SweepLoopsIntoPieces(innerLoops, WindingRule::Positive, false, interior));
    if (inside != FillMeshResult::Filled)
        return inside;

    // Each fringe pair adds two triangles: the quad to its next pair.
    if (!Reserve(output, CountPieceTriangles(interior) + 2ull * pairs.Size()))
        return FillMeshResult::Failed;
    TriangleWriter interiorWriter(output, interior.SwappedAxes);
    if (!EmitPieces(interior, interiorWriter))
        return ReportSweep(SweepStatus::OutOfMemory);
    TriangleWriter fringeWriter(output, false);
    uint32_t first = 0;
    for (uint32_t end : pairEnds) {
        for (uint32_t i = first; i < end; ++i) {
            const FringePair& a = pairs[i];
            // The last pair wraps around to the loop's first pair, closing the band.
            const FringePair& b = pairs[i + 1 < end ? i + 1 : first];
            // The outer corners get coverage 0 and the inner ones 1, so coverage fades across the
            // one-pixel band.
            fringeWriter.Triangle(a.Outer, b.Outer, b.Inner, 0.0f, 0.0f, 1.0f);
            fringeWriter.Triangle(a.Outer, b.Inner, a.Inner, 0.0f, 1.0f, 1.0f);
        }
        first = end;
    }
    return FillMeshResult::Filled;
}

} // namespace mirzel
