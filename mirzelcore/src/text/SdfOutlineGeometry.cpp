/*
 * Turns a glyph outline of moves, lines and quadratic curves into two indexed meshes. The fill
 * mesh holds triangles fanned from each contour's start, plus one triangle per curve. The line
 * mesh holds one box quad per segment, widened by the spread, whose vertices carry the segment's
 * parabola frame. BuildSdfOutlineGeometry maps each segment and drives a Builder, and
 * CountSdfGlyphGeometry runs the same leg classification to size the arrays beforehand.
 */
#include "text/SdfOutlineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

constexpr float FlatArc = 1e-5f;
// Cosine bound for two leg directions to count as the same, or when negated as opposite; that is
// about 0.26 degrees apart.
constexpr float SameDirection = 0.99999f;

Vec2 Add(Vec2 a, Vec2 b)
{
    return {a.X + b.X, a.Y + b.Y};
}
Vec2 Sub(Vec2 a, Vec2 b)
{
    return {a.X - b.X, a.Y - b.Y};
}
Vec2 Mul(Vec2 a, float k)
{
    return {a.X * k, a.Y * k};
}
float Dot(Vec2 a, Vec2 b)
{
    return a.X * b.X + a.Y * b.Y;
}
float Length(Vec2 a)
{
    return std::sqrt(Dot(a, a));
}
Vec2 Normalise(Vec2 a)
{
    const float length = Length(a);
    return length > 0.0f ? Mul(a, 1.0f / length) : Vec2{0.0f, 0.0f};
}

struct Box {
    Vec2 Min{INFINITY, INFINITY};
    Vec2 Max{-INFINITY, -INFINITY};

    void Add(Vec2 p)
    {
        Min = {std::min(Min.X, p.X), std::min(Min.Y, p.Y)};
        Max = {std::max(Max.X, p.X), std::max(Max.Y, p.Y)};
    }
    void Grow(float by)
    {
        Min = {Min.X - by, Min.Y - by};
        Max = {Max.X + by, Max.Y + by};
    }
};

// Appends one contour segment at a time to the output meshes. MoveTo sets the contour start and
// both pens, which later calls build from, and every append returns false when a reservation
// fails.
class Builder {
public:
    Builder(SdfOutlineGeometry& out, float spread)
        : m_Out(out)
        , m_Spread(spread)
    {
    }

    bool MoveTo(Vec2 p)
    {
        m_ContourStart = p;
        m_FillPen = p;
        m_LinePen = p;
        return true;
    }

    bool LineTo(Vec2 p)
    {
        // The fill side comes first: a fan triangle from the contour start to the new end point.
        if (!FanTriangle(p))
            return false;
        Box box;
        box.Add(m_LinePen);
        box.Add(p);
        // Growing the endpoint box by the spread makes the quad cover every point within that
        // distance of the segment.
        box.Grow(m_Spread);
        SdfSegmentFrame frame;
        frame.InitLine(m_LinePen, p);
        if (!SegmentQuad(box, frame))
            return false;
        m_FillPen = p;
        m_LinePen = p;
        return true;
    }

    bool QuadTo(Vec2 c, Vec2 p)
    {
        if (!FanTriangle(p))
            return false;
        const SdfFillVertex corners[3] = {Fill(m_FillPen, -1.0f, 1.0f), Fill(c, 0.0f, -1.0f), Fill(p, 1.0f, 1.0f)};
        if (!Triangle(corners))
            return false;
        const Vec2 s = m_LinePen;
        Box box;
        box.Add(s);
        // The two leg midpoints lie on the curve's tangent at t = 0.5, so together with the end
        // points they bound the curve more tightly than the control point would.
        box.Add(Mul(Add(s, c), 0.5f));
        box.Add(Mul(Add(c, p), 0.5f));
        box.Add(p);
        box.Grow(m_Spread);
        bool written = true;
        // Class 0 gets a parabola frame of its own and class 1 (straight) gets a line frame. Class
        // 2 (folds back) is split at its turning point into two lines that share this box.
        switch (ClassifySdfLegs(s, c, p)) {
        case 0: {
            SdfSegmentFrame frame;
            frame.InitQuadratic(s, c, p);
            written = SegmentQuad(box, frame);
            break;
        }
        case 1: {
            SdfSegmentFrame frame;
            frame.InitLine(s, p);
            written = SegmentQuad(box, frame);
            break;
        }
        default: {
            const float toStart = Length(Sub(s, c));
            // t is the start leg's share of both legs. Example: s (0,0), c (2,0), p (1,0) gives t
            // = 2/3, a = 1/9, b = 4/9, d = 4/9, so the turn is at x = 8/9 + 4/9 = 4/3, the
            // farthest point the curve reaches.
            const float t = toStart / (toStart + Length(Sub(p, c)));
            const float a = (1.0f - t) * (1.0f - t);
            const float b = 2.0f * t * (1.0f - t);
            const float d = t * t;
            const Vec2 turn{a * s.X + b * c.X + d * p.X, a * s.Y + b * c.Y + d * p.Y};
            SdfSegmentFrame first;
            first.InitLine(s, turn);
            SdfSegmentFrame second;
            second.InitLine(turn, p);
            written = SegmentQuad(box, first) && SegmentQuad(box, second);
            break;
        }
        }
        m_FillPen = p;
        m_LinePen = p;
        return written;
    }

private:
    static SdfFillVertex Fill(Vec2 p, float u, float v) { return SdfFillVertex{p.X, p.Y, u, v, {0, 0, 0, 0}}; }

