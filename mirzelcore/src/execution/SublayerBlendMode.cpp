/*
 * Draws a sublayer with a blend mode. Mode 0 goes through ComposeSublayer unblended, and sublayers
 * that need composition are handed to the host compositor with the mode. All others are blended in
 * two draws. The destination rect is projected to target pixels and snapped, a scratch atlas
 * region of that size is allocated, and BlendIntoRegion draws the sublayer into the region with
 * the target bound as the backdrop texture. CopyScratchRegion then copies the region back over the
 * snapped area. Pending draws and clears are put into the target before it is sampled.
 */
#include "execution/SublayerShaders.h"

#include "backend/BackendCommandContext.h"
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "execution/DrawReports.h"
#include "execution/DrawRun.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/ScratchRegionCopy.h"
#include "execution/TextureBinding.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "resources/ScratchBufferManager.h"
#include "resources/ScratchTextureManager.h"
#include "stream/ShaderFormats.h"

#include <algorithm>
#include <cmath>

// A sublayer blended with what its target already holds: the target cannot
// be read and written by one draw, so the blend lands in a scratch region
// first and is copied back.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr auto TraceBlendMode = ExecutorTraceEvent(38);

// Only the x and y diagonal entries are set; the rest keep Matrix4's default.
Matrix4 Scale(float x, float y)
{
    Matrix4 m;
    m.M[0] = x;
    m.M[5] = y;
    return m;
}

// The x and y translation go in entries 3 and 7, the same layout TransformedArea reads when it
// adds m[3] to x.
Matrix4 Translation(float x, float y)
{
    Matrix4 m;
    m.M[3] = x;
    m.M[7] = y;
    return m;
}

// The host composes the sublayer with its blend mode; nothing is drawn.
void HandToCompositor(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                      const SublayerShaderDesc& desc, uint32_t blendMode)
{
    const DrawSublayerCommand& command = *desc.Command;
    // Each missing prerequisite is logged and the sublayer is dropped, with nothing drawn in its
    // place.
    if (!environment.Host.Compositor) {
        LibraryLogger::LogAssert("Cannot draw sublayer (with blend mode) that requires composition without compositor!");
        return;
    }
    if (command.CompositionName == 0) {
        LibraryLogger::LogAssert("Cannot draw sublayer that requires composition without composition ID!");
        return;
    }
    // An invalid texture id is only reported; the info is still sent with that id.
    const uint32_t textureId = SampledTextureId(desc.Source);
    if (textureId == InvalidBackendId)
        LibraryLogger::LogAssert("Resolve sublayer first!");
    SubLayerCompositionInfo info =
        MakeCompositionInfo(target.SceneId, environment.Host, command, textureId, desc.Source.Texture,
                            SublayerRegionTexCoords(desc.Source.Texture, desc.SourceRect), desc.DestinationRect);
    // MakeCompositionInfo always writes blend mode 0, so the mode is set afterwards.
    info.BlendMode = blendMode;
    environment.Host.Compositor->UpdateSubLayer(info);
}

// Copies the desc into a placement and defers to ComposeSublayer without blending. This is used
// both for mode 0 and when no scratch region is available.
void ComposePlainly(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                    const SublayerShaderDesc& desc)
{
    SublayerPlacement placement;
    placement.TextureId = SampledTextureId(desc.Source);
    placement.Texture = desc.Source.Texture;
    placement.Region = desc.SourceRect;
    placement.Content = desc.DestinationRect;
    placement.RequiresComposition = desc.RequiresComposition;
    placement.Sampling = int32_t(desc.Sampling);
    placement.Tiling = desc.Tiling;
    ComposeSublayer(target, environment.Host, *desc.Command, placement);
}

// Where the destination rect lands on the target. The corners become the backdrop coordinates of
// the blend draw, and the bounds size the scratch region and the copy back.
struct BlendArea {
    float Corners[4][2]; // target pixels, in the order the rectangle generator writes them
    Rect Bounds;         // snapped outward
};

// Multiplies the top transform by a width/height scale to get target pixels. It projects the
// corners (X,Y), (X,Y+H), (X+W,Y+H), (X+W,Y) with a divide by w and tracks the min and max of each
// axis.
BlendArea TransformedArea(const DrawState& top, const Rect& r, float width, float height)
{
    Matrix4 transform;
    std::copy(top.Transform, top.Transform + 16, transform.M);
    Matrix4 pixels;
    MultiplyMatrix4x4(pixels, Scale(width, height), transform);
    const float xs[4] = {r.X, r.X, r.X + r.Width, r.X + r.Width};
    const float ys[4] = {r.Y, r.Y + r.Height, r.Y + r.Height, r.Y};
    BlendArea area{};
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        const float* m = pixels.M;
        float w = m[12] * xs[k] + m[13] * ys[k] + m[14] * r.Z + m[15];
        // A zero w is treated as 1, so a degenerate projection gives unscaled coordinates instead
        // of a division by zero.
        if (w == 0.0f)
            w = 1.0f;
        const float x = (m[0] * xs[k] + m[1] * ys[k] + m[2] * r.Z + m[3]) / w;
        const float y = (m[4] * xs[k] + m[5] * ys[k] + m[6] * r.Z + m[7]) / w;
        area.Corners[k][0] = x;
        area.Corners[k][1] = y;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // Snapping outward covers partial pixels: x from 10.3 to 20.6 gives X 10 and Width 11.
    const float x0 = std::floor(minX);
    const float y0 = std::floor(minY);
    area.Bounds = Rect{x0, y0, 0.0f, std::ceil(maxX) - x0, std::ceil(maxY) - y0};
    return area;
}

