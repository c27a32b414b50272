/*
 * Turns the solid and gradient paints of a COLR glyph, read through FreeType, into calls on the
 * target's ColorPaintSink. FillColrPaint sends solid paints straight to FillSolid. For gradients
 * it first reads the colour line with ReadColrColorStops into a list sorted by offset, and falls
 * back to a solid fill when only one stop exists. The linear, radial and sweep fillers then
 * rescale the stops onto 0..1 and move their geometry to match. They map points through
 * OriginMatrix, premultiply the colours, flush pending clips with FlushColrClips, and call the
 * sink with an identity matrix.
 */
#include "text/ColrPainter.h"

#include "containers/StableInsertionSort.h"
#include "math/Matrix4.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H

#include <algorithm>
#include <cmath>

namespace mirzel {

namespace {

// F2Dot14 is signed 2.14 fixed point, so a stored 16384 means 1.0.
constexpr float F2Dot14Scale = 1.0f / 16384.0f;

// Scales a FreeType fixed-point vector by ColrFixedScale and negates y, flipping the font's upward
// y axis.
Vec2 FixedPoint(const FT_Vector& v) { return {float(v.x) * ColrFixedScale, -float(v.y) * ColrFixedScale}; }

// Uses only the 2D affine part: entries 0, 1, 4 and 5 are the linear terms and entries 3 and 7 the
// translation; z is ignored.
Vec2 TransformPoint(const Matrix4& m, Vec2 p)
{
    return {m.M[0] * p.X + m.M[1] * p.Y + m.M[3], m.M[4] * p.X + m.M[5] * p.Y + m.M[7]};
}

ChannelColor LerpColor(const ChannelColor& a, const ChannelColor& b, float t)
{
    // Clamping makes a ratio outside 0..1 give one of the end colours instead of extrapolating.
    t = std::clamp(t, 0.0f, 1.0f);
    ChannelColor out;
    for (int i = 0; i < 4; ++i)
        out.Channels[i] = a.Channels[i] + (b.Channels[i] - a.Channels[i]) * t;
    return out;
}

// Pad, repeat and reflect keep their FreeType values 0, 1 and 2, which is the sink's convention;
// any larger value falls back to pad.
uint32_t ExtendMode(FT_PaintExtend extend) { return extend <= FT_COLR_PAINT_EXTEND_REFLECT ? uint32_t(extend) : 0; }

bool Repeats(uint32_t extend) { return extend == FT_COLR_PAINT_EXTEND_REPEAT || extend == FT_COLR_PAINT_EXTEND_REFLECT; }

template <class Stops>
void ReverseStops(Stops& stops)
{
    // Mirrors the list: order reversed and each offset o becomes 1 - o, so [0.2 A, 0.7 B] becomes
    // [0.3 B, 0.8 A].
    std::reverse(stops.begin(), stops.end());
    for (ColorStop& stop : stops)
        stop.Offset = 1.0f - stop.Offset;
}

// The shared stop rule of linear and radial gradients: moves the geometry
// values (g0[i], g1[i]) so that the first and last stops fall on the ends.
// False when nothing is to be drawn.
template <class Stops>
bool ApplyStopRule(Stops& stops, uint32_t extend, float* g0, float* g1, int values)
{
    // Stops arrive sorted, so this is the non-negative spread between the first and last offsets.
    float range = stops[stops.Size() - 1].Offset - stops[0].Offset;
    // All stops share one offset: a repeating period of zero has nothing to draw, while pad gets a
    // copy of the last stop one unit further so the range becomes 1.
    if (range == 0.0f) {
        if (Repeats(extend))
            return false;
        const ColorStop last = stops[stops.Size() - 1];
        stops.PushBack({last.Offset + 1.0f, last.StopColor});
        range = 1.0f;
    }
    const float first = stops[0].Offset;
    const float last = stops[stops.Size() - 1].Offset;
    // Moves the geometry to where the first and last offsets fall and rescales the offsets, e.g.
    // g0 = 0, g1 = 10 with offsets 0.2, 0.4, 0.6 gives g0 = 2, g1 = 6 and offsets 0, 0.5, 1.
    if (range != 1.0f && first != 0.0f) {
        for (int i = 0; i < values; ++i) {
            const float a = g0[i], b = g1[i];
            g0[i] = a + (b - a) * first;
            g1[i] = a + (b - a) * last;
        }
        for (ColorStop& stop : stops)
            stop.Offset = (stop.Offset - first) / range;
    }
    // The list only grows at the back, so a copy of the first colour at offset 0 is pushed and
    // then rotated to the front.
    if (stops[0].Offset != 0.0f) {
        const ColorStop front = {0.0f, stops[0].StopColor};
        stops.PushBack(front);
        std::rotate(stops.begin(), stops.end() - 1, stops.end());
    }
    // Likewise the last colour is repeated at offset 1 so the stops span exactly 0..1.
    if (stops[stops.Size() - 1].Offset != 1.0f) {
        const ColorStop back = {1.0f, stops[stops.Size() - 1].StopColor};
        stops.PushBack(back);
    }
    return true;
}

// ceil of a positive value, floor minus 1 otherwise; for reflect an odd
// shift moves one further from zero.
float ColrRadialPeriodShift(float value, uint32_t extend)
{
    // E.g. 0.3 gives 1 and -0.3 gives -2, and 0 gives -1; with reflect, 1 is odd and becomes 2,
    // while -2 is even and stays.
    float k = value > 0.0f ? std::ceil(value) : std::floor(value) - 1.0f;
    if (extend == FT_COLR_PAINT_EXTEND_REFLECT && std::fmod(std::fabs(k), 2.0f) == 1.0f)
        k += k > 0.0f ? 1.0f : -1.0f;
    return k;
}

} // namespace

void ColrPainter::FillSolid(const ChannelColor& color, DrawTarget& target)
{
    // Pending clips are flushed first so the fill is limited to them; FillClip then covers the
    // whole current clip area.
    FlushColrClips(target);
    target.Sink.FillClip(target.Context, Matrix4{}, color);
}

bool ColrPainter::ReadColrColorStops(const void* colorLine, StopList& stops)
{
    // colorLine is an FT_ColorLine; the iterator is copied so the paint it came from is left
    // untouched.
    const auto& line = *static_cast<const FT_ColorLine*>(colorLine);
    FT_ColorStopIterator iterator = line.color_stop_iterator;
    const uint32_t count = iterator.num_color_stops;
    // Fails on an empty colour line or when the list cannot be sized; the list is sized once so
    // each stop can be written at its own index.
    if (count == 0 || !stops.Resize(count))
        return false;
    FT_ColorStop stop;
    while (FT_Get_Colorline_Stops(m_Face, &stop, &iterator)) {
        // After each call the iterator's counter is one past the stop just read, so subtracting 1
        // gives its 0-based slot; an index past the sized count ends the loop.
        const uint32_t index = iterator.current_color_stop - 1;
        if (index >= count)
            break;
        // FreeType 2.12 hands the offset over as it is stored: F2Dot14.
        stops[index].Offset = float(stop.stop_offset) * F2Dot14Scale;
        stops[index].StopColor = ApplyColrAlpha(LoadPaletteColor(stop.color.palette_index), stop.color.alpha);
    }
    // A stable sort keeps stops with equal offsets in their stored order, which keeps a hard edge
    // between them in the right order.
    StableInsertionSort(stops.begin(), stops.end(),
                        [](const ColorStop& a, const ColorStop& b) { return a.Offset < b.Offset; });
    return true;
}

// colors and offsets must each hold stops.Size() entries; colours are premultiplied because the
// sink expects premultiplied gradient colours.
void ColrPainter::SendGradientColors(StopList& stops, ChannelColor* colors, float* offsets) const
{
    for (uint32_t i = 0; i < stops.Size(); ++i) {
        colors[i] = PremultiplyColor(stops[i].StopColor);
        offsets[i] = stops[i].Offset;
    }
}

// Returns false only when reading stops or allocating fails; paints that draw nothing still return
// true.
bool ColrPainter::FillColrPaint(const FT_COLR_Paint_& paint, DrawTarget& target)
{
    if (paint.format == FT_COLR_PAINTFORMAT_SOLID) {
        FillSolid(ApplyColrAlpha(LoadPaletteColor(paint.u.solid.color.palette_index), paint.u.solid.color.alpha),
                  target);
        return true;
    }
    StopList stops;
    // The colour line is the first member of every gradient.
    if (!ReadColrColorStops(&paint.u.linear_gradient.colorline, stops))
        return false;
    // One stop gives a uniform colour, so no gradient is needed.
    if (stops.Size() == 1) {
        FillSolid(stops[0].StopColor, target);
        return true;
    }
    switch (paint.format) {
    case FT_COLR_PAINTFORMAT_LINEAR_GRADIENT: return FillLinear(paint, stops, target);
    case FT_COLR_PAINTFORMAT_RADIAL_GRADIENT: return FillRadial(paint, stops, target);
    // Every other format reaching here is treated as a sweep gradient.
    default: return FillSweep(paint, stops, target);
    }
}

bool ColrPainter::FillLinear(const FT_COLR_Paint_& paint, StopList& stops, DrawTarget& target)
{
    const FT_PaintLinearGradient& g = paint.u.linear_gradient;
    const Vec2 p0 = FixedPoint(g.p0), p1 = FixedPoint(g.p1), p2 = FixedPoint(g.p2);
    // The gradient runs from p0 and its stripes lie parallel to p0 to p2, so p1 on that line, or
    // any point equal to p0, leaves no direction and the first colour fills.
    const bool samePoint = (p0.X == p1.X && p0.Y == p1.Y) || (p0.X == p2.X && p0.Y == p2.Y);
    if (samePoint || (p2.Y - p0.Y) * (p1.X - p0.X) - (p2.X - p0.X) * (p1.Y - p0.Y) == 0.0f) {
        FillSolid(stops[0].StopColor, target);
        return true;
    }
    // n is perpendicular to p0 to p2 and has the same length as that segment.
    const Vec2 n = {p2.Y - p0.Y, -(p2.X - p0.X)};
    const float lengthSquared = n.X * n.X + n.Y * n.Y;
    // Projects p0 to p1 onto n, so the end is where p1's stripe crosses the normal through p0: p0
    // = (0,0), p2 = (0,10), p1 = (5,3) gives n = (10,0), along = 0.5 and end (5,0).
    const float along = lengthSquared == 0.0f ? 0.0f : ((p1.X - p0.X) * n.X + (p1.Y - p0.Y) * n.Y) / lengthSquared;
    float start[2] = {p0.X, p0.Y};
    float end[2] = {p0.X + n.X * along, p0.Y + n.Y * along};
    const uint32_t extend = ExtendMode(g.colorline.extend);
    // A false result means a zero-range repeat that draws nothing, which is not a failure.
    if (!ApplyStopRule(stops, extend, start, end, 2))
        return true;
    // Points are moved into target space here, so the sink is given an identity matrix.
    const Matrix4 m = OriginMatrix(target.Origin);
    const Vec2 points[2] = {TransformPoint(m, {start[0], start[1]}), TransformPoint(m, {end[0], end[1]})};
    pyq::dyn_array_vector<ChannelColor, LibraryMemory> colors;
    pyq::dyn_array_vector<float, LibraryMemory> offsets;
    if (!colors.Resize(stops.Size()) || !offsets.Resize(stops.Size()))
        return false;
    SendGradientColors(stops, colors.Data(), offsets.Data());
    FlushColrClips(target);
    target.Sink.FillLinearGradient(target.Context, points, colors.Data(), offsets.Data(), stops.Size(), extend,
                                   Matrix4{});
    return true;
}

bool ColrPainter::FillRadial(const FT_COLR_Paint_& paint, StopList& stops, DrawTarget& target)
{
    const FT_PaintRadialGradient& g = paint.u.radial_gradient;
    const Vec2 c0 = FixedPoint(g.c0), c1 = FixedPoint(g.c1);
    // Radii are scaled like the centres but not flipped.
    float start[3] = {c0.X, c0.Y, float(g.r0) * ColrFixedScale};
    float end[3] = {c1.X, c1.Y, float(g.r1) * ColrFixedScale};
    const uint32_t extend = ExtendMode(g.colorline.extend);
    // start and end are moved together as (x, y, radius) triples.
    if (!ApplyStopRule(stops, extend, start, end, 3))
        return true;
    float& r0 = start[2];
    float& r1 = end[2];
    // Equal negative radii leave no visible circle at all.
    if (r0 == r1 && r0 < 0.0f)
        return true;
    // The circle at t has centre start + t·(dcx, dcy) and radius r0 + t·dr.
    const float dcx = end[0] - start[0], dcy = end[1] - start[1];
    const float dr = r1 - r0;
    // With pad, the part of the cone with negative radius is not drawn, so each end with a
    // negative radius is cut back to where the radius reaches zero.
    if (extend == FT_COLR_PAINT_EXTEND_PAD) {
        bool cutStart = false, cutEnd = false;
        float t = 0.0f;
        if (r0 < 0.0f) {
            // E.g. r0 = -2, r1 = 6: dr = 8 and t = 0.25, so the start centre moves a quarter of
            // the way to the end centre and r0 becomes 0.
            t = -r0 / dr;
            start[0] += dcx * t;
            start[1] += dcy * t;
            r0 = 0.0f;
            cutStart = true;
        }
        if (r1 < 0.0f) {
            t = -r0 / (r1 - r0);
            end[0] -= (1.0f - t) * dcx;
            end[1] -= (1.0f - t) * dcy;
            r1 = 0.0f;
            cutEnd = true;
        }
        // Both ends cut to zero radius: a growing cone keeps its last stop over one period of
        // radius dr from start, while a shrinking one moves start back one period with radius -dr
        // and keeps only the first stop.
        if (r0 == 0.0f && r1 == 0.0f) {
            if (dr > 0.0f) {
                end[0] = start[0] + dcx;
                end[1] = start[1] + dcy;
                r1 = dr;
                const ColorStop last = stops[stops.Size() - 1];
                stops.Resize(1);
                stops[0] = last;
            } else {
                start[0] -= dcx;
                start[1] -= dcy;
                r0 = -dr;
                stops.Resize(1);
            }
        } else if ((cutStart || cutEnd) && stops.Size() >= 2 && t >= stops[0].Offset &&
                   t <= stops[stops.Size() - 1].Offset) {
            // The neighbouring pair: the first offset not below t for a cut
            // start, the first above t for a cut end.
            const ColorStop* found =
                cutStart ? std::lower_bound(stops.begin(), stops.end(), t,
                                            [](const ColorStop& s, float v) { return s.Offset < v; })
                         : std::upper_bound(stops.begin(), stops.end(), t,
                                            [](float v, const ColorStop& s) { return v < s.Offset; });
            // Clamping keeps index - 1 and index inside the list so a and b form a valid pair.
            uint32_t index = uint32_t(found - stops.begin());
            index = std::clamp(index, 1u, stops.Size() - 1);
            const ColorStop& a = stops[index - 1];
            const ColorStop& b = stops[index];
            const float span = b.Offset - a.Offset;
            // The colour at the cut point t becomes the new end colour.
            const ChannelColor at = LerpColor(a.StopColor, b.StopColor, span == 0.0f ? 0.0f : (t - a.Offset) / span);
            if (cutStart) {
                const uint32_t firstKept = uint32_t(found - stops.begin());
                // Stops before the found one are dropped by moving the kept ones forward, then the
                // cut colour is placed at offset 0 with a push and rotate.
                std::move(stops.begin() + firstKept, stops.end(), stops.begin());
                stops.Resize(stops.Size() - firstKept);
                stops.PushBack({0.0f, at});
                std::rotate(stops.begin(), stops.end() - 1, stops.end());
            } else {
                // Stops from the found one onward are dropped and the cut colour closes the list
                // at offset 1.
                stops.Resize(uint32_t(found - stops.begin()));
                stops.PushBack({1.0f, at});
            }
        }
    } else if (r0 < 0.0f || r1 < 0.0f) {
        // Repeat or reflect with a negative radius: t is where the radius crosses zero, and both
        // circles are shifted by k periods so both radii become non-negative, e.g. r0 = -2, r1 = 6
        // gives t = 0.25, k = 1, radii 6 and 14 (reflect makes k = 2: 14 and 22).
        const float t = r0 / (r0 - r1);
        const float s = t >= 0.0f && t <= 1.0f && dr < 0.0f ? -1.0f : 1.0f;
        const float k = ColrRadialPeriodShift(s * t, extend);
        start[0] += dcx * k;
        start[1] += dcy * k;
        end[0] += dcx * k;
        end[1] += dcy * k;
        r0 += dr * k;
        r1 += dr * k;
    }
    const Matrix4 m = OriginMatrix(target.Origin);
    const Vec2 startCenter = TransformPoint(m, {start[0], start[1]});
    const Vec2 endCenter = TransformPoint(m, {end[0], end[1]});
    // The sink takes the end circle before the start circle, so the stops are mirrored to keep
    // each colour at its circle.
    ReverseStops(stops);
    pyq::dyn_array_vector<ChannelColor, LibraryMemory> colors;
    pyq::dyn_array_vector<float, LibraryMemory> offsets;
    if (!colors.Resize(stops.Size()) || !offsets.Resize(stops.Size()))
        return false;
    SendGradientColors(stops, colors.Data(), offsets.Data());
    FlushColrClips(target);
    // Both radii are scaled by the origin matrix's x scale only.
    target.Sink.FillRadialGradient(target.Context, endCenter, startCenter, r1 * m.M[0], r0 * m.M[0], colors.Data(),
                                   offsets.Data(), stops.Size(), extend, Matrix4{});
    return true;
}

bool ColrPainter::FillSweep(const FT_COLR_Paint_& paint, StopList& stops, DrawTarget& target)
{
    const FT_PaintSweepGradient& g = paint.u.sweep_gradient;
    const uint32_t extend = ExtendMode(g.colorline.extend);
    // Both angles are scaled by 180 and offset by 180 to give degrees.
    const float s = float(g.start_angle) * ColrFixedScale * 180.0f + 180.0f;
    const float t = float(g.end_angle) * ColrFixedScale * 180.0f + 180.0f;
    const float d = t - s;
    // A zero sweep has no period to repeat, so nothing is drawn.
    if (d == 0.0f && Repeats(extend))
        return true;
    // Same zero-range rule as ApplyStopRule; here the offsets are always rescaled to 0..1 and the
    // angles, not geometry, absorb the first and last offsets.
    float range = stops[stops.Size() - 1].Offset - stops[0].Offset;
    if (range == 0.0f) {
        if (Repeats(extend))
            return true;
        const ColorStop last = stops[stops.Size() - 1];
        stops.PushBack({last.Offset + 1.0f, last.StopColor});
        range = 1.0f;
    }
    const float first = stops[0].Offset;
    const float last = stops[stops.Size() - 1].Offset;
    for (ColorStop& stop : stops)
        stop.Offset = (stop.Offset - first) / range;
    // Subtracting from 360 reverses the direction to match the flipped y axis, and the result is
    // in radians: s = 180, d = 90 with offsets 0..1 gives a0 = π and a1 = π/2.
    float a0 = (360.0f - (s + d * first)) * ColrPi / 180.0f;
    float a1 = (360.0f - (s + d * last)) * ColrPi / 180.0f;
    // The sink needs a0 < a1; after swapping, the reversed stops keep each colour at its angle, so
    // the example above becomes π/2..π.
    if (a0 >= a1) {
        std::swap(a0, a1);
        ReverseStops(stops);
    }
    // Only the centre needs moving into target space; the angles are unaffected by a translation.
    const Vec2 center = TransformPoint(OriginMatrix(target.Origin), FixedPoint(g.center));
    pyq::dyn_array_vector<ChannelColor, LibraryMemory> colors;
    pyq::dyn_array_vector<float, LibraryMemory> offsets;
    if (!colors.Resize(stops.Size()) || !offsets.Resize(stops.Size()))
        return false;
    SendGradientColors(stops, colors.Data(), offsets.Data());
    FlushColrClips(target);
    target.Sink.FillSweepGradient(target.Context, center, a0, a1, colors.Data(), offsets.Data(), stops.Size(), extend,
                                  Matrix4{});
    return true;
}

} // namespace mirzel
