#include "logging/LibraryLogger.h"
#include "tessellation/PathStroker.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirzel {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr float MaximumOffsetScale = 600.0f;
constexpr float MinimumHairlineLengthSquared = 0.001f;

struct Direction {
    float X;
    float Y;
};

// The left normal (dy, -dx) of a unit direction.
Direction LeftNormal(float dx, float dy)
{
    return Direction{dy, -dx};
}

// The four vertices across the stroke at one place: left outer and inner,
// right inner and outer.
struct CrossSection {
    uint32_t LeftOuter;
    uint32_t LeftInner;
    uint32_t RightInner;
    uint32_t RightOuter;
};

class StrokeWriter {
public:
    StrokeWriter(TessellationOutput& output, float halfWidth)
        : m_Output(output)
        , m_Half(halfWidth)
    {
    }

    uint32_t Vertex(float x, float y, float third, float fourth)
    {
        const uint32_t index = m_Output.Vertices.Size();
        m_Output.Put(x, y, third, fourth);
        return index;
    }

    void Triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        m_Output.PutIndex(a);
        m_Output.PutIndex(b);
        m_Output.PutIndex(c);
    }

    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }

    CrossSection Section(float x, float y, Direction n)
    {
        const float outer = m_Half + 0.5f, inner = m_Half - 0.5f;
        return CrossSection{
            Vertex(x + outer * n.X, y + outer * n.Y, 0.0f, 0.0f), Vertex(x + inner * n.X, y + inner * n.Y, 0.0f, 1.0f),
            Vertex(x - inner * n.X, y - inner * n.Y, 1.0f, 1.0f), Vertex(x - outer * n.X, y - outer * n.Y, 1.0f, 0.0f)};
    }

    void Body(const CrossSection& a, const CrossSection& b)
    {
        Quad(a.LeftOuter, b.LeftOuter, b.LeftInner, a.LeftInner);
        Quad(a.LeftInner, b.LeftInner, b.RightInner, a.RightInner);
        Quad(a.RightInner, b.RightInner, b.RightOuter, a.RightOuter);
    }

    const PathVertex& At(uint32_t index) const { return m_Output.Vertices[index]; }
    float Half() const { return m_Half; }

private:
    TessellationOutput& m_Output;
    float m_Half;
};

// A fan of `count` arc points (first and last included) from angle `from`
// turning by `sweep`, between radii t - 0.5 (coverage 1) and t + 0.5
// (coverage 0), around a centre vertex.
void Arc(StrokeWriter& writer, float x, float y, double from, double sweep, uint32_t count, float third)
{
    const uint32_t centre = writer.Vertex(x, y, 0.5f, 1.0f);
    const float inner = writer.Half() - 0.5f, outer = writer.Half() + 0.5f;
    uint32_t previousInner = 0, previousOuter = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const double angle = from + sweep * double(k) / double(count - 1);
        const float c = float(std::cos(angle)), s = float(std::sin(angle));
        const uint32_t innerVertex = writer.Vertex(x + inner * c, y + inner * s, third, 1.0f);
        const uint32_t outerVertex = writer.Vertex(x + outer * c, y + outer * s, third, 0.0f);
        if (k > 0) {
            writer.Triangle(centre, previousInner, innerVertex);
            writer.Quad(previousInner, previousOuter, outerVertex, innerVertex);
        }
        previousInner = innerVertex;
        previousOuter = outerVertex;
    }
}

void BevelJoin(StrokeWriter& writer, const ContourPoint& point, const CrossSection& in, const CrossSection& out,
               bool outerLeft)
{
    const uint32_t i1 = outerLeft ? in.LeftInner : in.RightInner;
    const uint32_t i2 = outerLeft ? out.LeftInner : out.RightInner;
    const uint32_t o1 = outerLeft ? in.LeftOuter : in.RightOuter;
    const uint32_t o2 = outerLeft ? out.LeftOuter : out.RightOuter;
    const PathVertex a = writer.At(i1), b = writer.At(i2);
    float nx = b.Y - a.Y, ny = a.X - b.X;
    const float length = std::sqrt(nx * nx + ny * ny);
    if (length > 0.0f) {
        nx /= length;
        ny /= length;
    } else {
        nx = a.X - point.X;
        ny = a.Y - point.Y;
        const float l = std::sqrt(nx * nx + ny * ny);
        nx = l > 0.0f ? nx / l : 0.0f;
        ny = l > 0.0f ? ny / l : 0.0f;
    }
    if (nx * (a.X - point.X) + ny * (a.Y - point.Y) < 0.0f) {
        nx = -nx;
        ny = -ny;
    }
    const float third = outerLeft ? 0.0f : 1.0f;
    const uint32_t centre = writer.Vertex(point.X, point.Y, 0.5f, 1.0f);
    const uint32_t q1 = writer.Vertex(a.X + nx, a.Y + ny, third, 0.0f);
    const uint32_t q2 = writer.Vertex(b.X + nx, b.Y + ny, third, 0.0f);
    writer.Triangle(centre, i1, i2);
    writer.Quad(i1, i2, q2, q1);
    writer.Triangle(i1, o1, q1);
    writer.Triangle(i2, q2, o2);
}