// First draw: the sublayer over the target's pixels, blended into the region.
bool BlendIntoRegion(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                     const SublayerShaderDesc& desc, uint32_t blendMode, const BlendArea& area,
                     const ScratchRegion& region)
{
    // Binds the scratch region as target and draws one quad. Texture 0 is the sublayer and texture
    // 1 is the parent's backdrop, with a copy blend row, so the shader's result replaces the
    // region's contents.
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const ExecutorImages* images = target.Images;
    const RenderTextureDesc& parent = desc.Destination;
    const float targetWidth = float(parent.Texture.Width);
    const float targetHeight = float(parent.Texture.Height);
    const float regionWidth = float(region.Target.Texture.Width);
    const float regionHeight = float(region.Target.Texture.Height);
    // The parent transform is read before the push and the rebinding to the region.
    const DrawState* parentTop = state.Top();
    Matrix4 transform;
    std::copy(parentTop->Transform, parentTop->Transform + 16, transform.M);
    if (!state.PushState())
        return false;
    BindExecutorTarget(target, region.Target);
    // Target pixels, moved to the region, as the region texture's coordinates.
    Matrix4 toRegion;
    // The chain is: rect through the parent transform, then to target pixels, then shifted so the
    // snapped bounds origin lands on the region origin, then divided by the region size. With
    // bounds X 10 and region X 256, the shift is +246 pixels.
    MultiplyMatrix4x4(toRegion, Translation(float(region.X) - area.Bounds.X, float(region.Y) - area.Bounds.Y),
                      Scale(targetWidth, targetHeight));
    MultiplyMatrix4x4(toRegion, toRegion, transform);
    MultiplyMatrix4x4(toRegion, Scale(1.0f / regionWidth, 1.0f / regionHeight), toRegion);
    state.SetTransform(toRegion);
    target.TransformChanged = 1;
    state.SetViewport(0.0f, 0.0f, regionWidth, regionHeight);
    // The scissor confines writes to this region, so the rest of the atlas texture keeps its
    // contents.
    const float scissor[4] = {float(region.X), float(region.Y), float(region.Width), float(region.Height)};
    state.SetScissor(scissor, ScissorEnabled);
    // Without images or a pipeline table, no pipeline is set here and the pushed state's pipeline
    // is used.
    if (images && images->Pipelines) {
        PipelineStateDesc pipeline = images->Pipelines->Get(BlendCompositionPipeline);
        ApplyBlendRow(pipeline, CopyBlendRow);
        pipeline.RenderTargetFormat = uint32_t(region.Target.Texture.Format);
        SetPipeline(context, pipeline, images->DefaultSamplerId);
    }

    const TextureRecord sublayer = SampledTextureRecord(desc.Source);
    const TextureRecord backdrop = SampledTextureRecord(parent);
    // Bits of the block value: bit 0 means the target is linear colour, and bits 1 and 2 mean the
    // sublayer or the backdrop has image block value 3. All three stay 0 for a non-linear target.
    uint32_t linear = 0;
    if (target.LinearColorTarget) {
        linear = 1;
        if (ImageBlockValue(target, sublayer) == 3)
            linear |= 2;
        if (ImageBlockValue(target, backdrop) == 3)
            linear |= 4;
    }
    // The shader header carries the blend mode, the target size and the region height.
    const float header[4] = {float(blendMode), targetWidth, targetHeight, regionHeight};
    // White, with the command alpha scaled to 0..1; alpha 128 gives about 0.502.
    const float value[4] = {1.0f, 1.0f, 1.0f, float(desc.Command->Alpha) / 255.0f};
    DrawRun run(target, true);
    uint32_t indices = 0;
    bool drawn = false;
    const bool mirrorV = (images && images->FlipsTextureY) || desc.Source.Texture.OriginKind == 1;
    // The flush callback refuses any intermediate draw, so the single entry either fits in the run
    // or the blend is abandoned.
    if (run.Begin(header, sizeof(header), linear) &&
        run.Entry(value, 0.0f, PS_Image, indices, [](uint32_t, uint32_t) { return false; })) {
        // List sizes are taken before pushing, so the geometry record points at this quad and its
        // corner floats.
        const uint32_t item = target.Lists.Rects.Size();
        const uint32_t floats = target.Lists.Floats.Size();
        const Rect uv = TextureRectToUV(desc.SourceRect, sublayer);
        const Rect& d = desc.DestinationRect;
        bool listed =
            target.Lists.Rects.PushBack(TexturedQuad{d.X, d.Y, d.Z, d.Width, d.Height, uv.X, uv.Y, uv.Width, uv.Height,
                                                     1.0f, indices});
        // Corners are normalised by the target size to sample the backdrop. On an 800x600 target,
        // (200,150) becomes (0.25,0.25), or v 0.75 when FlipTargetTexCoordV is set.
        for (int k = 0; k < 4 && listed; ++k) {
            const float v = area.Corners[k][1] / targetHeight;
            listed = target.Lists.Floats.PushBack(area.Corners[k][0] / targetWidth) &&
                     target.Lists.Floats.PushBack(environment.FlipTargetTexCoordV ? 1.0f - v : v);
        }
        DrawCallRecord record;
        if (!listed) {
            LibraryLogger::LogAllocationFailure();
        } else if (!target.Geometry.AllocateKind(1, 4, 6, GK_CornerValueRects, "Unable to allocate vb/ib for rects!",
                                                 record, context.Resources())) {
            LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
        } else {
            state.SetTexture(0, sublayer.TextureId);
            state.SetTexture(1, backdrop.TextureId);
            GeometryDrawRecord geometry = MakeGeometryDrawRecord(item, 1.0f, 1.0f, mirrorV ? 1 : 0);
            // Second holds the first corner float, so the geometry finds the backdrop coordinates.
            geometry.Second = floats;
            drawn = run.Submit(record, geometry, true);
            // Both pixel textures are unbound right after the submit.
            ClearPixelTextures(state);
        }
    }
    // The pushed state is popped whether or not the draw happened. A false result means the caller
    // copies nothing back.
    state.PopState();
    target.TransformChanged = 1;
    return drawn;
}

} // namespace

