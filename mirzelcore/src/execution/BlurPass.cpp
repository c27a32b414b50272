/*
 * Blurs a rectangle of a render texture in place with separable Gaussian passes. BlurPass::Run
 * flushes pending draws and takes scratch regions: two half-size ones that it downsamples into
 * when either width is at least 4, else one full-size one. ComputeBlurPasses then splits each
 * width into pass widths and runs RunBlurPass alternately between two surfaces. When the result
 * ends in the other surface, ResolveBlurResult copies it back, and a half-size result is scaled
 * back over the target. Each drawing helper pushes state, binds its target with a pixel-space
 * transform, pops and marks the transform changed.
 */
#include "execution/BlurPass.h"

#include "backend/BackendCommandContext.h"
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "execution/DrawMath.h"
#include "execution/DrawRun.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/TextureBinding.h"
#include "execution/TextureQuad.h"
#include "execution/TextureSampling.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "resources/ScratchBufferManager.h"
#include "resources/ScratchTextureManager.h"
#include "resources/TextureSides.h"
#include "stream/ShaderFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Pixel-shader id passed to the draw run's entry for each pass.
constexpr uint32_t PS_SeparableBlur = 6;
// Tracer event of a blur; its count carries both widths, x in the high 16 bits.
constexpr auto TraceBlur = ExecutorTraceEvent(25);

// The shared block of a pass: the sampled rectangle, the tap count, an
// unread row, the weights four to a row, the offsets two pairs to a row.
struct BlurPassBlock {
    float Clamp[4];
    // Only Taps[0] is set, to the tap count as a float.
    float Taps[4];
    float Unused[4];
    float Weights[BlurMaxTaps];
    float Offsets[BlurMaxTaps][2];
};
// The block goes to the draw run as raw bytes, so its layout is fixed: three 16-byte rows put
// Weights at 48, and its twelve floats put Offsets at 96.
static_assert(sizeof(BlurPassBlock) == 192);
static_assert(offsetof(BlurPassBlock, Weights) == 48);
static_assert(offsetof(BlurPassBlock, Offsets) == 96);

// A render texture as a sampled one: multisampled targets are read through
// their resolve texture.
TextureRecord RecordOf(const RenderTextureDesc& render)
{
    TextureRecord record{};
    record.Render = render;
    record.Desc = render.Texture;
    // Only a multisampled texture that has a resolve texture is read through the resolve.
    record.TextureId =
        render.Texture.SampleCount > 1 && render.ResolveId != InvalidBackendId ? render.ResolveId : render.ColorId;
    return record;
}

// Pixels of `texture` mapped to 0..1 across it; the whole texture as
// viewport, scale pair (1, 1).
void UseTexturePixels(ExecutorTarget& context, const RenderTextureDesc& texture)
{
    StateHandler& state = context.Context.State();
    const float width = float(texture.Texture.Width);
    const float height = float(texture.Texture.Height);
    // Zero-initialised, then scaled on the diagonal: in a 1024-wide texture, pixel 512 maps to
    // 0.5.
    Matrix4 transform{};
    transform.M[0] = 1.0f / width;
    transform.M[5] = 1.0f / height;
    transform.M[10] = 1.0f;
    transform.M[15] = 1.0f;
    state.SetTransform(transform);
    context.TransformChanged = 1;
    state.SetViewport(0.0f, 0.0f, width, height);
    if (DrawState* top = state.Top()) {
        // The clip scale is reset so an inherited scale does not apply inside the texture's
        // pixels.
        top->ClipScale[0] = 1.0f;
        top->ClipScale[1] = 1.0f;
    }
}

void UsePipeline(ExecutorTarget& context, uint32_t entry, const RenderTextureDesc& destination)
{
    const ExecutorImages* images = context.Images;
    // Without images or a pipeline table, the pipeline is left as it was bound.
    if (!images || !images->Pipelines)
        return;
    PipelineStateDesc desc = images->Pipelines->Get(entry);
    // The copy blend row makes the pass replace destination pixels, and the format follows the
    // destination.
    ApplyBlendRow(desc, CopyBlendRow);
    desc.RenderTargetFormat = uint32_t(destination.Texture.Format);
    SetPipeline(context.Context, desc, images->DefaultSamplerId);
}

