/*
 * Turns encoded path commands into flattened contours and later gives each point the direction and
 * length of its outgoing edge. BuildPathContours decodes the commands and drives a ContourBuilder,
 * which always extends the last contour in the list. The builder turns quads into cubics and
 * flattens each cubic to the depth CubicSubdivisionDepth gives. Fills close every contour, and
 * wide strokes flatten deeper with an angle tolerance. ComputeContourDirections runs over the
 * finished list and fills the fields that AppendPoint leaves at zero.
 */
#include "tessellation/PathContours.h"

#include "logging/LibraryLogger.h"
#include "math/CurveConstants.h"
#include "math/Tolerances.h"
#include "path/PathCommands.h"

#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirzel {
namespace {

using PathCommands::RecordReader;
using Step = RecordReader::Step;

// A LineTo whose squared distance from the last point is below this adds no point; it only flags
// that point a corner.
constexpr float CoincidentSquared = 1.0000001e-6f;
// Wide strokes flatten at least this deep, even when CubicSubdivisionDepth says the curve is flat.
constexpr uint32_t WideStrokeMinimumDepth = 8;
constexpr float WideStrokeAngleTolerance = 0.6f;
// 4096 pieces flatten a curve thousands of screens long within tolerance; the
// cap keeps huge coordinates from exhausting memory.
constexpr uint32_t MaximumDepth = 12;

// The test is per axis, so the tolerance region is a square, not a circle.
bool Near(float ax, float ay, float bx, float by)
{
    return std::fabs(ax - bx) <= GeometryTolerance && std::fabs(ay - by) <= GeometryTolerance;
}

// Direction and distance start at zero until ComputeContourDirections fills them. Returns false
// when no slot is given.
inline bool AppendPoint(PathContour& contour, float x, float y, uint8_t flags)
{
    ContourPoint* point = contour.Points.EmplaceBackSlot();
    if (!point)
        return false;
    *point = ContourPoint{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, flags};
    return true;
}

// While the contour list is empty, every command other than MoveTo is dropped.
class ContourBuilder {
public:
    ContourBuilder(ContourList& contours, bool fill, bool wideStroke)
        : m_Contours(contours)
        , m_Fill(fill)
        , m_WideStroke(wideStroke)
    {
    }

    bool MoveTo(float x, float y)
    {
        // A fill treats each subpath as closed, so the contour being left is closed first.
        if (m_Fill && Current())
            Current()->Closed = 1;
        // A contour holding only its start point is reused. Repeated MoveTos, or a MoveTo right
        // after Close, therefore leave no one-point contours.
        if (Current() && Current()->Points.Size() == 1) {
            Current()->Points[0] = ContourPoint{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, ContourPoint::Corner};
            return true;
        }
        return StartContour(x, y);
    }

    bool LineTo(float x, float y)
    {
        PathContour* contour = Current();
        if (!contour)
            return true;
        ContourPoint& last = contour->Points[contour->Points.Size() - 1];
        const float dx = x - last.X, dy = y - last.Y;
        if (dx * dx + dy * dy < CoincidentSquared) {
            last.Flags |= ContourPoint::Corner;
            return true;
        }
        return AppendPoint(*contour, x, y, ContourPoint::Corner);
    }

