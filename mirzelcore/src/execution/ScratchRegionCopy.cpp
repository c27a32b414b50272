/*
 * Copies a scratch region's texture into a destination render texture as one textured quad, inside
 * a pushed draw state so the caller's state comes back afterwards. CopyScratchRegion binds the
 * destination and sets a transform that divides pixel positions by the target size. It then
 * selects the textured-quad pipeline with the copy blend row and drives a DrawRun through Begin,
 * Entry, a one-quad geometry allocation, four pushed vertices and Submit. After a successful push
 * the state is popped on every path, and the transform is marked changed on the way out.
 */
#include "execution/ScratchRegionCopy.h"

#include "backend/BackendCommandContext.h"
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "execution/DrawRun.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/TextureBinding.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

namespace mirzel {
namespace {


} // namespace

bool CopyScratchRegion(ExecutorTarget& target, const RenderTextureDesc& destination, const Rect& bounds,
                       const ScratchRegion& region)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const ExecutorImages* images = target.Images;
    const float targetWidth = float(destination.Texture.Width);
    const float targetHeight = float(destination.Texture.Height);
    // A zero or negative target size would divide by zero in the pixel transform. A failed push
    // returns before there is anything to pop.
    if (targetWidth <= 0.0f || targetHeight <= 0.0f || !state.PushState())
        return false;
    // The pushed state drops any clear request it inherited from the caller's state.
    if (DrawState* top = state.Top())
        top->PendingClear = ClearRequest{};
    BindExecutorTarget(target, destination);
    // Only the two scale entries are set; the rest keep Matrix4's defaults. A 512x256 target gives
    // 1/512 and 1/256, so pixel (256, 128) lands on (0.5, 0.5).
    Matrix4 pixels;
    pixels.M[0] = 1.0f / targetWidth;
    pixels.M[5] = 1.0f / targetHeight;
    state.SetTransform(pixels);
    // The state now holds the pixel transform, so later draws must rewrite theirs.
    target.TransformChanged = 1;
    // Without a pipeline table, whatever pipeline is already set stays in force.
    if (images && images->Pipelines) {
        PipelineStateDesc pipeline = images->Pipelines->Get(TexturedQuadPipeline);
        ApplyBlendRow(pipeline, CopyBlendRow);
        pipeline.RenderTargetFormat = uint32_t(destination.Texture.Format);
        SetPipeline(context, pipeline, images->DefaultSamplerId);
    }
    const TextureRecord copy = SampledTextureRecord(region.Target);
    const float noClamp[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    DrawRun run(target, true);
    uint32_t indices = 0;
    bool drawn = false;
    if (run.Begin(noClamp, sizeof(noClamp), ImageBlockValue(target, copy)) &&
        run.Entry(white, 0.0f, PS_Image, indices, [](uint32_t, uint32_t) { return false; })) {
        DrawCallRecord record;
        // One quad: four vertices and six indices.
        if (target.Geometry.AllocateKind(1, 4, 6, GK_FreeTexturedQuads, "Unable to allocate vb/ib for rects!", record,
                                         context.Resources())) {
            const Rect& b = bounds;
            // The corners go top-left, bottom-left, bottom-right, top-right.
            const float xs[4] = {b.X, b.X, b.X + b.Width, b.X + b.Width};
            const float ys[4] = {b.Y, b.Y + b.Height, b.Y + b.Height, b.Y};
            const float regionWidth = float(region.Target.Texture.Width);
            const float regionHeight = float(region.Target.Texture.Height);
            // Each vertex is shifted by the offset from the bounds to the region and divided by
            // the region texture's size. With bounds at (10, 20), a region at (100, 20) and a
            // 256x256 texture, corner (10, 20) gets texture coordinates (0.390625, 0).
            const float dx = float(region.X) - b.X;
            const float dy = float(region.Y) - b.Y;
            // The float list's size before the push marks where this quad's x, y, u, v vertices
            // start.
            const uint32_t floats = target.Lists.Floats.Size();
            bool listed = true;
            for (int k = 0; k < 4 && listed; ++k) {
                listed = target.Lists.Floats.PushBack(xs[k]) && target.Lists.Floats.PushBack(ys[k]) &&
                         target.Lists.Floats.PushBack((xs[k] + dx) / regionWidth) &&
                         target.Lists.Floats.PushBack((ys[k] + dy) / regionHeight);
            }
            if (listed) {
                state.SetTexture(0, copy.TextureId);
                const uint8_t flip = images && images->FlipsTextureY ? 1 : 0;
                GeometryDrawRecord geometry = MakeGeometryDrawRecord(indices, 1.0f, 1.0f, flip);
                geometry.Second = floats;
                drawn = run.Submit(record, geometry, true);
                ClearPixelTextures(state);
            } else {
                // On a failed push, drawn stays false.
                Logging::LibraryLogger::LogAllocationFailure();
            }
        }
    }
    state.PopState();
    target.TransformChanged = 1;
    return drawn;
}

} // namespace mirzel