void Scissor(StateHandler& state, const Rect& r)
{
    const float scissor[4] = {r.X, r.Y, r.Width, r.Height};
    state.SetScissor(scissor, ScissorEnabled);
    const float bounds[5] = {r.X, r.Y, r.Z, r.Width, r.Height};
    state.SetScissorBounds(bounds);
}

// Draws the one textured quad just appended at `item`, now.
void DrawQuad(ExecutorTarget& context, DrawRun& run, uint32_t item)
{
    DrawCallRecord record;
    // If geometry cannot be allocated, the quad already pushed is not drawn.
    if (!context.Geometry.AllocateRectGeometry(1, record, context.Context.Resources())) {
        LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
        return;
    }
    const uint8_t flip = context.Images && context.Images->FlipsTextureY ? 1 : 0;
    run.Submit(record, MakeGeometryDrawRecord(item, 1.0f, 1.0f, flip), true);
}

// A texture region a set of passes reads or writes.
struct BlurSurface {
    RenderTextureDesc Render{};
    TextureRecord Sampled{};
    Rect Region{};
};

BlurSurface SurfaceOf(const RenderTextureDesc& render, const Rect& region)
{
    return BlurSurface{render, RecordOf(render), region};
}

// Splits `width` into passes and runs them back and forth between `source`
// and `second`; the result ends in `source`.
void ComputeBlurPasses(ExecutorTarget& context, const BlurPassEnvironment& environment, float width,
                       uint32_t directions, const BlurSurface& source, bool resolve, const BlurSurface& second,
                       bool radiusFactor, bool halfSize)
{
    float widths[17];
    const uint32_t count = ComputeBlurWidths(width, environment.MaxBlurWidth, radiusFactor, widths);
    if (count == 0)
        return;
    // The target is resolved once before the first pass and forgotten after the last.
    if (resolve)
        ResolveIfMultisampled(context, source.Sampled);
    const BlurSurface* from = &source;
    const BlurSurface* to = &second;
    for (uint32_t i = 0; i < count; ++i) {
        BlurKernel kernel;
        const uint32_t taps = ComputeBlurKernel(kernel, widths[i]);
        // Each direction of each pass width swaps the roles of the two surfaces, so an even number
        // of passes in all ends back in `source`.
        for (uint32_t direction : {BlurHorizontal, BlurVertical}) {
            if (!(directions & direction))
                continue;
            // Steps in the coordinates of the texture this pass reads.
            BlurKernel steps = kernel;
            const float size = direction == BlurHorizontal ? float(from->Render.Texture.Width)
                                                           : float(from->Render.Texture.Height);
            for (uint32_t t = 0; t < BlurMaxTaps; ++t) {
                // Kernel offsets are in texels; dividing by the read texture's size gives UV,
                // placed on the pass's axis: offset 1.5 in a 300-wide texture becomes 0.005 along
                // x.
                const float offset = kernel.Offsets[t][0] / size;
                steps.Offsets[t][0] = direction == BlurHorizontal ? offset : 0.0f;
                steps.Offsets[t][1] = direction == BlurHorizontal ? 0.0f : offset;
            }
            RunBlurPass(context, steps, taps, from->Sampled, to->Render, from->Region, to->Region, halfSize);
            std::swap(from, to);
        }
    }
    // An odd number of passes leaves the result in `second`, which is copied back into `source`'s
    // region.
    if (from != &source) {
        ResolveBlurResult(context, from->Sampled, source.Render, from->Region, source.Region);
        if (resolve)
            ForgetResolvedTexture(context, source.Sampled);
    } else if (resolve) {
        ForgetResolvedTexture(context, source.Sampled);
    }
}