    bool CubicTo(const float* controls)
    {
        PathContour* contour = Current();
        if (!contour)
            return true;
        const ContourPoint& last = contour->Points[contour->Points.Size() - 1];
        const float p[8] = {last.X,      last.Y,      controls[0], controls[1],
                            controls[2], controls[3], controls[4], controls[5]};
        uint32_t depth = CubicSubdivisionDepth(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        // A curve flat enough for depth 0 whose end lies on its start adds nothing.
        if (depth == 0 && Near(p[6], p[7], p[0], p[1]))
            return true;
        float angleTolerance = 0.0f;
        if (m_WideStroke) {
            depth = depth < WideStrokeMinimumDepth ? WideStrokeMinimumDepth : depth;
            angleTolerance = WideStrokeAngleTolerance;
        }
        if (!FlattenCubic(*contour, p, depth, angleTolerance))
            return false;
        // The curve's end is flagged a corner, as LineTo does for its points.
        contour->Points[contour->Points.Size() - 1].Flags |= ContourPoint::Corner;
        return true;
    }

    bool Close()
    {
        PathContour* contour = Current();
        // Closing an empty or one-point contour does nothing and starts no new contour.
        if (!contour || contour->Points.Size() < 2)
            return true;
        contour->Closed = 1;
        // This is held by value, so StartContour can still read it if adding a contour moves the
        // list's storage.
        const ContourPoint first = contour->Points[0];
        const ContourPoint& last = contour->Points[contour->Points.Size() - 1];
        // A closing point that repeats the start is dropped, because Closed already implies the
        // edge back to it.
        if (Near(last.X, last.Y, first.X, first.Y))
            contour->Points.Resize(contour->Points.Size() - 1);
        // Segments that follow without a MoveTo continue from this start, in a fresh contour.
        return StartContour(first.X, first.Y);
    }

    void Finish()
    {
        if (m_Fill && Current())
            Current()->Closed = 1;
    }

private:
    PathContour* Current() { return m_Contours.Empty() ? nullptr : &m_Contours[m_Contours.Size() - 1]; }

    bool StartContour(float x, float y)
    {
        PathContour* contour = m_Contours.EmplaceBackSlot();
        if (!contour)
            return false;
        new (contour) PathContour();
        return AppendPoint(*contour, x, y, ContourPoint::Corner);
    }

    ContourList& m_Contours;
    bool m_Fill;
    bool m_WideStroke;
};

} // namespace

uint32_t CubicSubdivisionDepth(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float ax = x0 - 2.0f * x1 + x2, ay = y0 - 2.0f * y1 + y2;
    const float bx = x1 - 2.0f * x2 + x3, by = y1 - 2.0f * y2 + y3;
    const float a = ax * ax + ay * ay, b = bx * bx + by * by;
    // The depth comes from the larger second difference of the control points. For v = 100, frexp
    // gives 0.78125·2^7, so rounded is 7 and depth is (7+3)/4 = 2. For v = 16, frexp gives
    // 0.5·2^5, so rounded is 4 and depth is 1. In general the depth is ceil(log2(v) / 4).
    const float v = 9.0f * (a > b ? a : b);
    // This also catches NaN, since any comparison with NaN is false.
    if (!(v > 1.0f))
        return 0;
    // frexp on infinity leaves the exponent unspecified, so the cap is returned directly.
    if (!std::isfinite(v))
        return MaximumDepth;
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent);
    // frexp gives v = m * 2^e with m in [0.5, 1): ceil(log2 v) is e, or e - 1 for an exact power of two.
    const int rounded = mantissa == 0.5f ? exponent - 1 : exponent;
    const uint32_t depth = static_cast<uint32_t>(rounded + 3) / 4;
    return depth < MaximumDepth ? depth : MaximumDepth;
}

