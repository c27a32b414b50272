/*
 * Turns runs of recorded shape commands into instance items for the shape-run driver. Each
 * executor builds ShapeRunOptions for its instance list, a reserver that allocates geometry from
 * the scratch buffer manager, an entry functor that writes a premultiplied colour and returns the
 * pixel shader, and a lambda that maps one command and its constant indices to one item. The
 * filled circle and filled rounded rectangle executors accept typed pointers or the dispatcher's
 * raw pointers through one shared template. Stroked circles and ellipses cover only the band
 * between the outer edge and a square inside the inner edge.
 */
#include "execution/ShapeExecutors.h"

#include "execution/RectExecutors.h"
#include "execution/ShapeRun.h"
#include "resources/ScratchBufferManager.h"

namespace mirzel {
namespace {

constexpr float Sqrt2 = 1.4142135f;

template <class Item> ShapeRunOptions<Item> Options(ExecutorTarget& target, FrameGeometry::List<Item>& list)
{
    ShapeRunOptions<Item> options;
    options.List = &list;
    // The block value is 1 on a linear-colour target and 0 otherwise.
    options.BlockValue = target.LinearColorTarget ? 1u : 0u;
    return options;
}

// A reserver of the geometry ring as the run's `reserve`.
auto Reserver(ExecutorTarget& target,
              bool (ScratchBufferManager::*reserve)(uint32_t, DrawCallRecord&, BackendResourceBuffer&))
{
    // The lambda holds target by reference, so it must not outlive the target; the member pointer
    // chooses which geometry allocator the run uses.
    return [&target, reserve](uint32_t n, DrawCallRecord& record) {
        return (target.Geometry.*reserve)(n, record, target.Context.Resources());
    };
}

// The colour entry of a command; returns the pixel shader.
template <uint32_t PixelShader> struct ColorEntry {
    // The scalar output is left untouched.
    template <class Command> uint32_t operator()(const Command& command, float value[4], float&) const
    {
        PremultipliedEntry(command.Color, value);
        return PixelShader;
    }
};

} // namespace

namespace {

// Pointer is either the typed command or a raw byte pointer, and the run reads both as
// FillCircleCommand records.
template <class Pointer>
void FillCircles(ExecutorTarget& target, const Pointer* commands, uint32_t count, bool drawNow,
                 const uint8_t* extraHeader)
{
    ShapeRunOptions<EllipseInstance> options = Options(target, target.Lists.Ellipses);
    options.DrawNow = drawNow;
    options.ExtraHeader = extraHeader;
    ExecuteShapeRunOf<FillCircleCommand>(
        target, commands, count, options, Reserver(target, &ScratchBufferManager::AllocateRects),
        ColorEntry<PS_FilledCircle>{}, [](const FillCircleCommand& c, uint32_t indices) {
            const RecordedCircle& k = c.Circle;
            // Bounds are the square around the circle: centre (50, 40) with radius 10 gives (40,
            // 30), 20x20.
            return EllipseInstance{k.CenterX - k.Radius,
                                   k.CenterY - k.Radius,
                                   k.Z,
                                   2 * k.Radius,
                                   2 * k.Radius,
                                   k.CenterX,
                                   k.CenterY,
                                   k.Radius,
                                   0.0f,
                                   0.0f,
                                   0.0f,
                                   1.0f,
                                   1.0f,
                                   indices};
        });
}

} // namespace

void ExecuteFillCircle(ExecutorTarget& target, const FillCircleCommand* const* commands, uint32_t count, bool drawNow,
                       const uint8_t* extraHeader)
{
    FillCircles(target, commands, count, drawNow, extraHeader);
}

void ExecuteFillCircle(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                       const uint8_t* extraHeader)
{
    FillCircles(target, commands, count, drawNow, extraHeader);
}

void ExecuteStrokeRoundedRect(ExecutorTarget& target, const StrokeRoundedRectCommand* const* commands, uint32_t count)
{
    ShapeRunOptions<StrokeRoundedRectItem> options = Options(target, target.Lists.StrokedRoundedRects);
    options.TraceEvent = TraceStrokedRoundedRects;
    ExecuteShapeRun(
        target, commands, count, options, Reserver(target, &ScratchBufferManager::AllocateStrokedRoundedRects),
        ColorEntry<PS_Ring>{}, [](const StrokeRoundedRectCommand& c, uint32_t indices) {
            const RecordedRect& r = c.Rect;
            // Radii go top-left, top-right, bottom-right, bottom-left.
            return StrokeRoundedRectItem{
                r.X,           r.Y,      r.Z,
                r.Width,       r.Height, {c.Radii.TopLeft, c.Radii.TopRight, c.Radii.BottomRight, c.Radii.BottomLeft},
                c.StrokeWidth, indices};
        });
}

namespace {

template <class Pointer>
void FillRoundedRects(ExecutorTarget& target, const Pointer* commands, uint32_t count, bool drawNow,
                      const uint8_t* extraHeader)
{
    ShapeRunOptions<RoundedRectInstance> options = Options(target, target.Lists.RoundedRects);
    options.DrawNow = drawNow;
    options.ExtraHeader = extraHeader;
    options.TraceEvent = TraceFillRoundedRects;
    ExecuteShapeRunOf<FillRoundedRectCommand>(
        target, commands, count, options, Reserver(target, &ScratchBufferManager::AllocateFilledRoundedRectGeometry),
        ColorEntry<PS_FilledCircle>{}, [](const FillRoundedRectCommand& c, uint32_t indices) {
            const RecordedRect& r = c.Rect;
            return RoundedRectInstance{
                r.X,     r.Y,      r.Z,
                r.Width, r.Height, {c.Radii.TopLeft, c.Radii.TopRight, c.Radii.BottomRight, c.Radii.BottomLeft},
                0.0f,    0.0f,     1.0f,
                1.0f,    indices};
        });
}

} // namespace

void ExecuteFillRoundedRect(ExecutorTarget& target, const FillRoundedRectCommand* const* commands, uint32_t count,
                            bool drawNow, const uint8_t* extraHeader)
{
    FillRoundedRects(target, commands, count, drawNow, extraHeader);
}

void ExecuteFillRoundedRect(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                            const uint8_t* extraHeader)
{
    FillRoundedRects(target, commands, count, drawNow, extraHeader);
}

void ExecuteFillEllipse(ExecutorTarget& target, const FillEllipseCommand* const* commands, uint32_t count)
{
    ShapeRunOptions<EllipseInstance> options = Options(target, target.Lists.Ellipses);
    options.ScaleHeader = false;
    ExecuteShapeRun(
        target, commands, count, options, Reserver(target, &ScratchBufferManager::AllocateRects),
        ColorEntry<PS_FilledEllipse>{}, [](const FillEllipseCommand& c, uint32_t indices) {
            const RecordedRect& b = c.Bounds;
            // Centre and radii come from the bounds: (0, 0, 100, 50) gives centre (50, 25) and
            // radii 50 and 25.
            return EllipseInstance{
                b.X,  b.Y,  b.Z,  b.Width, b.Height, b.X + b.Width / 2, b.Y + b.Height / 2, b.Width / 2, b.Height / 2,
                0.0f, 0.0f, 1.0f, 1.0f,    indices};
        });
}

void ExecuteStrokeRect(ExecutorTarget& target, const StrokeRectCommand* const* commands, uint32_t count)
{
    ShapeRunOptions<StrokedRectInstance> options = Options(target, target.Lists.StrokedRects);
    options.ScaleHeader = false;
    options.TraceEvent = TraceStrokeRects;
    ExecuteShapeRun(
        target, commands, count, options, Reserver(target, &ScratchBufferManager::AllocateStrokedRectGeometry),
        ColorEntry<PS_FlatColor>{}, [](const StrokeRectCommand& c, uint32_t indices) {
            const RecordedRect& r = c.Rect;
            // The stroke width serves as both the horizontal and the vertical thickness.
            return StrokedRectInstance{r.X, r.Y, r.Z, r.Width, r.Height, c.StrokeWidth, c.StrokeWidth, indices};
        });
}

void ExecuteStrokeCircle(ExecutorTarget& target, const StrokeCircleCommand* const* commands, uint32_t count)
{
    ShapeRunOptions<StrokedEllipseInstance> options = Options(target, target.Lists.StrokedEllipses);
    ExecuteShapeRun(target, commands, count, options,
                    Reserver(target, &ScratchBufferManager::AllocateStrokedEllipseGeometry), ColorEntry<PS_Ring>{},
                    [](const StrokeCircleCommand& c, uint32_t indices) {
                        const RecordedCircle& k = c.Circle;
                        const float w = c.StrokeWidth;
                        // The item rectangle is the mid-line of a band of thickness t, from the
                        // outer circle inward to half the side of the square inscribed in the
                        // inner circle. Radius 10 and stroke 4 give outer 12, inner 5.657 and t
                        // 6.343. The box then starts at centre minus 8.828 and is 17.657 wide, so
                        // the band spans 12 to 5.657 from the centre.
                        const float outer = k.Radius + w / 2;
                        const float inner = (outer - w) / Sqrt2; // half side of the square inside the inner circle
                        const float t = outer - inner;
                        return StrokedEllipseInstance{k.CenterX - outer + t / 2,
                                                      k.CenterY - outer + t / 2,
                                                      k.Z,
                                                      outer + inner,
                                                      outer + inner,
                                                      t,
                                                      t,
                                                      k.CenterX,
                                                      k.CenterY,
                                                      outer,
                                                      w,
                                                      indices};
                    });
}

void ExecuteStrokeEllipse(ExecutorTarget& target, const StrokeEllipseCommand* const* commands, uint32_t count)
{
    ShapeRunOptions<StrokedEllipseInstance> options = Options(target, target.Lists.StrokedEllipses);
    options.ScaleHeader = false;
    ExecuteShapeRun(
        target, commands, count, options, Reserver(target, &ScratchBufferManager::AllocateStrokedEllipseGeometry),
        [](const StrokeEllipseCommand& c, float value[4], float& scalar) {
            PremultipliedEntry(c.Color, value);
            // The entry carries the stroke width as its scalar for the stroked-ellipse shader.
            scalar = c.StrokeWidth;
            return uint32_t(PS_StrokedEllipse);
        },
        [](const StrokeEllipseCommand& c, uint32_t indices) {
            const RecordedRect& b = c.Bounds;
            const float w = c.StrokeWidth;
            // Per axis: the band between the outer and inner ellipse.
            const auto band = [w](float origin, float size, float& bandOrigin, float& bandSize, float& thickness) {
                // Length is the outer size along the axis, and (length / 2 - w) * Sqrt2 is the
                // side of the square inside the inner ellipse, so m is twice the band thickness.
                // Width 100 with stroke 4 gives length 104, m 36.118, thickness 18.059, origin X +
                // 7.029 and size 85.941.
                const float length = size + w;
                const float m = length - (length / 2 - w) * Sqrt2;
                bandOrigin = origin - w / 2 + m / 4;
                bandSize = length - m / 2;
                thickness = m / 2;
            };
            StrokedEllipseInstance item{};
            band(b.X, b.Width, item.X, item.Width, item.ThicknessX);
            band(b.Y, b.Height, item.Y, item.Height, item.ThicknessY);
            item.Z = b.Z;
            // Centre and radii come from the recorded bounds, the stroke's centre line, not from
            // the outer edge.
            item.CenterX = b.X + b.Width / 2;
            item.CenterY = b.Y + b.Height / 2;
            item.RadiusX = b.Width / 2;
            item.RadiusY = b.Height / 2;
            item.CBIndices = indices;
            return item;
        });
}

} // namespace mirzel
