/*
 * Turns path commands into hairline geometry in two passes. HairlineCollector walks each contour
 * and sorts what it draws into line edges and curved quadratics. Cubics are cut at their
 * inflections and approximated by quadratics, and near-flat quadratics fall back to their two
 * control legs. Once everything is collected, the exact counts size the output in one reservation.
 * Each quadratic then becomes a five-vertex patch carrying (u, v), and each remaining edge becomes
 * a one-pixel quad.
 */
#include "tessellation/HairlinePaths.h"

#include "logging/LibraryLogger.h"
#include "math/Tolerances.h"
#include "path/PathCommands.h"
#include "tessellation/PathStroker.h"

#include <cmath>

namespace mirzel {
namespace {

using PathCommands::RecordReader;
using Step = RecordReader::Step;

// Pixel distance under which a quadratic counts as flat; also the error allowed for each quadratic
// that approximates a cubic.
constexpr float FlatDistance = 0.25f;
// Collected edges shorter than about 0.0032 (the square root of this) get no quad.
constexpr float MinimumEdgeLengthSquared = 1e-5f;
// Smallest sine of the angle between the two offset legs in Patch at which they are still
// intersected.
constexpr float ParallelLimit = 0.001f;
constexpr float FarAway = 1e7f;
// Upper bound on the quadratics per inflection-free cubic piece, whatever its error estimate.
constexpr uint32_t MaximumQuadsPerPiece = 16;

struct Quadratic {
    Vec2 P, Q, R;
};

struct Edge {
    Vec2 A, B;
};

bool Near(Vec2 a, Vec2 b)
{
    return std::fabs(a.X - b.X) <= GeometryTolerance && std::fabs(a.Y - b.Y) <= GeometryTolerance;
}

Vec2 Lerp(Vec2 a, Vec2 b, float t)
{
    return Vec2{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
}

float Distance(Vec2 a, Vec2 b)
{
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

// Distance of `p` from the line through a and b.
float LineDistance(Vec2 p, Vec2 a, Vec2 b)
{
    const float length = Distance(a, b);
    if (!(length > 0.0f))
        return Distance(p, a);
    return std::fabs((b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X)) / length;
}

class HairlineCollector {
public:
    bool Line(Vec2 a, Vec2 b) { return m_Edges.PushBack(Edge{a, b}); }

    // A quadratic is kept as its two control legs p-q and q-r if its control point lies within a
    // quarter pixel of an end, or an end lies within a quarter pixel of the other leg's line.
    // Those legs then get line quads.
    bool QuadraticPiece(Vec2 p, Vec2 q, Vec2 r)
    {
        if (Distance(q, p) < FlatDistance || Distance(q, r) < FlatDistance || LineDistance(p, q, r) < FlatDistance ||
            LineDistance(r, p, q) < FlatDistance)
            return Line(p, q) && Line(q, r);
        return m_Quadratics.PushBack(Quadratic{p, q, r});
    }

    // A quadratic in at most two pieces, split where it turns most.
    bool QuadraticCurve(Vec2 p, Vec2 q, Vec2 r)
    {
        // With a = q - p and b = p - 2q + r, the derivative is 2(a + tb), and t = -(a·b)/|b|² is
        // where it is perpendicular to b. For p (0,0), q (1,2), r (2,0): a = (1,2), b = (0,-4), so
        // t = 8/16 = 0.5, the apex. If b is zero or t falls outside (0, 1), the curve stays whole.
        const float ax = q.X - p.X, ay = q.Y - p.Y, bx = p.X - 2 * q.X + r.X, by = p.Y - 2 * q.Y + r.Y;
        const float denominator = bx * bx + by * by;
        const float t = denominator > 0.0f ? -(ax * bx + ay * by) / denominator : 0.0f;
        if (!(t > 0.0f && t < 1.0f))
            return QuadraticPiece(p, q, r);
        // A de Casteljau split: m lies on the curve, and a and b are the inner controls of the two
        // halves.
        const Vec2 a = Lerp(p, q, t), b = Lerp(q, r, t), m = Lerp(a, b, t);
        return QuadraticPiece(p, a, m) && QuadraticPiece(m, b, r);
    }

    bool Cubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3)
    {
        // A degree-elevated quadratic has controls p0 + 2/3(Q - p0) and p3 + 2/3(Q - p3). Here a
        // and b solve each of these for Q, and when they agree the cubic is drawn as that one
        // quadratic.
        const Vec2 a{p0.X + 1.5f * (p1.X - p0.X), p0.Y + 1.5f * (p1.Y - p0.Y)};
        const Vec2 b{p3.X + 1.5f * (p2.X - p3.X), p3.Y + 1.5f * (p2.Y - p3.Y)};
        if (Near(a, b))
            return QuadraticCurve(p0, a, p3);
        // Cut at the inflections, then each piece into quadratics.
        float cuts[2];
        const uint32_t count = Inflections(p0, p1, p2, p3, cuts);
        float start = 0.0f;
        for (uint32_t i = 0; i <= count; ++i) {
            const float end = i < count ? cuts[i] : 1.0f;
            Vec2 c[4];
            SubCubic(p0, p1, p2, p3, start, end, c);
            if (!CubicPiece(c))
                return false;
            start = end;
        }
        return true;
    }

    const ScratchArray<Quadratic>& Quadratics() const { return m_Quadratics; }
    const ScratchArray<Edge>& Edges() const { return m_Edges; }

private:
    static uint32_t Inflections(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float* cuts)
    {
        // Roots of the cross product of the first and second derivatives.
        const float ax = p1.X - p0.X, ay = p1.Y - p0.Y;
        const float bx = p2.X - 2 * p1.X + p0.X, by = p2.Y - 2 * p1.Y + p0.Y;
        const float cx = p3.X + 3 * (p1.X - p2.X) - p0.X, cy = p3.Y + 3 * (p1.Y - p2.Y) - p0.Y;
        const float qa = bx * cy - by * cx, qb = ax * cy - ay * cx, qc = ax * by - ay * bx;
        uint32_t count = 0;
        auto keep = [&](float t) {
            if (t > 0.001f && t < 0.999f)
                cuts[count++] = t;
        };
        // With a near-zero leading coefficient only the linear root -qc/qb remains. `keep` drops
        // roots within 0.001 of either end so that no sliver pieces form, and it stores the
        // smaller root first so the cuts ascend.
        if (std::fabs(qa) < 1e-12f) {
            if (std::fabs(qb) > 1e-12f)
                keep(-qc / qb);
        } else {
            const float discriminant = qb * qb - 4 * qa * qc;
            if (discriminant >= 0.0f) {
                const float root = std::sqrt(discriminant);
                const float t0 = (-qb - root) / (2 * qa), t1 = (-qb + root) / (2 * qa);
                keep(t0 < t1 ? t0 : t1);
                keep(t0 < t1 ? t1 : t0);
            }
        }
        return count;
    }

    static void SubCubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float t0, float t1, Vec2* out)
    {
        auto at = [&](float t) {
            const float u = 1 - t;
            return Vec2{u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                        u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y};
        };
        auto derivative = [&](float t) {
            const float u = 1 - t;
            return Vec2{3 * (u * u * (p1.X - p0.X) + 2 * u * t * (p2.X - p1.X) + t * t * (p3.X - p2.X)),
                        3 * (u * u * (p1.Y - p0.Y) + 2 * u * t * (p2.Y - p1.Y) + t * t * (p3.Y - p2.Y))};
        };
        // Builds the exact sub-curve over [t0, t1]: its ends lie on the curve, and its inner
        // controls lie along the end tangents, scaled by a third of the interval.
        const float scale = (t1 - t0) / 3.0f;
        out[0] = at(t0);
        out[3] = at(t1);
        const Vec2 d0 = derivative(t0), d1 = derivative(t1);
        out[1] = Vec2{out[0].X + d0.X * scale, out[0].Y + d0.Y * scale};
        out[2] = Vec2{out[3].X - d1.X * scale, out[3].Y - d1.Y * scale};
    }

    bool CubicPiece(const Vec2* c)
    {
        // Error of one quadratic: sqrt(3)/36 |P3 - 3P2 + 3P1 - P0|, falling
        // with the cube of the pieces.
        const float ex = c[3].X - 3 * c[2].X + 3 * c[1].X - c[0].X, ey = c[3].Y - 3 * c[2].Y + 3 * c[1].Y - c[0].Y;
        const float error = 0.0481125f * std::hypot(ex, ey);
        // The error falls with the cube of the piece count, so n = ceil(cbrt(error / 0.25)). For
        // |P3 - 3P2 + 3P1 - P0| = 100 the error is 4.81, which is 19.2 quarter pixels; its cube
        // root is 2.68, giving three pieces.
        float pieces = std::ceil(std::cbrt(error / FlatDistance));
        // Clamped to [1, 16]. A NaN estimate fails the first comparison and also gives one piece.
        pieces = pieces >= 1.0f ? (pieces <= float(MaximumQuadsPerPiece) ? pieces : float(MaximumQuadsPerPiece)) : 1.0f;
        const uint32_t count = static_cast<uint32_t>(pieces);
        for (uint32_t i = 0; i < count; ++i) {
            Vec2 s[4];
            SubCubic(c[0], c[1], c[2], c[3], float(i) / float(count), float(i + 1) / float(count), s);
            // The control point is the average of where each cubic leg, extended by half, would
            // land: (3(s1 + s2) - s0 - s3) / 4.
            const Vec2 q{(3 * (s[1].X + s[2].X) - s[0].X - s[3].X) / 4, (3 * (s[1].Y + s[2].Y) - s[0].Y - s[3].Y) / 4};
            if (!QuadraticCurve(s[0], q, s[3]))
                return false;
        }
        return true;
    }

    ScratchArray<Quadratic> m_Quadratics;
    ScratchArray<Edge> m_Edges;
};

// The unit normal of a -> b turned away from `away`.
Vec2 NormalAwayFrom(Vec2 a, Vec2 b, Vec2 away)
{
    const float length = Distance(a, b);
    Vec2 n = length > 0.0f ? Vec2{(b.Y - a.Y) / length, -(b.X - a.X) / length} : Vec2{0.0f, 0.0f};
    if (n.X * (away.X - a.X) + n.Y * (away.Y - a.Y) > 0.0f)
        n = Vec2{-n.X, -n.Y};
    return n;
}

// Emits one curve patch: the points one pixel to either side of p and r, plus C, where the
// outward-shifted legs meet. Each vertex carries its (u, v), and three triangles join them.
void Patch(TessellationOutput& output, const Quadratic& quad)
{
    const Vec2 p = quad.P, q = quad.Q, r = quad.R;
    const Vec2 na = NormalAwayFrom(p, q, r), nb = NormalAwayFrom(q, r, p);
    // Where the two sides, pushed out a pixel, meet.
    const Vec2 a0{p.X + na.X, p.Y + na.Y}, a1{q.X + na.X, q.Y + na.Y};
    const Vec2 b0{q.X + nb.X, q.Y + nb.Y}, b1{r.X + nb.X, r.Y + nb.Y};
    const float dax = a1.X - a0.X, day = a1.Y - a0.Y, dbx = b1.X - b0.X, dby = b1.Y - b0.Y;
    const float denominator = dax * dby - day * dbx;
    const float lengths = std::hypot(dax, day) * std::hypot(dbx, dby);
    Vec2 c{FarAway, FarAway};
    // Cross product over the product of lengths is the sine of the angle between the legs. At
    // 0.001 or below the legs count as parallel and C stays at FarAway.
    if (std::fabs(denominator) > ParallelLimit * lengths) {
        const float t = ((b0.X - a0.X) * dby - (b0.Y - a0.Y) * dbx) / denominator;
        c = Vec2{a0.X + t * dax, a0.Y + t * day};
    }
    // (u, v) through the inverse of the map taking (0,0), (0.5,0), (1,1) to P, Q, R.
    const float ax = 2 * (q.X - p.X), ay = 2 * (q.Y - p.Y), bx = p.X - 2 * q.X + r.X, by = p.Y - 2 * q.Y + r.Y;
    // In these coordinates x = p + u·a + v·b, and the curve at parameter t has u = t and v = t²,
    // so it is the parabola v = u². When the determinant is zero (collinear points), every corner
    // maps to (0, 0).
    const float determinant = ax * by - ay * bx;
    auto uv = [&](Vec2 x, float& u, float& v) {
        const float dx = x.X - p.X, dy = x.Y - p.Y;
        u = determinant != 0.0f ? (dx * by - dy * bx) / determinant : 0.0f;
        v = determinant != 0.0f ? (ax * dy - ay * dx) / determinant : 0.0f;
    };
    const Vec2 corners[5] = {
        {p.X + na.X, p.Y + na.Y}, {p.X - na.X, p.Y - na.Y}, c, {r.X + nb.X, r.Y + nb.Y}, {r.X - nb.X, r.Y - nb.Y}};
    const uint32_t base = output.Vertices.Size();
    for (const Vec2& corner : corners) {
        float u, v;
        uv(corner, u, v);
        output.Put(corner.X, corner.Y, u, v);
    }
    // A fan around C covers the pentagon once.
    const uint32_t triangles[9] = {2, 0, 1, 2, 1, 4, 2, 4, 3};
    for (uint32_t index : triangles)
        output.PutIndex(base + index);
}

} // namespace

bool TessellateHairlineCommands(const PathCommandBytes& commands, TessellationOutput& output)
{
    HairlineCollector collector;
    RecordReader reader(commands.Bytes, commands.Length, commands.CommandCount);
    Vec2 start, current;
    // Drawing commands before the first MoveTo are ignored.
    bool open = false;
    for (Step step = reader.Next(); step != Step::End; step = reader.Next()) {
        if (step == Step::Invalid) {
            Logging::LibraryLogger::LogError("Unknown path command encountered!");
            return false;
        }
        bool ok = true;
        switch (reader.Code()) {
        case PathCommands::MoveTo:
            start = current = reader.Point(0);
            open = true;
            break;
        case PathCommands::LineTo:
            // A LineTo to a point within GeometryTolerance of the current point adds nothing and
            // leaves `current` unchanged.
            if (open && !Near(reader.Point(0), current)) {
                ok = collector.Line(current, reader.Point(0));
                current = reader.Point(0);
            }
            break;
        case PathCommands::CubicTo:
            if (open) {
                ok = collector.Cubic(current, reader.Point(0), reader.Point(1), reader.Point(2));
                current = reader.Point(2);
            }
            break;
        case PathCommands::QuadTo:
            if (open) {
                ok = collector.QuadraticCurve(current, reader.Point(0), reader.Point(1));
                current = reader.Point(1);
            }
            break;
        // Any other code closes the contour. A closing line is added only when the end is away
        // from the start, and the contour stays open from the start point.
        default: // Close
            if (open && !Near(current, start))
                ok = collector.Line(current, start);
            current = start;
            break;
        }
        if (!ok) {
            Logging::LibraryLogger::LogWarning("Out of scratch memory while stroking a path!");
            return false;
        }
    }

    const uint64_t quads = collector.Quadratics().Size(), edges = collector.Edges().Size();
    // Each patch takes five vertices and nine indices; each line quad takes four and six. Vertices
    // never outnumber indices, so the single check against UINT32_MAX keeps both casts in range.
    const uint64_t vertices = quads * 5 + edges * 4, indices = quads * 9 + edges * 6;
    if (indices > UINT32_MAX || !output.Vertices.Reserve(uint32_t(vertices)) ||
        !output.Indices.Reserve(uint32_t(indices))) {
        Logging::LibraryLogger::LogWarning("Out of memory while stroking a path!");
        return false;
    }
    for (const Quadratic& quad : collector.Quadratics())
        Patch(output, quad);
    output.FirstCount = output.Indices.Size();
    output.SecondCount = output.Vertices.Size();
    for (const Edge& edge : collector.Edges()) {
        const float dx = edge.B.X - edge.A.X, dy = edge.B.Y - edge.A.Y;
        if (dx * dx + dy * dy >= MinimumEdgeLengthSquared)
            AppendHairlineQuad(output, edge.A.X, edge.A.Y, edge.B.X, edge.B.Y);
    }
    output.GeometryKind = GeometryKinds::Hairline;
    return true;
}

} // namespace mirzel