void RoundJoin(StrokeWriter& writer, const ContourPoint& point, Direction inNormal, Direction outNormal, bool outerLeft,
               uint32_t segments)
{
    const float sign = outerLeft ? 1.0f : -1.0f;
    const double from = std::atan2(double(sign * inNormal.Y), double(sign * inNormal.X));
    double sweep = std::atan2(double(sign * outNormal.Y), double(sign * outNormal.X)) - from;
    // Normals of a degenerate (non-finite) contour give no arc to draw.
    if (!std::isfinite(sweep))
        return;
    while (sweep > Pi)
        sweep -= 2.0 * Pi;
    while (sweep < -Pi)
        sweep += 2.0 * Pi;
    // As many chords for the turn as a round cap (v points over a half turn)
    // spends on it: counting points rather than chords would leave a quarter
    // turn of a narrow stroke a single chord, a pixel inside the circle.
    uint32_t count = static_cast<uint32_t>(std::ceil(std::fabs(sweep) / Pi * double(segments - 1))) + 1;
    count = count < segments ? count : segments;
    if (count <= 1)
        count = 2;
    Arc(writer, point.X, point.Y, from, sweep, count, outerLeft ? 0.0f : 1.0f);
}

// A mitre within the limit as a wedge on the outer side, for a point whose
// sections do not meet at the mitre (a dash starting on a vertex).
void MiterJoin(StrokeWriter& writer, const ContourPoint& point, const CrossSection& in, const CrossSection& out,
               bool outerLeft)
{
    const uint32_t i1 = outerLeft ? in.LeftInner : in.RightInner;
    const uint32_t i2 = outerLeft ? out.LeftInner : out.RightInner;
    const uint32_t o1 = outerLeft ? in.LeftOuter : in.RightOuter;
    const uint32_t o2 = outerLeft ? out.LeftOuter : out.RightOuter;
    const float sign = outerLeft ? 1.0f : -1.0f;
    const float inner = sign * (writer.Half() - 0.5f), outer = sign * (writer.Half() + 0.5f);
    const float third = outerLeft ? 0.0f : 1.0f;
    const uint32_t centre = writer.Vertex(point.X, point.Y, 0.5f, 1.0f);
    const uint32_t tipInner =
        writer.Vertex(point.X + inner * point.OffsetX, point.Y + inner * point.OffsetY, third, 1.0f);
    const uint32_t tipOuter =
        writer.Vertex(point.X + outer * point.OffsetX, point.Y + outer * point.OffsetY, third, 0.0f);
    writer.Triangle(centre, i1, tipInner);
    writer.Triangle(centre, tipInner, i2);
    writer.Quad(i1, o1, tipOuter, tipInner);
    writer.Quad(tipInner, tipOuter, o2, i2);
}

// Butt and square caps: the fringe runs from the section (coverage 1 inside)
// to a line one pixel further out along `outward`.
void FlatCap(StrokeWriter& writer, const CrossSection& section, float cx, float cy, Direction n, Direction outward)
{
    const float outer = writer.Half() + 0.5f;
    const float ox = cx + outward.X, oy = cy + outward.Y;
    const uint32_t left = writer.Vertex(ox + outer * n.X, oy + outer * n.Y, 0.0f, 0.0f);
    const uint32_t right = writer.Vertex(ox - outer * n.X, oy - outer * n.Y, 1.0f, 0.0f);
    writer.Quad(section.LeftInner, section.RightInner, right, left);
    writer.Triangle(section.LeftOuter, section.LeftInner, left);
    writer.Triangle(section.RightOuter, right, section.RightInner);
}

