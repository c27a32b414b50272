/*
 * Cuts flattened contours into dashes, then strokes them at the request's scale. DashPath
 * normalises the offset into the pattern and runs one Dasher over every contour. The Dasher
 * restarts its pattern position for each contour but keeps its dash and step counts for the whole
 * path. Dasher::Segment walks each segment, opening and extending dash contours in a separate
 * list, and FinishClosed merges a dash that runs across a closed contour's starting point. The
 * dash list then replaces the input and gets its directions recomputed, and StrokeContours chooses
 * between full strokes and hairlines.
 */
#include "logging/LibraryLogger.h"
#include "tessellation/PathStroker.h"

#include <cmath>
#include <new>

namespace mirzel {
namespace {

// Segments shorter than this are skipped by the dasher, and a pattern whose sum lies within this
// of zero is not applied.
constexpr float NearlyZero = 0.001f;
// Cap for each scaled dash entry; entries that are not finite or that are larger become this
// value.
constexpr float MaximumDashValue = 100000.0f;
// Scaled totals above this only produce a precision warning.
constexpr float LargeDashTotal = 4e6f;
// Entries walked per path before the dashing gives up: gaps too short to
// move along a long path must not loop for ever.
constexpr uint32_t MaximumDashSteps = 16 * MaximumDashesPerPath;

// Keeps the pattern position across the segments of one contour. m_Index is the entry in effect
// (even entries are dashes, odd entries gaps) and m_Remaining is its unused length. m_Current is
// the dash being extended, or null while in a gap or after a dash has closed.
class Dasher {
public:
    Dasher(const float* values, uint32_t count, ContourList& dashes)
        : m_Values(values)
        , m_Count(count)
        , m_Dashes(dashes)
    {
    }

    // Skips the whole entries the phase covers, at most one round of the pattern. With values {10,
    // 5} and phase 12, entry 0 is skipped, leaving phase 2 in the gap with 3 remaining. m_Pieces
    // and m_Steps are not reset here, so both caps count over the whole path.
    void Start(float phase)
    {
        m_Index = 0;
        for (uint32_t skipped = 0; skipped < m_Count && phase >= m_Values[m_Index]; ++skipped) {
            phase -= m_Values[m_Index];
            m_Index = (m_Index + 1) % m_Count;
        }
        m_Remaining = double(m_Values[m_Index] - phase);
        m_Current = nullptr;
        m_First = NoDash;
        m_HasLeadIn = false;
        m_AtStart = true;
    }

    // False when memory runs out or the dashes pass the cap.
    bool Segment(const ContourPoint& from, const ContourPoint& to)
    {
        // Measured in double. A NaN length fails the test below, so the segment is skipped like a
        // degenerate one.
        const double dx = double(to.X) - double(from.X), dy = double(to.Y) - double(from.Y);
        const double length = std::sqrt(dx * dx + dy * dy);
        if (!(length >= double(NearlyZero)))
            return true;
        const double ux = dx / length, uy = dy / length;
        // The lead-in applies only to a dash starting at this segment's first point. It is cleared
        // here, so no later segment can use it.
        const bool leadIn = m_HasLeadIn;
        m_HasLeadIn = false;
        double position = 0.0;
        while (position < length) {
            // Every entry visited counts, including exhausted ones, over the whole path.
            if (++m_Steps > MaximumDashSteps) {
                m_Overflowed = true;
                return false;
            }
            const bool dash = (m_Index & 1) == 0;
            // An exhausted entry: when it is a dash, clearing m_Current makes the next dash entry
            // open a new contour. Zero-length entries pass through here without moving the
            // position.
            if (m_Remaining <= 0.0) {
                if (dash)
                    m_Current = nullptr;
                m_Index = (m_Index + 1) % m_Count;
                m_Remaining = double(m_Values[m_Index]);
                continue;
            }
            const double left = length - position;
            // Stops at the end of the entry or at the end of the segment, whichever comes first.
            const double step = m_Remaining < left ? m_Remaining : left;
            if (dash && !m_Current && !BeginDash(from, ux, uy, position, leadIn && position == 0.0))
                return false;
            position += step;
            m_Remaining -= step;
            if (!dash)
                continue;
            // A dash ending inside the segment gets an end point computed from the position and
            // flagged as a corner. A dash still on at the segment's end takes that vertex with its
            // own flags and continues into the next segment.
            if (m_Remaining <= 0.0) {
                if (!Add(float(double(from.X) + ux * position), float(double(from.Y) + uy * position),
                         ContourPoint::Corner))
                    return false;
            } else if (!Add(to.X, to.Y, to.Flags)) {
                return false;
            }
        }
        // A gap ending exactly on this vertex: the next dash starts there and
        // joins this segment's direction.
        if ((m_Index & 1) != 0 && m_Remaining <= 0.0) {
            m_HasLeadIn = true;
            m_LeadIn = from;
        }
        m_AtStart = false;
        return true;
    }

