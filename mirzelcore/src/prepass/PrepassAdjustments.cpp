/*
 * Pure helpers the pre-pass uses to adjust recorded records: sRGB-to-linear colour conversion,
 * proportional source clipping through a guarded division, a stroke-width estimate, lookup of the
 * masked shader pipeline, conversion of a fix-up scissor into command-local space, and pipeline
 * key assembly. Every key builder passes its index through VertexShaderOf, which clamps the index
 * to the table size before decoding it. The result is then combined with a blend value taken from
 * the paint kind. The functions keep no state, and the key tables are passed in by the caller.
 */
#include "prepass/PrepassAdjustments.h"

#include "backend/PaintKinds.h"
#include "backend/PipelineShaders.h"
#include "batching/PipelineKey.h"
#include "math/PixelSnapping.h"
#include "math/Rect.h"

#include <cmath>

namespace mirzel {

namespace {

// Size of both PipelineKeyTables arrays; any index at or past it falls back to entry 0, so reads
// stay inside the tables.
constexpr uint32_t PipelineCount = 84;

uint32_t VertexShaderOf(const PipelineKeyTables& tables, uint32_t index)
{
    // The stored word is a packed pipeline key, and only its decoded Index is returned; for
    // example, index 90 reads VertexShaders[0].
    return DecodePipelineKey(tables.VertexShaders[index < PipelineCount ? index : 0]).Index;
}

} // namespace

void ScaleColorToLinear(bool linear, RecordedColor& color)
{
    // When linear is off the colour is left in sRGB; alpha is never touched in either case.
    if (!linear)
        return;
    color.Red = SrgbToLinear(color.Red);
    color.Green = SrgbToLinear(color.Green);
    color.Blue = SrgbToLinear(color.Blue);
}

float SafeDivide(float a, float b)
{
    // Denominators within 0.001 of zero count as degenerate and give 0, so a zero-width
    // destination collapses the result instead of producing inf or NaN.
    return std::fabs(b) <= 0.001f ? 0.0f : a / b;
}

RecordedRect ClipSourceWithDestination(const RecordedRect& source, const RecordedRect& destination,
                                       const RecordedRect& clipped)
{
    RecordedRect out = source;
    // Example: source width 100, destination width 200 and clipped width 50 give 100 * 0.25 = 25.
    out.Width = source.Width * SafeDivide(clipped.Width, destination.Width);
    out.Height = source.Height * SafeDivide(clipped.Height, destination.Height);
    // The origin moves by the clipped offset mapped into source units: source X 10, width 100,
    // destination X 0, width 200 and clipped X 40 give 10 + 100*40/200 = 30.
    out.X = source.X + SafeDivide(source.Width * (clipped.X - destination.X), destination.Width);
    out.Y = source.Y + SafeDivide(source.Height * (clipped.Y - destination.Y), destination.Height);
    return out;
}

float EffectiveStrokeWidth(float width, float sx, float sy)
{
    const float a = std::fabs(sx * width);
    const float b = std::fabs(sy * width);
    // Thin strokes take the mean of the two device widths, e.g. width 0.5 at scales 1 and 2 gives
    // (0.5+1)/2 = 0.75; if either axis exceeds 1 the result is fixed at 2.
    if (a <= 1.0f && b <= 1.0f)
        return (a + b) / 2.0f;
    return 2.0f;
}

int32_t MaskedShaderPipeline(int32_t index)
{
    // Each run of shader entries is followed at once by its masked run.
    static constexpr uint32_t Runs[][2] = {{GradientShaderPipeline, MaskedGradientShaderPipeline},
                                           {TextureShaderPipeline, MaskedTextureShaderPipeline},
                                           {ConicShaderPipeline, MaskedConicShaderPipeline},
                                           {TwoPointShaderPipeline, MaskedTwoPointShaderPipeline}};
    for (const auto& run : Runs) {
        const int32_t first = int32_t(run[0]);
        const int32_t masked = int32_t(run[1]);
        // This relies on each masked run starting exactly where its unmasked run ends, so [first,
        // masked) is the unmasked run and the offset carries over; an index in no run, -1
        // included, gives -1.
        if (index >= first && index < masked)
            return masked + (index - first);
    }
    return -1;
}

Rect ScissorFixupToLocal(const OwnClipEntry& fixup, float contentScale, bool scaled)
{
    Rect r{fixup.Rect.X, fixup.Rect.Y, fixup.Rect.Z, fixup.Rect.Width, fixup.Rect.Height};
    if (scaled) {
        r.X *= contentScale;
        r.Y *= contentScale;
        r.Width *= contentScale;
        r.Height *= contentScale;
    }
    // OwnClipFromEntries skips rounding; any other value is passed to SnapRectToPixels as edge
    // flags, and Z keeps its unsnapped value.
    if (fixup.EdgeFlags != OwnClipFromEntries) {
        const IntRect snapped = SnapRectToPixels(r, uint32_t(fixup.EdgeFlags));
        r = Rect{float(snapped.X), float(snapped.Y), r.Z, float(snapped.Width), float(snapped.Height)};
    }
    // The translation is stored unscaled, so it is multiplied by the same content scale as the
    // rectangle before being removed.
    const float s = scaled ? contentScale : 1.0f;
    auto toLocal = [](float& origin, float& extent, float translation, float scale) {
        origin = (origin - translation) / scale;
        extent = extent / scale;
        // A negative scale gives a negative extent; moving the origin to the other edge keeps the
        // size non-negative, e.g. origin 10, extent -4 becomes origin 6, extent 4.
        if (extent < 0.0f) {
            origin += extent;
            extent = -extent;
        }
    };
    toLocal(r.X, r.Width, fixup.Translation[0] * s, fixup.Scale[0]);
    toLocal(r.Y, r.Height, fixup.Translation[1] * s, fixup.Scale[1]);
    return r;
}

uint32_t BlendOfPaintKind(int32_t paintKind)
{
    // Paint kinds from Clear through the last blend-row kind are used as blend values unchanged,
    // luminance uses destination-in, and every other kind gets blend 0.
    if (paintKind >= PaintKindClear && paintKind <= LastBlendRowPaintKind)
        return uint32_t(paintKind);
    if (paintKind == PaintKindLuminance)
        return uint32_t(PaintKindDestinationIn);
    return 0;
}

uint32_t ShapeKey(const PipelineKeyTables& tables, uint32_t index, int32_t paintKind)
{
    // Shape keys first go through the back end's Mapping table, so the vertex shader comes from
    // the mapped pipeline; an out-of-range index maps through entry 0.
    const uint32_t mapped = index < PipelineCount ? tables.Mapping[index] : 0;
    return DrawPipelineKey(VertexShaderOf(tables, mapped), BlendOfPaintKind(paintKind));
}

uint32_t DirectKey(const PipelineKeyTables& tables, uint32_t index, int32_t paintKind)
{
    return DrawPipelineKey(VertexShaderOf(tables, index), BlendOfPaintKind(paintKind));
}

uint32_t ClipKey(const PipelineKeyTables& tables, uint32_t index, uint32_t clipValue)
{
    return ClipPipelineKey(VertexShaderOf(tables, index), clipValue);
}

} // namespace mirzel