struct StrokeSettings {
    int32_t Join;
    int32_t Cap;
    uint32_t RoundSegments;
};

// Where a cap's section sits along the stroke: butt caps half a pixel inside
// the end, square caps t - 0.5 beyond it, round caps on it.
float CapInset(int32_t cap, float halfWidth)
{
    if (cap == LineCaps::Butt)
        return 0.5f;
    if (cap == LineCaps::Square)
        return -(halfWidth - 0.5f);
    return 0.0f;
}

// The outer side of the join where a dash starts on a vertex: the dash keeps
// its start cap, as a dash arriving there would have covered it.
void LeadInJoin(StrokeWriter& writer, const ContourPoint& point, Direction inNormal, Direction outNormal,
                const StrokeSettings& settings)
{
    const bool outerLeft = (point.Flags & ContourPoint::TurnsLeft) != 0;
    if (settings.Join == LineJoins::Round) {
        RoundJoin(writer, point, inNormal, outNormal, outerLeft, settings.RoundSegments);
    } else {
        const CrossSection in = writer.Section(point.X, point.Y, inNormal);
        const CrossSection out = writer.Section(point.X, point.Y, outNormal);
        if (settings.Join == LineJoins::Miter &&
            !(point.Flags & (ContourPoint::NeedsJoin | ContourPoint::ShortSegments)))
            MiterJoin(writer, point, in, out, outerLeft);
        else
            BevelJoin(writer, point, in, out, outerLeft);
    }
    // No stroke arrives behind the join's incoming edge: half a pixel of
    // fringe there, as at a butt end.
    const float sign = outerLeft ? 1.0f : -1.0f, third = outerLeft ? 0.0f : 1.0f;
    const float backX = 0.5f * inNormal.Y, backY = -0.5f * inNormal.X;
    uint32_t edge[3], back[3];
    const float reach[3] = {0.0f, writer.Half() - 0.5f, writer.Half() + 0.5f};
    for (uint32_t k = 0; k < 3; ++k) {
        const float x = point.X + sign * reach[k] * inNormal.X, y = point.Y + sign * reach[k] * inNormal.Y;
        edge[k] = writer.Vertex(x, y, third, k < 2 ? 0.5f : 0.0f);
        back[k] = writer.Vertex(x + backX, y + backY, third, 0.0f);
    }
    writer.Quad(edge[0], edge[1], back[1], back[0]);
    writer.Quad(edge[1], edge[2], back[2], back[1]);
}

void StrokeContour(StrokeWriter& writer, const PathContour& contour, const StrokeSettings& settings)
{
    const uint32_t count = contour.Points.Size();
    const bool closed = contour.Closed != 0;
    const uint32_t firstIndex = contour.LeadIn ? 1 : 0;
    CrossSection first{}, previous{};
    for (uint32_t i = firstIndex; i < count; ++i) {
        const ContourPoint& point = contour.Points[i];
        const ContourPoint& before = contour.Points[i == 0 ? count - 1 : i - 1];
        const Direction inNormal = LeftNormal(before.DirectionX, before.DirectionY);
        const Direction outNormal = LeftNormal(point.DirectionX, point.DirectionY);
        const bool end = !closed && (i == firstIndex || i + 1 == count);
        CrossSection in{}, out{};
        if (end) {
            const bool start = i == firstIndex;
            if (start && contour.LeadIn)
                LeadInJoin(writer, point, inNormal, outNormal, settings);
            const Direction d =
                start ? Direction{point.DirectionX, point.DirectionY} : Direction{before.DirectionX, before.DirectionY};
            const Direction n = start ? outNormal : inNormal;
            const float inset = CapInset(settings.Cap, writer.Half()) * (start ? 1.0f : -1.0f);
            const float cx = point.X + inset * d.X, cy = point.Y + inset * d.Y;
            in = out = writer.Section(cx, cy, n);
            const Direction outward = start ? Direction{-d.X, -d.Y} : d;
            if (settings.Cap == LineCaps::Round) {
                const double from = std::atan2(double(n.Y), double(n.X));
                // The left normal turned back by a quarter turn points
                // against the direction: starts sweep that way, ends the other.
                const double sweep = start ? -Pi : Pi;
                Arc(writer, point.X, point.Y, from, sweep, settings.RoundSegments, 0.5f);
            } else {
                FlatCap(writer, in, cx, cy, n, outward);
            }
        } else if (point.Flags & (ContourPoint::NeedsJoin | ContourPoint::ShortSegments)) {
            in = writer.Section(point.X, point.Y, inNormal);
            out = writer.Section(point.X, point.Y, outNormal);
            const bool outerLeft = (point.Flags & ContourPoint::TurnsLeft) != 0;
            if (settings.Join == LineJoins::Round)
                RoundJoin(writer, point, inNormal, outNormal, outerLeft, settings.RoundSegments);
            else
                BevelJoin(writer, point, in, out, outerLeft);
        } else {
            in = out = writer.Section(point.X, point.Y, Direction{point.OffsetX, point.OffsetY});
        }
        if (i > firstIndex)
            writer.Body(previous, in);
        else
            first = in;
        previous = out;
    }
    if (closed && count > 1)
        writer.Body(previous, first);
}