bool Usable(const BlurScratch& scratch, const RenderTextureDesc& target)
{
    // A scratch is usable only if it names a texture and that texture is not the one being
    // blurred.
    return scratch.Target.ColorId != InvalidBackendId && scratch.Target.ColorId != target.ColorId;
}

// A scratch region of `width` x `height` in the target's format, in none of
// the excluded textures; false (after `failure`) when none can be placed.
bool PlaceScratch(ExecutorTarget& context, const BlurPassEnvironment& environment, const RenderTextureDesc& target,
                  uint32_t width, uint32_t height, const RenderTextureDesc* exclusions, uint32_t exclusionCount,
                  const char* failure, BlurSurface& out)
{
    ScratchRegion placed{};
    bool ok = false;
    // No margin and exact size, so the region matches the requested pixels.
    if (environment.Scratch && width != 0 && height != 0) {
        TextureDesc request{};
        request.Width = width;
        request.Height = height;
        request.MipLevels = 1;
        request.SampleCount = 1;
        request.RenderTarget = 1;
        request.Format = target.Texture.Format;
        ok = environment.Scratch->AllocateAtlasRegion(request, environment.SceneKey, context.Context.Resources(),
                                                      exclusions, exclusionCount, AtlasNoMargin | AtlasExactSize,
                                                      placed);
    }
    if (!ok)
        return !LibraryLogger::Log(Logging::AssertFailure, failure);
    out = SurfaceOf(placed.Target, Rect{float(placed.X), float(placed.Y), 0.0f, float(width), float(height)});
    return true;
}

bool TakeScratch(ExecutorTarget& context, const BlurPassEnvironment& environment, const RenderTextureDesc& target,
                 const BlurScratch& given, uint32_t width, uint32_t height, const RenderTextureDesc* exclusions,
                 uint32_t exclusionCount, const char* failure, BlurSurface& out)
{
    if (Usable(given, target)) {
        // A given scratch keeps its own origin but takes the requested size.
        out = SurfaceOf(given.Target, Rect{given.Region.X, given.Region.Y, 0.0f, float(width), float(height)});
        return true;
    }
    return PlaceScratch(context, environment, target, width, height, exclusions, exclusionCount, failure, out);
}

// A texture region drawn into another, scaled, blending off.
void Rescale(ExecutorTarget& context, const BlurSurface& from, const BlurSurface& to)
{
    TextureQuadDraw draw;
    draw.Target = &to.Render;
    draw.Source = &from.Sampled;
    draw.Destination = to.Region;
    draw.SourceRect = from.Region;
    // Copy paint with clipping, so the scaled pixels replace what the region held.
    draw.PaintKind = PaintKindCopy;
    draw.Clipped = 1;
    DrawTextureQuad(context, draw);
}

uint32_t EvenHalf(float size)
{
    // Rounds CeilSize's result up to even, then halves it: a result of 101 gives 51, and 100 gives
    // 50.
    return uint32_t(((uint64_t(CeilSize(size)) + 1) & ~uint64_t(1)) / 2);
}

// A blur width as the trace shows it: 16 bits, NaN as 0.
uint32_t TracedWidth(float width)
{
    // NaN and negative widths fail the test and trace as 0; larger ones saturate at 65535.
    return width > 0.0f ? uint32_t(std::min(width, 65535.0f)) : 0;
}

} // namespace