    // Ends an open contour.
    void Finish() { m_Current = nullptr; }

    // Ends a closed contour: a dash still on at the closing point (or starting
    // there) joins the first dash when that one starts the contour, so the
    // closing vertex gets a join rather than two ends. False when memory runs
    // out.
    bool FinishClosed()
    {
        PathContour* current = m_Current;
        m_Current = nullptr;
        // No dash opened at the contour's first point, so there is nothing to merge.
        if (m_First == NoDash)
            return true;
        PathContour& first = m_Dashes[m_First];
        if (current == &first) {
            // On all the way round: the dash is the whole contour.
            first.Closed = 1;
            // The last point repeats the closing vertex, which is already point 0, so it is
            // dropped.
            first.Points.Resize(first.Points.Size() - 1);
            return true;
        }
        const uint32_t firstCount = first.Points.Size();
        if (current) {
            // current is the last entry of m_Dashes. The first dash's points, without its starting
            // point (that point repeats current's last one), are appended to current. The merged
            // list then moves into the first dash's slot, and the emptied last entry is removed.
            if (!current->Points.Reserve(firstCount - 1))
                return false;
            for (uint32_t i = 1; i < firstCount; ++i)
                current->Points.PushBack(first.Points[i]);
            first.Points = static_cast<ScratchArray<ContourPoint>&&>(current->Points);
            first.LeadIn = current->LeadIn;
            m_Dashes.Resize(m_Dashes.Size() - 1);
            return true;
        }
        // With no dash on at the end, only a gap that ended exactly on the closing vertex matters.
        // In that case the first dash gets the stored lead-in point in front, so it joins the last
        // segment's direction.
        if (!m_HasLeadIn)
            return true;
        ScratchArray<ContourPoint> points;
        if (!points.Reserve(firstCount + 1))
            return false;
        points.PushBack(m_LeadIn);
        for (const ContourPoint& point : first.Points)
            points.PushBack(point);
        first.Points = static_cast<ScratchArray<ContourPoint>&&>(points);
        first.LeadIn = 1;
        return true;
    }

    bool Overflowed() const { return m_Overflowed; }

private:
    static constexpr uint32_t NoDash = UINT32_MAX;

    bool BeginDash(const ContourPoint& from, double ux, double uy, double position, bool leadIn)
    {
        // The cap counts dashes over the whole path. Reaching it sets m_Overflowed, which lets
        // DashPath tell it apart from running out of memory.
        if (m_Pieces >= MaximumDashesPerPath) {
            m_Overflowed = true;
            return false;
        }
        ++m_Pieces;
        // Only a dash that opens at position 0 of the contour's first non-degenerate segment can
        // be merged at the close.
        if (m_AtStart && position == 0.0)
            m_First = m_Dashes.Size();
        // EmplaceBackSlot returns raw storage, hence the placement new below; a null slot means
        // memory ran out.
        m_Current = m_Dashes.EmplaceBackSlot();
        if (!m_Current)
            return false;
        new (m_Current) PathContour();
        if (leadIn) {
            m_Current->LeadIn = 1;
            // Both points keep at most the Corner flag of their source point.
            if (!Add(m_LeadIn.X, m_LeadIn.Y, m_LeadIn.Flags & ContourPoint::Corner))
                return false;
        }
        return Add(float(double(from.X) + ux * position), float(double(from.Y) + uy * position),
                   from.Flags & ContourPoint::Corner);
    }

    // Direction, distance and offset stay zero here; ComputeContourDirections fills them in after
    // dashing.
    bool Add(float x, float y, uint8_t flags)
    {
        ContourPoint* point = m_Current->Points.EmplaceBackSlot();
        if (!point)
            return false;
        *point = ContourPoint{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, flags};
        return true;
    }