// The stencil stroke marks the body's pixels as it paints them, so a fringe
// triangle drawn among the body's would claim pixels the body covers (where
// one part of the stroke overlaps another, at joins) and leave them
// partly painted: every triangle with a vertex of partial coverage goes
// after the body. The split (FirstCount, read as the fringe's index count)
// tells the two apart.
bool MoveFringeLast(TessellationOutput& output)
{
    const uint32_t count = output.Indices.Size();
    pyq::dyn_array_vector<uint32_t, LibraryMemory> fringe;
    if (!fringe.Reserve(count)) {
        Logging::LibraryLogger::LogWarning("Out of memory while stroking a path!");
        return false;
    }
    uint32_t* indices = output.Indices.Data();
    uint32_t body = 0;
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        const uint32_t triangle[3] = {indices[t], indices[t + 1], indices[t + 2]};
        bool solid = true;
        for (uint32_t index : triangle)
            solid = solid && output.Vertices[index].Fourth >= 1.0f;
        if (solid) {
            for (uint32_t index : triangle)
                indices[body++] = index;
        } else {
            for (uint32_t index : triangle)
                fringe.PushBack(index);
        }
    }
    for (uint32_t i = 0; i < fringe.Size(); ++i)
        indices[body + i] = fringe[i];
    output.FirstCount = fringe.Size();
    return true;
}

} // namespace

uint32_t RoundSegmentCount(float halfWidth)
{
    const double t = double(halfWidth);
    const double segments = std::ceil(Pi / (2.0 * std::acos(t / (t + 0.25))));
    if (!(segments >= 2.0))
        return 2;
    return segments < double(MaximumRoundSegments) ? static_cast<uint32_t>(segments) : MaximumRoundSegments;
}

