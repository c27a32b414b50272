/*
 * Decides whether two buffers recorded the same drawing up to a shift of position. Positions are
 * compared relative to each buffer's m_OriginRect, while other fields must match exactly or within
 * tolerance. IsDuplicateOf first rejects on counts, cleared duplicate-check flags, stream length
 * and the origin's last three words. It then walks both streams in lockstep, stepping by
 * RecordedCommandSize and comparing record by record. Path and dash data are compared by content,
 * each side read from its own buffer's tables. Any record type without a case makes the buffers
 * differ.
 */
#include "recording/CommandBufferImpl.h"

#include "math/Tolerances.h"

#include <cmath>
#include <cstring>

// Whether two buffers record the same drawing, positions taken relative to
// each buffer's origin rectangle.

namespace mirzel {
namespace {

// A is this buffer's origin and B is the other buffer's.
struct Origins {
    Rect A;
    Rect B;
};

bool SamePosition(const Origins& o, float ax, float ay, float bx, float by)
{
    // Compares offsets from each origin, within Near's tolerance. Example: A.X is 100 and B.X is
    // 300, so ax 110 and bx 310 both give offset 10 and count as the same.
    return Near(ax - o.A.X, bx - o.B.X) && Near(ay - o.A.Y, by - o.B.Y);
}

bool SameColor(const RecordedColor& a, const RecordedColor& b)
{
    // Exact equality, with no tolerance.
    return a.Alpha == b.Alpha && a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

// Position relative to the origins, z and extent exactly.
bool SameRect(const Origins& o, const RecordedRect& a, const RecordedRect& b)
{
    return SamePosition(o, a.X, a.Y, b.X, b.Y) && a.Z == b.Z && a.Width == b.Width && a.Height == b.Height;
}

// Used for image source rectangles, which are not shifted by the buffers' origins.
bool ExactRect(const RecordedRect& a, const RecordedRect& b)
{
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.Width == b.Width && a.Height == b.Height;
}

bool SameCircle(const Origins& o, const RecordedCircle& a, const RecordedCircle& b)
{
    return SamePosition(o, a.CenterX, a.CenterY, b.CenterX, b.CenterY) && a.Z == b.Z && a.Radius == b.Radius;
}

bool SameRadii(const RecordedCornerRadii& a, const RecordedCornerRadii& b)
{
    // Radii only need to be within Near's tolerance, while rectangle extents must match exactly.
    return Near(a.TopLeft, b.TopLeft) && Near(a.TopRight, b.TopRight) && Near(a.BottomRight, b.BottomRight) &&
           Near(a.BottomLeft, b.BottomLeft);
}

bool SamePair(const RecordedFloat2& a, const RecordedFloat2& b)
{
    return a.X == b.X && a.Y == b.Y;
}

template <class Record> const Record& As(const uint8_t* bytes)
{
    // Callers have already checked that the whole record fits inside the stream before viewing it.
    return *reinterpret_cast<const Record*>(bytes);
}

} // namespace

bool CommandBufferImpl::IsDuplicateOf(const CommandBufferImpl& other) const
{
    // The cheap whole-buffer checks come first; a cleared m_DuplicateCheck on either side rules
    // out a match.
    if (m_DrawCount != other.m_DrawCount || m_CommandCount != other.m_CommandCount || !m_DuplicateCheck ||
        !other.m_DuplicateCheck || m_Stream.Length() != other.m_Stream.Length())
        return false;
    // The third word of an origin carries edge flags: compared bit for bit.
    if (std::memcmp(&m_OriginRect.Z, &other.m_OriginRect.Z, 3 * sizeof(float)) != 0)
        return false;
    const Origins o{ m_OriginRect, other.m_OriginRect };
    const uint8_t* a = m_Stream.Data();
    const uint8_t* b = other.m_Stream.Data();
    uint64_t offset = 0;
    // Both streams have equal length, so one offset walks both of them.
    while (offset < m_Stream.Length()) {
        const uint8_t type = a[offset];
        // The type bytes must agree, so a hairline rectangle never matches a plain rectangle.
        if (type != b[offset])
            return false;
        const uint32_t size = RecordedCommandSize(type);
        // An unknown type (size 0) or a record running past the end stops with false, so no read
        // goes past the stream's end.
        if (size == 0 || size > m_Stream.Length() - offset)
            return false;
        const uint8_t* x = a + offset;
        const uint8_t* y = b + offset;
        bool same = false;
        switch (static_cast<RecordedCommandType>(type)) {
        case RecordedCommandType::FillRectCommand:
        case RecordedCommandType::FillHairlineRectCommand: {
            // Both rectangle types share this layout, so one view serves either.
            const auto& p = As<FillRectCommand>(x);
            const auto& q = As<FillRectCommand>(y);
            same = p.PaintKind == q.PaintKind && SameRect(o, p.Rect, q.Rect) && SameColor(p.Color, q.Color) &&
                   p.PaintExtra == q.PaintExtra;
            break;
        }
        case RecordedCommandType::FillCircleCommand: {
            const auto& p = As<FillCircleCommand>(x);
            const auto& q = As<FillCircleCommand>(y);
            same = p.PaintKind == q.PaintKind && SameCircle(o, p.Circle, q.Circle) && SameColor(p.Color, q.Color);
            break;
        }
        case RecordedCommandType::FillRoundedRectCommand: {
            const auto& p = As<FillRoundedRectCommand>(x);
            const auto& q = As<FillRoundedRectCommand>(y);
            same = p.PaintKind == q.PaintKind && SameRect(o, p.Rect, q.Rect) && SameColor(p.Color, q.Color) &&
                   SameRadii(p.Radii, q.Radii);
            break;
        }
        case RecordedCommandType::FillEllipseCommand: {
            const auto& p = As<FillEllipseCommand>(x);
            const auto& q = As<FillEllipseCommand>(y);
            same = p.PaintKind == q.PaintKind && SameRect(o, p.Bounds, q.Bounds) && SameColor(p.Color, q.Color);
            break;
        }
        case RecordedCommandType::ClearCommand: {
            const auto& p = As<ClearCommand>(x);
            const auto& q = As<ClearCommand>(y);
            // A clear has no position, so only the color and the reset flag are compared.
            same = SameColor(p.Color, q.Color) && p.ResetClip == q.ResetClip;
            break;
        }
        case RecordedCommandType::StrokeRectCommand: {
            const auto& p = As<StrokeRectCommand>(x);
            const auto& q = As<StrokeRectCommand>(y);
            same = p.PaintKind == q.PaintKind && SameRect(o, p.Rect, q.Rect) && SameColor(p.Color, q.Color) &&
                   p.StrokeWidth == q.StrokeWidth;
            break;
        }
        case RecordedCommandType::StrokeEllipseCommand: {
            const auto& p = As<StrokeEllipseCommand>(x);
            const auto& q = As<StrokeEllipseCommand>(y);
            same = p.PaintKind == q.PaintKind && SameRect(o, p.Bounds, q.Bounds) && SameColor(p.Color, q.Color) &&
                   p.StrokeWidth == q.StrokeWidth;
            break;
        }
        case RecordedCommandType::StrokeCircleCommand: {
            const auto& p = As<StrokeCircleCommand>(x);
            const auto& q = As<StrokeCircleCommand>(y);
            same = p.PaintKind == q.PaintKind && SameCircle(o, p.Circle, q.Circle) && SameColor(p.Color, q.Color) &&
                   p.StrokeWidth == q.StrokeWidth;
            break;
        }
        case RecordedCommandType::StrokeRoundedRectCommand: {
            const auto& p = As<StrokeRoundedRectCommand>(x);
            const auto& q = As<StrokeRoundedRectCommand>(y);
            same = p.PaintKind == q.PaintKind && SameRect(o, p.Rect, q.Rect) && SameColor(p.Color, q.Color) &&
                   SameRadii(p.Radii, q.Radii) && p.StrokeWidth == q.StrokeWidth;
            break;
        }
        case RecordedCommandType::DrawImageCommand: {
            const auto& p = As<DrawImageCommand>(x);
            const auto& q = As<DrawImageCommand>(y);
            // The image source is compared exactly, while the destination is compared relative to
            // the origins.
            same = p.PaintKind == q.PaintKind && p.ImageId == q.ImageId && p.Alpha == q.Alpha &&
                   p.Sampling == q.Sampling && p.PaintExtra == q.PaintExtra && ExactRect(p.Source, q.Source) &&
                   SameRect(o, p.Destination, q.Destination);
            break;
        }
        case RecordedCommandType::DrawImageRepeatedCommand: {
            const auto& p = As<DrawImageRepeatedCommand>(x);
            const auto& q = As<DrawImageRepeatedCommand>(y);
            same = p.PaintKind == q.PaintKind && p.RepeatFlags == q.RepeatFlags && p.ImageId == q.ImageId &&
                   p.Alpha == q.Alpha && p.Sampling == q.Sampling && p.PaintExtra == q.PaintExtra &&
                   ExactRect(p.Source, q.Source) && SamePair(p.RepeatScale, q.RepeatScale) &&
                   SameRect(o, p.Destination, q.Destination);
            break;
        }
        case RecordedCommandType::FillPathCommand: {
            const auto& p = As<FillPathCommand>(x);
            const auto& q = As<FillPathCommand>(y);
            // Each path index is checked against its own buffer's m_Paths before indexing. The
            // paths themselves are then compared with ==.
            same = p.PaintKind == q.PaintKind && SameColor(p.Color, q.Color) && p.FillRule == q.FillRule &&
                   p.PathIndex < m_Paths.Size() && q.PathIndex < other.m_Paths.Size() &&
                   m_Paths[uint32_t(p.PathIndex)] == other.m_Paths[uint32_t(q.PathIndex)] && p.PathFlag == q.PathFlag &&
                   SamePair(p.TessellationScale, q.TessellationScale);
            break;
        }
        case RecordedCommandType::StrokePathCommand: {
            const auto& p = As<StrokePathCommand>(x);
            const auto& q = As<StrokePathCommand>(y);
            same = p.PaintKind == q.PaintKind && p.LineCap == q.LineCap && SameColor(p.Color, q.Color) &&
                   p.DashCount == q.DashCount && p.DashOffset == q.DashOffset && p.FillRule == q.FillRule &&
                   p.LineJoin == q.LineJoin && p.MiterLimit == q.MiterLimit && p.PathIndex < m_Paths.Size() &&
                   q.PathIndex < other.m_Paths.Size() &&
                   m_Paths[uint32_t(p.PathIndex)] == other.m_Paths[uint32_t(q.PathIndex)] && p.PathFlag == q.PathFlag &&
                   p.StrokeWidth == q.StrokeWidth && SamePair(p.TessellationScale, q.TessellationScale);
            // Dash values are compared only when both records carry the same nonzero count.
            if (same && p.DashCount > 0) {
                // Widened to 64 bits so that adding the count cannot wrap. The values are used
                // only after the nonnegative checks in the chain below.
                const uint64_t firstA = uint32_t(p.FirstDash);
                const uint64_t firstB = uint32_t(q.FirstDash);
                // memcmp compares bit patterns, so 0.0 and -0.0 dashes differ here even though ==
                // would treat them as equal.
                same = p.FirstDash >= 0 && q.FirstDash >= 0 && firstA + p.DashCount <= m_DashValues.Size() &&
                       firstB + q.DashCount <= other.m_DashValues.Size() &&
                       std::memcmp(m_DashValues.Data() + firstA, other.m_DashValues.Data() + firstB,
                                   p.DashCount * sizeof(float)) == 0;
            }
            break;
        }
        case RecordedCommandType::SetTransformCommand: {
            const auto& p = As<SetTransformCommand>(x);
            const auto& q = As<SetTransformCommand>(y);
            // Each of the 16 elements must be within ZeroTolerance. Translation terms are not
            // adjusted by the origins.
            same = true;
            for (int i = 0; i < 16 && same; ++i)
                same = std::fabs(p.Matrix.Elements[i] - q.Matrix.Elements[i]) <= ZeroTolerance;
            break;
        }
        // These records carry nothing that needs comparing.
        case RecordedCommandType::ResetClipCommand:
        case RecordedCommandType::PushMarkerCommand:
        case RecordedCommandType::PopMarkerCommand:
            same = true;
            break;
        // Types without a case, such as shader fills and quads, make the buffers differ.
        default:
            same = false;
            break;
        }
        if (!same)
            return false;
        offset += size;
    }
    // Reached only when every record in the stream matched.
    return true;
}

} // namespace mirzel