    const float* m_Values;
    uint32_t m_Count;
    ContourList& m_Dashes;
    PathContour* m_Current = nullptr;
    uint32_t m_Index = 0;
    double m_Remaining = 0.0;
    uint32_t m_Pieces = 0;
    uint32_t m_Steps = 0;
    // The dash that starts the contour at its first point, if any.
    uint32_t m_First = NoDash;
    ContourPoint m_LeadIn{};
    bool m_HasLeadIn = false;
    bool m_AtStart = true;
    bool m_Overflowed = false;
};

} // namespace

bool DashPath(ContourList& contours, const float* values, uint32_t count, float offset)
{
    // Nothing to dash, so the contours are left as they are.
    if (count == 0 || !values)
        return true;
    if (!std::isfinite(offset)) {
        Logging::LibraryLogger::LogError("Trying to draw a path with infinite dash offset, aborting!");
        return true;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += values[i];
    if (!std::isfinite(sum)) {
        Logging::LibraryLogger::LogError("Total dash length is an infinite number, aborting!");
        return true;
    }
    if (std::fabs(sum) <= NearlyZero)
        return true;
    // Brings the offset into [0, sum). With sum 15, an offset of -3 gives fmod -3 and then phase
    // 12; an offset of 40 gives 10.
    float phase = std::fmod(offset, sum);
    if (phase < 0.0f)
        phase += sum;

    ContourList dashes;
    Dasher dasher(values, count, dashes);
    for (const PathContour& contour : contours) {
        const uint32_t points = contour.Points.Size();
        // Contours with fewer than two points are not copied into the dash list, so they drop out
        // of the result.
        if (points < 2)
            continue;
        dasher.Start(phase);
        // A closed contour adds the segment from its last point back to point 0.
        const uint32_t segments = contour.Closed ? points : points - 1;
        for (uint32_t i = 0; i < segments; ++i) {
            if (!dasher.Segment(contour.Points[i], contour.Points[i + 1 == points ? 0 : i + 1])) {
                // On overflow `contours` is left untouched: the dashes gathered so far are
                // discarded and the path is stroked undashed.
                if (!dasher.Overflowed())
                    return false;
                Logging::LibraryLogger::LogWarning("Too many dashes in a path, drawing it undashed!");
                return true;
            }
        }
        if (!contour.Closed)
            dasher.Finish();
        else if (!dasher.FinishClosed())
            return false;
    }
    contours = static_cast<ContourList&&>(dashes);
    ComputeContourDirections(contours);
    return true;
}

namespace {

// The dash values at the stroke's scale, clamped; reports totals that will
// lose precision.
bool ScaleDashes(const TessellationRequest& request, float scale, ScratchArray<float>& values)
{
    // Fails only when this resize runs out of memory. An infinite or large total is logged, but
    // the function still returns true.
    if (!values.Resize(request.DashCount))
        return false;
    bool clamped = false;
    for (uint32_t i = 0; i < request.DashCount; ++i) {
        const float value = request.DashValues[i] * scale;
        if (!std::isfinite(value)) {
            values[i] = MaximumDashValue;
            clamped = true;
            continue;
        }
        // Negative entries become 0 and large ones are capped; for example -2 becomes 0 and 250000
        // becomes 100000.
        const float limited = value < 0.0f ? 0.0f : (value > MaximumDashValue ? MaximumDashValue : value);
        clamped = clamped || limited != value;
        values[i] = limited;
    }
    // The total is checked only when some entry was clamped.
    if (clamped) {
        float sum = 0.0f;
        for (float value : values)
            sum += value;
        if (!std::isfinite(sum))
            Logging::LibraryLogger::LogAssert("Dash stroke total length is infinite, unable to proceed!");
        else if (sum > LargeDashTotal)
            Logging::LibraryLogger::LogWarning("Total dash array length too large, possible precision errors!");
    }
    return true;
}

} // namespace

bool StrokeContours(ContourList& contours, const TessellationRequest& request, bool antialiased,
                    TessellationOutput& output)
{
    // The smaller axis scale sets both the width and the dash lengths.
    const float scale = std::fmin(request.ScaleX, request.ScaleY);
    const float width = request.StrokeWidth * scale;
    // Dashing runs before the width check, so a non-finite width still goes through dashing before
    // it fails.
    if (request.DashCount > 0 && request.DashValues) {
        ScratchArray<float> dashes;
        if (!ScaleDashes(request, scale, dashes) ||
            !DashPath(contours, dashes.Data(), dashes.Size(), request.DashOffset * scale)) {
            Logging::LibraryLogger::LogWarning("Out of scratch memory while dashing a path!");
            return false;
        }
    }
    if (!std::isfinite(width)) {
        Logging::LibraryLogger::LogWarning("Stroke width is not a finite number, the stroke is not drawn!");
        return false;
    }
    // Scaled widths below one pixel take the hairline route, which sets the output's geometry
    // kind.
    if (width >= 1.0f)
        return TessellateStrokes(contours, request, width, antialiased, output);
    output.GeometryKind = GeometryKinds::Hairline;
    return ProcessHairlineStrokes(contours, output);
}

} // namespace mirzel