namespace {

struct JoinSettings {
    float Reach;
    bool UnitReach;
    bool EveryCornerJoins;
    float MiterLimitSquared;
};

// Join vector and flags of one point from the direction arriving there.
void PrepareJoin(ContourPoint& point, float beforeX, float beforeY, float beforeDistance, const JoinSettings& settings)
{
    const Direction a = LeftNormal(beforeX, beforeY);
    const Direction b = LeftNormal(point.DirectionX, point.DirectionY);
    const float nx = 0.5f * (a.X + b.X), ny = 0.5f * (a.Y + b.Y);
    const float d = nx * nx + ny * ny;
    // Branch-free: which way a scribble turns is a coin toss.
    const float inverse = 1.0f / d;
    const float limited = inverse < MaximumOffsetScale ? inverse : MaximumOffsetScale;
    const float scale = d > 1e-6f ? limited : 1.0f;
    point.OffsetX = nx * scale;
    point.OffsetY = ny * scale;
    const uint8_t corner = point.Flags & ContourPoint::Corner;
    const bool left = beforeX * point.DirectionY - beforeY * point.DirectionX > 0.0f;
    // The smaller distance, a NaN giving way to a number.
    const float distance = point.Distance;
    const float shorter = distance != distance ? beforeDistance
                                               : (beforeDistance < distance ? beforeDistance : distance);
    float ratio = settings.UnitReach ? shorter : (settings.Reach > 0.0f ? shorter / settings.Reach : 1.0f);
    ratio = ratio > 1.0f ? ratio : 1.0f;
    const bool shortSegments = ratio * ratio * d < 1.0f;
    const bool needsJoin = corner != 0 && (settings.EveryCornerJoins || settings.MiterLimitSquared * d < 1.0f);
    point.Flags = uint8_t(corner | (left ? ContourPoint::TurnsLeft : 0) |
                          (shortSegments ? ContourPoint::ShortSegments : 0) |
                          (needsJoin ? ContourPoint::NeedsJoin : 0));
}

#if defined(__SSE2__)
// Points first to last - 1 (each after another point of the contour), four
// at a time, lane by lane the arithmetic of PrepareJoin; returns where it
// stopped.
uint32_t PrepareJoinsByFour(ContourPoint* points, uint32_t first, uint32_t last, const JoinSettings& settings)
{
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 reach = _mm_set1_ps(settings.Reach), limit = _mm_set1_ps(MaximumOffsetScale);
    const __m128 miterLimitSquared = _mm_set1_ps(settings.MiterLimitSquared);
    uint32_t i = first;
    for (; i + 4 <= last; i += 4) {
        const ContourPoint* p = points + i;
        const __m128 bx = _mm_setr_ps(p[-1].DirectionX, p[0].DirectionX, p[1].DirectionX, p[2].DirectionX);
        const __m128 by = _mm_setr_ps(p[-1].DirectionY, p[0].DirectionY, p[1].DirectionY, p[2].DirectionY);
        const __m128 bd = _mm_setr_ps(p[-1].Distance, p[0].Distance, p[1].Distance, p[2].Distance);
        const __m128 dx = _mm_setr_ps(p[0].DirectionX, p[1].DirectionX, p[2].DirectionX, p[3].DirectionX);
        const __m128 dy = _mm_setr_ps(p[0].DirectionY, p[1].DirectionY, p[2].DirectionY, p[3].DirectionY);
        const __m128 distance = _mm_setr_ps(p[0].Distance, p[1].Distance, p[2].Distance, p[3].Distance);
        // Left normals (y, -x), then their mean.
        const __m128 nx = _mm_mul_ps(half, _mm_add_ps(by, dy));
        const __m128 ny = _mm_mul_ps(half, _mm_add_ps(_mm_xor_ps(bx, sign), _mm_xor_ps(dx, sign)));
        const __m128 d = _mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny));
        const __m128 limited = _mm_min_ps(_mm_div_ps(one, d), limit);
        const __m128 big = _mm_cmpgt_ps(d, _mm_set1_ps(1e-6f));
        const __m128 scale = _mm_or_ps(_mm_and_ps(big, limited), _mm_andnot_ps(big, one));
        alignas(16) float offsetX[4], offsetY[4];
        _mm_store_ps(offsetX, _mm_mul_ps(nx, scale));
        _mm_store_ps(offsetY, _mm_mul_ps(ny, scale));
        const int left = _mm_movemask_ps(_mm_cmpgt_ps(_mm_sub_ps(_mm_mul_ps(bx, dy), _mm_mul_ps(by, dx)), zero));
        const __m128 undefined = _mm_cmpunord_ps(distance, distance);
        const __m128 shorter = _mm_or_ps(_mm_and_ps(undefined, bd), _mm_andnot_ps(undefined, _mm_min_ps(bd, distance)));
        __m128 ratio = shorter;
        if (!settings.UnitReach) {
            const __m128 positive = _mm_cmpgt_ps(reach, zero);
            ratio = _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(shorter, reach)), _mm_andnot_ps(positive, one));
        }
        ratio = _mm_max_ps(ratio, one);
        const int shortSegments = _mm_movemask_ps(_mm_cmplt_ps(_mm_mul_ps(_mm_mul_ps(ratio, ratio), d), one));
        const int miterTooLong = settings.EveryCornerJoins
                                     ? 0xF
                                     : _mm_movemask_ps(_mm_cmplt_ps(_mm_mul_ps(miterLimitSquared, d), one));
        for (uint32_t k = 0; k < 4; ++k) {
            ContourPoint& point = points[i + k];
            const uint8_t corner = point.Flags & ContourPoint::Corner;
            point.OffsetX = offsetX[k];
            point.OffsetY = offsetY[k];
            point.Flags = uint8_t(corner | (((left >> k) & 1) ? ContourPoint::TurnsLeft : 0) |
                                  (((shortSegments >> k) & 1) ? ContourPoint::ShortSegments : 0) |
                                  ((corner != 0 && ((miterTooLong >> k) & 1)) ? ContourPoint::NeedsJoin : 0));
        }
    }
    return i;
}
#endif