    bool FanTriangle(Vec2 p)
    {
        const SdfFillVertex corners[3] = {Fill(m_ContourStart, 0.0f, 1.0f), Fill(m_FillPen, 0.0f, 1.0f),
                                          Fill(p, 0.0f, 1.0f)};
        return Triangle(corners);
    }

    // The first corner is shared with the first corner of either of the last
    // two triangles when it is the same vertex.
    bool Triangle(const SdfFillVertex (&corners)[3])
    {
        auto& vertices = m_Out.FillVertices;
        auto& indices = m_Out.FillIndices;
        if (!vertices.Reserve(3) || !indices.Reserve(3))
            return false;
        uint64_t first = vertices.Size();
        bool shared = false;
        // Only the first corner is matched, by exact bytes, against the first corners of the last
        // two triangles; this is how consecutive fan triangles share the contour start.
        for (uint32_t k = 0; k < m_RecentCount && !shared; ++k) {
            if (std::memcmp(&vertices[uint32_t(m_Recent[k])], &corners[0], sizeof(SdfFillVertex)) == 0) {
                first = m_Recent[k];
                shared = true;
            }
        }
        if (!shared)
            vertices.PushBack(corners[0]);
        const uint64_t second = vertices.Size();
        vertices.PushBack(corners[1]);
        vertices.PushBack(corners[2]);
        indices.PushBack(first);
        indices.PushBack(second);
        indices.PushBack(second + 1);
        m_Recent[1] = m_Recent[0];
        m_Recent[0] = first;
        m_RecentCount = std::min(m_RecentCount + 1, 2u);
        return true;
    }

    bool SegmentQuad(const Box& box, const SdfSegmentFrame& frame)
    {
        auto& vertices = m_Out.LineVertices;
        auto& indices = m_Out.LineIndices;
        if (!vertices.Reserve(4) || !indices.Reserve(6))
            return false;
        const uint64_t base = vertices.Size();
        const Vec2 corners[4] = {box.Min, {box.Max.X, box.Min.Y}, box.Max, {box.Min.X, box.Max.Y}};
        for (const Vec2& corner : corners) {
            const Vec2 local = Sub(corner, frame.Origin);
            // Each corner stores its position in the segment's frame in Scale units, where the
            // segment's curve is y = x² over [X0, X1].
            vertices.PushBack(SdfLineVertex{corner.X, corner.Y, Dot(local, frame.R1) / frame.Scale,
                                            Dot(local, frame.R2) / frame.Scale, frame.X0, frame.X1, frame.Scale,
                                            m_Spread});
        }
        for (uint64_t index : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.PushBack(base + index);
        return true;
    }

    SdfOutlineGeometry& m_Out;
    float m_Spread;
    Vec2 m_ContourStart;
    Vec2 m_FillPen;
    Vec2 m_LinePen;
    uint64_t m_Recent[2] = {0, 0};
    uint32_t m_RecentCount = 0;
};

} // namespace

// Classifies by the angle between the legs leaving the control point. Example: start (0,0),
// control (1,0), end (2,0) gives cosine -1 and class 1 (straight). Control (2,0) with end (1,0)
// gives cosine 1 and class 2 (folds back). Anything else is class 0.
uint32_t ClassifySdfLegs(Vec2 start, Vec2 control, Vec2 end)
{
    const Vec2 d1 = Sub(start, control);
    const Vec2 d2 = Sub(end, control);
    // A control point on an end point has no leg direction: the curve is the
    // straight line between its ends.
    if (Dot(d1, d1) == 0.0f || Dot(d2, d2) == 0.0f)
        return 1;
    const float cosine = Dot(Normalise(d1), Normalise(d2));
    if (cosine >= SameDirection)
        return 2;
    if (cosine <= -SameDirection)
        return 1;
    return 0;
}