void BlurPass::Run(ExecutorTarget& context, const BlurPassEnvironment& environment, const RenderTextureDesc& target,
                   const Rect& targetRect, float blurX, float blurY, const BlurScratch& scratch1,
                   const BlurScratch& scratch2, const BlurScratch& scratch3, bool halfSize)
{
    // Widths 3.5 and 2 trace as (3 << 16) | 2.
    const uint32_t widths = (TracedWidth(blurX) << 16) | TracedWidth(blurY);
    const ExecutorTraceScope trace(TraceBlur, context.SceneId, widths);
    // At half size both widths are halved below, and the passes run on downsampled copies.
    const bool half = blurX >= 4.0f || blurY >= 4.0f;
    const float least = half ? 2.0f : 1.0f;
    // At full size, both widths under 1, such as 0.5 and 0.8, draw nothing.
    if (!(blurX >= least || blurY >= least))
        return;
    BackendCommandContext& backend = context.Context;
    StateHandler& state = backend.State();
    // The target is read: what was drawn into it goes first.
    FlushPendingDraw(backend, context.Pending);
    // Parent states are merged and any pending clear is applied before the target is read.
    state.MergeParentStates();
    ApplyPendingClear(backend);
    if (!state.PushState())
        return;
    // Passes are never clipped by the layer's clip mask.
    if (DrawState* top = state.Top())
        top->ClipMaskCount = 0;

    const BlurSurface whole = SurfaceOf(target, targetRect);
    // At full size the passes read and write the target itself, with `other` as the second
    // surface.
    BlurSurface work = whole;
    BlurSurface other{};
    bool ready;
    if (half) {
        blurX *= 0.5f;
        blurY *= 0.5f;
        const uint32_t w = EvenHalf(targetRect.Width);
        const uint32_t h = EvenHalf(targetRect.Height);
        // The first scratch excludes only the target; the second also excludes the first's
        // texture, so the two never share one.
        RenderTextureDesc exclusions[2] = {target, target};
        ready = TakeScratch(context, environment, target, scratch2, w, h, exclusions, 1,
                            "Unable to allocate scratch texture for blur (half size, intermediate 1 of 2)!", work);
        exclusions[1] = work.Render;
        // The second scratch is taken only if the first was.
        ready = ready &&
                TakeScratch(context, environment, target, scratch3, w, h, exclusions, 2,
                            "Unable to allocate scratch texture for blur (half size, intermediate 2 of 2)!", other);
        if (ready)
            Rescale(context, whole, work);
    } else {
        // The full-size scratch rounds the rectangle's size up with CeilSize and must avoid the
        // target's texture.
        ready =
            TakeScratch(context, environment, target, scratch1, CeilSize(targetRect.Width), CeilSize(targetRect.Height),
                        &target, 1, "Unable to allocate scratch texture for blur (full size)!", other);
    }
    if (ready) {
        // Resolving is needed only at full size: at half size the target is read only through the
        // downsampling draw.
        const bool resolve = !half && target.Texture.SampleCount > 1 && target.ResolveId != InvalidBackendId;
        // Near-equal widths run both axes per pass width in one call; blurX 0.9995 with blurY 1.0
        // runs the vertical axis only.
        if (std::fabs(blurX - blurY) <= 0.001f) {
            // radiusFactor is !half, so at half size the warning reports radii doubled back to the
            // requested scale.
            if (blurX >= 1.0f)
                ComputeBlurPasses(context, environment, blurX, BlurHorizontal | BlurVertical, work, resolve, other,
                                  !half, halfSize);
            else if (blurY >= 1.0f)
                ComputeBlurPasses(context, environment, blurY, BlurVertical, work, resolve, other, !half, halfSize);
        } else {
            if (blurX >= 1.0f)
                ComputeBlurPasses(context, environment, blurX, BlurHorizontal, work, resolve, other, !half,
                                  halfSize);
            if (blurY >= 1.0f)
                ComputeBlurPasses(context, environment, blurY, BlurVertical, work, resolve, other, !half, halfSize);
        }
        // Scales the blurred half-size copy back over the target's rectangle.
        if (half)
            Rescale(context, work, whole);
    }
    state.PopState();
    context.TransformChanged = 1;
}