// The vertices and indices a stroke writes, as a part that does not depend on
// the chords per round arc and a part per chord.
struct StrokeSize {
    uint64_t FixedVertices = 0;
    uint64_t VerticesPerSegment = 0;
    uint64_t FixedIndices = 0;
    uint64_t IndicesPerSegment = 0;

    uint64_t Vertices(uint32_t segments) const { return FixedVertices + VerticesPerSegment * segments; }
    uint64_t Indices(uint32_t segments) const { return FixedIndices + IndicesPerSegment * segments; }

    void Add(uint64_t vertices, uint64_t indices)
    {
        FixedVertices += vertices;
        FixedIndices += indices;
    }
    // An Arc: its centre, two vertices and nine indices a chord.
    void AddArc()
    {
        FixedVertices += 1;
        VerticesPerSegment += 2;
        IndicesPerSegment += 9;
    }
};

// An upper bound of what StrokeContour writes for these contours.
StrokeSize CountStrokeGeometry(const ContourList& contours, int32_t join, int32_t cap)
{
    const bool roundJoins = join == LineJoins::Round;
    const bool roundCaps = cap == LineCaps::Round;
    StrokeSize size;
    for (const PathContour& contour : contours) {
        const uint32_t count = contour.Points.Size();
        if (count < 2)
            continue;
        // The ends of an open contour get caps, not joins.
        const uint32_t first = contour.Closed ? 0 : (contour.LeadIn ? 1 : 0) + 1;
        const uint32_t end = contour.Closed ? count : count - 1;
        size.Add(8 * uint64_t(count), 18 * uint64_t(count));
        for (uint32_t i = first; i < end; ++i) {
            if (!(contour.Points[i].Flags & (ContourPoint::NeedsJoin | ContourPoint::ShortSegments)))
                continue;
            if (roundJoins)
                size.AddArc();
            else
                size.Add(3, 18);
        }
        if (!contour.Closed) {
            for (int side = 0; side < 2; ++side) {
                if (roundCaps)
                    size.AddArc();
                size.Add(roundCaps ? 0 : 2, 12);
            }
        }
        if (contour.LeadIn) {
            size.Add(17, 30);
            if (roundJoins)
                size.AddArc();
        }
    }
    return size;
}

} // namespace

void PrepareJoins(ContourList& contours, float halfWidth, float antialiasWidth, int32_t join, float miterLimit)
{
    JoinSettings settings;
    settings.Reach = halfWidth + 0.5f * antialiasWidth;
    // A fill's fringe reaches exactly one pixel: dividing by it changes nothing.
    settings.UnitReach = settings.Reach == 1.0f;
    settings.EveryCornerJoins = join == LineJoins::Bevel || join == LineJoins::Round;
    settings.MiterLimitSquared = miterLimit * miterLimit;
    for (PathContour& contour : contours) {
        const uint32_t count = contour.Points.Size();
        if (count == 0)
            continue;
        ContourPoint* points = contour.Points.Data();
        // The segment arriving at a point is the one leaving its predecessor
        // (cyclic); this pass changes neither.
        const ContourPoint& last = points[count - 1];
        PrepareJoin(points[0], last.DirectionX, last.DirectionY, last.Distance, settings);
        uint32_t i = 1;
#if defined(__SSE2__)
        i = PrepareJoinsByFour(points, 1, count, settings);
#endif
        for (; i < count; ++i) {
            const ContourPoint& before = points[i - 1];
            PrepareJoin(points[i], before.DirectionX, before.DirectionY, before.Distance, settings);
        }
    }
}