void DrawSublayerWithBlendMode(ExecutorTarget& target, const SublayerShaderEnvironment& environment,
                               const SublayerShaderDesc& desc, uint32_t blendMode)
{
    // A null command returns before the trace scope opens.
    if (!desc.Command)
        return;
    const ExecutorTraceScope trace(TraceBlendMode, target.SceneId, uint32_t(desc.Command->DescriptionValue64));
    if (blendMode == 0) {
        ComposePlainly(target, environment, desc);
        return;
    }
    if (desc.RequiresComposition) {
        HandToCompositor(target, environment, desc, blendMode);
        return;
    }
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const DrawState* top = state.Top();
    const RenderTextureDesc& parent = desc.Destination;
    // A zero-sized target has no pixels to blend with, so nothing is drawn.
    if (!top || parent.Texture.Width == 0 || parent.Texture.Height == 0)
        return;
    const BlendArea area = TransformedArea(*top, desc.DestinationRect, float(parent.Texture.Width),
                                           float(parent.Texture.Height));
    // Only a rect that is empty on both axes returns here. A rect that is empty on just one axis
    // still needs positive width and height to get a region, so it falls back to the plain path.
    if (std::fabs(area.Bounds.Width) <= 0.001f && std::fabs(area.Bounds.Height) <= 0.001f)
        return;

    ScratchRegion region{};
    bool placed = false;
    if (environment.Blur.Scratch && area.Bounds.Width > 0.0f && area.Bounds.Height > 0.0f) {
        TextureDesc request{};
        // The request is sized to the snapped bounds: one mip, one sample, render target, in the
        // parent's format.
        request.Width = uint32_t(area.Bounds.Width);
        request.Height = uint32_t(area.Bounds.Height);
        request.MipLevels = 1;
        request.SampleCount = 1;
        request.RenderTarget = 1;
        request.Format = parent.Texture.Format;
        // The parent and the source, the two textures this blend samples, are passed as the
        // allocation's exclusions.
        const RenderTextureDesc exclusions[2] = {parent, desc.Source};
        placed = environment.Blur.Scratch->AllocateAtlasRegion(request, environment.Blur.SceneKey,
                                                               context.Resources(), exclusions, 2,
                                                               environment.ScratchFlags, region);
    }
    if (!placed) {
        // Without a region the sublayer still shows, unblended.
        ReportBlendModeScratchFailure();
        ComposePlainly(target, environment, desc);
        return;
    }
    // The target is read: what was drawn into it goes first.
    FlushPendingDraw(context, target.Pending);
    // After the flush, parent states are merged and the pending clear is applied, so both reach
    // the target before BlendIntoRegion samples it.
    state.MergeParentStates();
    ApplyPendingClear(context);
    // Second draw: the region copied over the target's snapped area.
    if (BlendIntoRegion(target, environment, desc, blendMode, area, region))
        CopyScratchRegion(target, desc.Destination, area.Bounds, region);
}

} // namespace mirzel