// Mirrors BuildSdfOutlineGeometry's output per segment. Index counts match what it writes, while
// vertex counts are upper bounds because Triangle may reuse a first corner.
SdfGeometryCounts CountSdfGlyphGeometry(const OutlineSegment* segments, uint32_t count, float scale, Vec2 offset)
{
    SdfGeometryCounts counts;
    const auto map = [&](Vec2 p) { return Vec2{scale * p.X + offset.X, scale * p.Y + offset.Y}; };
    Vec2 pen;
    for (uint32_t i = 0; i < count; ++i) {
        const OutlineSegment& segment = segments[i];
        if (segment.Kind == OutlineSegment::Line) {
            counts.LineVertices += 4;
            counts.LineIndices += 6;
            counts.FillVertices += 3;
            counts.FillIndices += 3;
        } else if (segment.Kind == OutlineSegment::Quadratic) {
            const bool foldsBack = ClassifySdfLegs(pen, map(segment.First), map(segment.Second)) == 2;
            counts.LineVertices += foldsBack ? 8 : 4;
            counts.LineIndices += foldsBack ? 12 : 6;
            counts.FillVertices += 6;
            counts.FillIndices += 6;
            pen = map(segment.Second);
            continue;
        }
        pen = map(segment.First);
    }
    counts.TotalVertices = counts.LineVertices + counts.FillVertices;
    counts.TotalIndices = counts.LineIndices + counts.FillIndices;
    return counts;
}

// A line becomes a very flat parabola. R1 runs along the line, R2 is R1 turned a quarter turn, and
// Scale stretches x over [-√FlatArc, √FlatArc] to half the length on each side. Example: length 10
// gives root ≈ 0.00316, Scale ≈ 1581 and X0 ≈ -0.00316.
void SdfSegmentFrame::InitLine(Vec2 a, Vec2 b)
{
    const Vec2 d = Sub(b, a);
    float length = Length(d);
    R1 = length > 0.0f ? Mul(d, 1.0f / length) : Vec2{1.0f, 0.0f};
    // A zero-length line still gets a frame that divides by something.
    length = std::max(length, 1e-6f);
    R2 = {-R1.Y, R1.X};
    Origin = Add(Mul(Add(a, b), 0.5f), Mul(R2, FlatArc * length));
    const float root = std::sqrt(FlatArc);
    Scale = (length / 2.0f) / root;
    X0 = -root;
    X1 = root;
}

// Fits the curve as y = x² in a frame whose R2 runs from the control point toward the chord's
// midpoint. A tangent's slope there is 2x, so each leg gives its end's parameter as half its slope
// (t0, t2). Scale then maps the chord's R1 extent onto t2 - t0, and Origin puts parameter t0 on
// p0.
void SdfSegmentFrame::InitQuadratic(Vec2 p0, Vec2 p1, Vec2 p2)
{
    const Vec2 axis = Normalise(Sub(Mul(Add(p0, p2), 0.5f), p1));
    R2 = axis;
    R1 = {axis.Y, -axis.X};
    const Vec2 w0 = Normalise(Sub(p1, p0));
    const Vec2 w2 = Normalise(Sub(p2, p1));
    const float t0 = 0.5f * Dot(w0, axis) / Dot(w0, R1);
    const float t2 = 0.5f * Dot(w2, axis) / Dot(w2, R1);
    Scale = Dot(Sub(p2, p0), R1) / (t2 - t0);
    Origin = Sub(p0, Mul(Add(Mul(R1, t0), Mul(axis, t0 * t0)), Scale));
    X0 = std::min(t0, t2);
    X1 = std::max(t0, t2);
}

void SdfOutlineGeometry::Reset()
{
    FillVertices.Clear();
    FillIndices.Clear();
    LineVertices.Clear();
    LineIndices.Clear();
}

// Appends to out without clearing it, and indices count from the arrays' current sizes; a false
// return leaves the segments built before the failure in place, so only Reset empties out.
bool BuildSdfOutlineGeometry(const OutlineSegment* segments, uint32_t count, float scale, Vec2 offset, float spread,
                             SdfOutlineGeometry& out)
{
    Builder builder(out, spread);
    const auto map = [&](Vec2 p) { return Vec2{scale * p.X + offset.X, scale * p.Y + offset.Y}; };
    for (uint32_t i = 0; i < count; ++i) {
        const OutlineSegment& segment = segments[i];
        bool built = true;
        switch (segment.Kind) {
        case OutlineSegment::Move:
            built = builder.MoveTo(map(segment.First));
            break;
        case OutlineSegment::Line:
            built = builder.LineTo(map(segment.First));
            break;
        case OutlineSegment::Quadratic:
            built = builder.QuadTo(map(segment.First), map(segment.Second));
            break;
        default:
            break;
        }
        if (!built)
            return false;
    }
    return true;
}

} // namespace mirzel