bool TessellateStrokes(ContourList& contours, const TessellationRequest& request, float width, bool antialiased,
                       TessellationOutput& output)
{
    if (std::fabs(request.ScaleX - request.ScaleY) > 0.001f)
        Logging::LibraryLogger::LogAssert("Path tesselator only supports uniform scale for strokes");
    if (!antialiased) {
        Logging::LibraryLogger::LogAssert("Currently only AA paths are supported!");
        return false;
    }
    if (width < 1.0f)
        Logging::LibraryLogger::LogAssert(
            "ProcessHairlineStrokes must be used when tessellating strokes with width < 1!");
    const float half = width * 0.5f;
    PrepareJoins(contours, half, 1.0f, request.LineJoin, request.MiterLimit);

    // Room for every section, join and cap, counted from the join flags and
    // reserved once. One stroke stays within a bound: arcs get fewer chords
    // until it fits, and a stroke too large even so is not drawn.
    const StrokeSize size = CountStrokeGeometry(contours, request.LineJoin, request.LineCap);
    uint32_t segments = RoundSegmentCount(half);
    if (size.Indices(segments) > MaximumStrokeIndices && size.IndicesPerSegment > 0) {
        const uint64_t room = MaximumStrokeIndices > size.FixedIndices ? MaximumStrokeIndices - size.FixedIndices : 0;
        const uint64_t fitting = room / size.IndicesPerSegment;
        segments = fitting >= 2 ? uint32_t(fitting) : 2;
        Logging::LibraryLogger::LogWarning("Too many round joins and caps in a path, drawing them coarser!");
    }
    if (size.Indices(segments) > MaximumStrokeIndices) {
        Logging::LibraryLogger::LogWarning("Too much geometry in one stroked path, it is not drawn!");
        return false;
    }
    if (!output.Vertices.Reserve(uint32_t(size.Vertices(segments))) ||
        !output.Indices.Reserve(uint32_t(size.Indices(segments)))) {
        Logging::LibraryLogger::LogWarning("Out of memory while stroking a path!");
        return false;
    }
    const StrokeSettings settings{request.LineJoin, request.LineCap, segments};
    StrokeWriter writer(output, half);
    for (const PathContour& contour : contours) {
        if (contour.Points.Size() >= 2)
            StrokeContour(writer, contour, settings);
    }
    output.GeometryKind = GeometryKinds::Triangles;
    return MoveFringeLast(output);
}

void AppendHairlineQuad(TessellationOutput& output, float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f))
        return;
    const float nx = dy / length, ny = -dx / length;
    const uint32_t base = output.Vertices.Size();
    output.Put(x0 - nx, y0 - ny, 0.0f, 1.0f);
    output.Put(x0 + nx, y0 + ny, 0.0f, -1.0f);
    output.Put(x1 - nx, y1 - ny, 0.0f, 1.0f);
    output.Put(x1 + nx, y1 + ny, 0.0f, -1.0f);
    const uint32_t triangles[6] = {0, 2, 1, 1, 2, 3};
    for (uint32_t index : triangles)
        output.PutIndex(base + index);
}

bool ProcessHairlineStrokes(const ContourList& contours, TessellationOutput& output)
{
    if (!output.Indices.Empty())
        Logging::LibraryLogger::LogAssert("ProcessHairlineStrokes expects the GPU indices vector to be empty!");
    if (!output.Vertices.Empty())
        Logging::LibraryLogger::LogAssert("ProcessHairlineStrokes expects the GPU vertices vector to be empty!");
    output.FirstCount = 0;
    output.SecondCount = 0;
    output.GeometryKind = GeometryKinds::Hairline;
    uint64_t segments = 0;
    for (const PathContour& contour : contours) {
        if (contour.Points.Size() > 1)
            segments += contour.Closed ? contour.Points.Size() : contour.Points.Size() - 1;
    }
    if (segments * 6 > UINT32_MAX || !output.Vertices.Reserve(uint32_t(segments * 4)) ||
        !output.Indices.Reserve(uint32_t(segments * 6))) {
        Logging::LibraryLogger::LogWarning("Out of memory while stroking a path!");
        return false;
    }
    for (const PathContour& contour : contours) {
        const uint32_t count = contour.Points.Size();
        if (count < 2)
            continue;
        const uint32_t last = contour.Closed ? count : count - 1;
        for (uint32_t i = contour.LeadIn ? 1 : 0; i < last; ++i) {
            const ContourPoint& a = contour.Points[i];
            const ContourPoint& b = contour.Points[i + 1 == count ? 0 : i + 1];
            const float dx = b.X - a.X, dy = b.Y - a.Y;
            if (dx * dx + dy * dy > MinimumHairlineLengthSquared)
                AppendHairlineQuad(output, a.X, a.Y, b.X, b.Y);
        }
    }
    return true;
}

} // namespace mirzel