// An unknown command is logged and fails the build. A failing builder call stops at once, and the
// contours built so far stay in the list.
bool BuildPathContours(const PathCommandBytes& commands, bool fill, bool wideStroke, ContourList& contours)
{
    ContourBuilder builder(contours, fill, wideStroke);
    RecordReader reader(commands.Bytes, commands.Length, commands.CommandCount);
    for (Step step = reader.Next(); step != Step::End; step = reader.Next()) {
        if (step == Step::Invalid) {
            Logging::LibraryLogger::LogError("Unknown path command encountered!");
            return false;
        }
        bool ok = true;
        switch (reader.Code()) {
        case PathCommands::MoveTo:
            ok = builder.MoveTo(reader.Point(0).X, reader.Point(0).Y);
            break;
        case PathCommands::LineTo:
            ok = builder.LineTo(reader.Point(0).X, reader.Point(0).Y);
            break;
        case PathCommands::CubicTo: {
            const Vec2 c1 = reader.Point(0), c2 = reader.Point(1), p = reader.Point(2);
            const float controls[6] = {c1.X, c1.Y, c2.X, c2.Y, p.X, p.Y};
            ok = builder.CubicTo(controls);
            break;
        }
        case PathCommands::QuadTo: {
            // A quad with no contour is dropped, and this check also guards the last-point read
            // below.
            if (contours.Empty())
                break;
            const PathContour& contour = contours[contours.Size() - 1];
            const ContourPoint& last = contour.Points[contour.Points.Size() - 1];
            const Vec2 q = reader.Point(0), p = reader.Point(1);
            // Each end's inner control point moves from that end toward the quad control point by
            // the factor QuadToCubic.
            const float controls[6] = {last.X + QuadToCubic * (q.X - last.X),
                                       last.Y + QuadToCubic * (q.Y - last.Y),
                                       p.X + QuadToCubic * (q.X - p.X),
                                       p.Y + QuadToCubic * (q.Y - p.Y),
                                       p.X,
                                       p.Y};
            ok = builder.CubicTo(controls);
            break;
        }
        // Any other decoded code is handled as Close.
        default: // Close
            ok = builder.Close();
            break;
        }
        if (!ok)
            return false;
    }
    builder.Finish();
    return true;
}

// Each point gets the unit direction and length of the edge to the next point. The last point
// wraps to the first whether the contour is closed or not. An edge of length 1e-6 or less keeps
// its raw delta instead of being normalized.
void ComputeContourDirections(ContourList& contours)
{
    for (PathContour& contour : contours) {
        const uint32_t count = contour.Points.Size();
        ContourPoint* points = contour.Points.Data();
        uint32_t i = 0;
#if defined(__SSE2__)
        // Four points at a time, lane by lane the arithmetic below: the
        // square root and divisions are most of the work.
        for (; i + 4 < count; i += 4) {
            // The loop runs only while i + 4 < count, so p[4] stays in range, and the scalar loop
            // does the rest, including the wrap. With count 9, the blocks start at 0 and 4, and
            // the scalar loop handles point 8.
            const ContourPoint* p = points + i;
            const __m128 x = _mm_setr_ps(p[0].X, p[1].X, p[2].X, p[3].X);
            const __m128 y = _mm_setr_ps(p[0].Y, p[1].Y, p[2].Y, p[3].Y);
            const __m128 dx = _mm_sub_ps(_mm_setr_ps(p[1].X, p[2].X, p[3].X, p[4].X), x);
            const __m128 dy = _mm_sub_ps(_mm_setr_ps(p[1].Y, p[2].Y, p[3].Y, p[4].Y), y);
            const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
            // This uses the same 1e-6 test as the scalar loop: lanes that fail it keep dx and dy
            // unnormalized.
            const __m128 unit = _mm_cmpgt_ps(length, _mm_set1_ps(1e-6f));
            const __m128 ux = _mm_or_ps(_mm_and_ps(unit, _mm_div_ps(dx, length)), _mm_andnot_ps(unit, dx));
            const __m128 uy = _mm_or_ps(_mm_and_ps(unit, _mm_div_ps(dy, length)), _mm_andnot_ps(unit, dy));
            alignas(16) float directionX[4], directionY[4], distance[4];
            _mm_store_ps(directionX, ux);
            _mm_store_ps(directionY, uy);
            _mm_store_ps(distance, length);
            for (uint32_t k = 0; k < 4; ++k) {
                points[i + k].DirectionX = directionX[k];
                points[i + k].DirectionY = directionY[k];
                points[i + k].Distance = distance[k];
            }
        }
#endif
        for (; i < count; ++i) {
            ContourPoint& point = points[i];
            const ContourPoint& next = points[i + 1 == count ? 0 : i + 1];
            float dx = next.X - point.X, dy = next.Y - point.Y;
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 1e-6f) {
                dx /= length;
                dy /= length;
            }
            point.DirectionX = dx;
            point.DirectionY = dy;
            point.Distance = length;
        }
    }
}

} // namespace mirzel