void RunBlurPass(ExecutorTarget& context, const BlurKernel& kernel, uint32_t taps, const TextureRecord& source,
                 const RenderTextureDesc& destination, const Rect& sourceRect, const Rect& destinationRect,
                 bool halfSize)
{
    StateHandler& state = context.Context.State();
    // Pending draws are flushed before the bound target changes.
    FlushPendingDraw(context.Context, context.Pending);
    if (!state.PushState())
        return;
    BindExecutorTarget(context, destination);
    UsePipeline(context, BlurPipeline, destination);
    UseTexturePixels(context, destination);
    Scissor(state, destinationRect);

    const bool flip = context.Images && context.Images->FlipsTextureY;
    const Rect uv = TextureRectToUV(sourceRect, source);
    // Sampling is clamped half a texel inside the source rectangle, so taps at its edge stay
    // within it.
    const Rect clamp = InsetRectHalfTexel(uv, source.Desc.Width, source.Desc.Height, halfSize, flip);
    BlurPassBlock block{};
    block.Clamp[0] = clamp.X;
    block.Clamp[1] = clamp.Y;
    block.Clamp[2] = clamp.Width;
    block.Clamp[3] = clamp.Height;
    block.Taps[0] = float(taps);
    std::memcpy(block.Weights, kernel.Weights, sizeof(block.Weights));
    std::memcpy(block.Offsets, kernel.Offsets, sizeof(block.Offsets));

    // The pass writes its own vertex-stage block.
    DrawRun run(context, true);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t indices = 0;
    // The block and the linear-colour choice go to Begin; Entry's callback returns false for every
    // pair of indices.
    const bool ready = run.Begin(&block, sizeof(block), context.LinearColorTarget ? 1u : 0u) &&
                       run.Entry(white, 0.0f, PS_SeparableBlur, indices, [](uint32_t, uint32_t) { return false; });
    // The index is taken before the push, so it names the quad that DrawQuad submits.
    const uint32_t item = context.Lists.Rects.Size();
    const Rect& d = destinationRect;
    if (ready && context.Lists.Rects.PushBack(
                     TexturedQuad{d.X, d.Y, d.Z, d.Width, d.Height, uv.X, uv.Y, uv.Width, uv.Height, 1.0f, indices})) {
        // The source texture is bound to slot 0 only once the quad is queued.
        state.SetTexture(0, source.TextureId);
        DrawQuad(context, run, item);
    }
    state.PopState();
    context.TransformChanged = 1;
}

void ResolveBlurResult(ExecutorTarget& context, const TextureRecord& result, const RenderTextureDesc& blurred,
                       const Rect& resultRect, const Rect& blurredRect)
{
    StateHandler& state = context.Context.State();
    FlushPendingDraw(context.Context, context.Pending);
    if (!state.PushState())
        return;
    // Copies with the textured-quad pipeline and the copy blend row.
    UsePipeline(context, TexturedQuadPipeline, blurred);
    BindExecutorTarget(context, blurred);
    Scissor(state, blurredRect);
    UseTexturePixels(context, blurred);
    const Rect textureRect = TextureRectToUV(resultRect, result);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CopyTextureRect(context, result, textureRect, blurredRect, white);
    // Clears the pixel texture slots before the state is popped.
    ClearPixelTextures(state);
    state.PopState();
    context.TransformChanged = 1;
}

void CopyTextureRect(ExecutorTarget& context, const TextureRecord& source, const Rect& textureRect,
                     const Rect& destination, const float color[4])
{
    DrawRun run(context, false);
    const float noClamp[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Only color[0] is used, as the value's fourth component; the first three are 1.
    const float value[4] = {1.0f, 1.0f, 1.0f, color[0]};
    uint32_t indices = 0;
    const bool ready = run.Begin(noClamp, sizeof(noClamp), ImageBlockValue(context, source)) &&
                       run.Entry(value, 0.0f, PS_Image, indices, [](uint32_t, uint32_t) { return false; });
    const uint32_t item = context.Lists.Rects.Size();
    const Rect& d = destination;
    const Rect& t = textureRect;
    if (ready && context.Lists.Rects.PushBack(
                     TexturedQuad{d.X, d.Y, d.Z, d.Width, d.Height, t.X, t.Y, t.Width, t.Height, 1.0f, indices})) {
        context.Context.State().SetTexture(0, source.TextureId);
        DrawQuad(context, run, item);
    }
}

} // namespace mirzel
