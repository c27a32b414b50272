/*
 * Executes a run of YUV(A) image commands. It looks up the three planes, plus the alpha plane when
 * ImageA is not -1, and reports any that are missing. It then binds the planes as textures with
 * one sampler, opens a DrawRun and appends one TexturedQuad per command, before allocating plain
 * rectangle geometry and submitting.
 */
#include "execution/YuvImageExecutor.h"

#include "backend/DrawSubmission.h"
#include "execution/DrawReports.h"
#include "execution/ImageRun.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

namespace mirzel {
namespace {

using Logging::LibraryLogger;

void CheckPlaneFormat(const TextureRecord& plane)
{
    // Only reported: a plane in another format is still drawn.
    if (plane.Desc.Format != PixelFormat::R8)
        LibraryLogger::LogAssert("YUV Planes should be in A8 format!");
}

} // namespace

void ExecuteDrawYUVAImage(ExecutorTarget& target, const DrawYUVAImageCommand* const* commands, uint32_t count)
{
    const ExecutorTraceScope trace(TraceYuvaImages, target.SceneId, 0);
    // An empty run or a null first command draws nothing; the trace scope is open either way.
    if (count == 0 || !commands || !commands[0])
        return;
    if (count != 1)
        LibraryLogger::LogAssert("YUV2RGB isn't currently batchable!");
    const DrawYUVAImageCommand& first = *commands[0];
    TextureRecord planes[4];
    const bool foundY = FindExecutorImage(target, first.ImageY, planes[0]);
    const bool foundU = FindExecutorImage(target, first.ImageU, planes[1]);
    const bool foundV = FindExecutorImage(target, first.ImageV, planes[2]);
    if (!foundY || !foundU || !foundV) {
        ReportMissingYuvTextures(uint32_t(first.ImageY), foundY, uint32_t(first.ImageU), foundU, uint32_t(first.ImageV),
                                 foundV);
        return;
    }
    for (int i = 0; i < 3; ++i)
        CheckPlaneFormat(planes[i]);
    uint32_t planeCount = 3;
    uint32_t pixelShader = PS_YUV;
    // An ImageA of -1 means no alpha plane; an alpha plane that is given but not found stops the
    // draw.
    if (first.ImageA != -1) {
        if (!FindExecutorImage(target, first.ImageA, planes[3])) {
            LibraryLogger::Log(Logging::Error, "Missing alpha texture for YUVA rendering!");
            return;
        }
        CheckPlaneFormat(planes[3]);
        planeCount = 4;
        pixelShader = PS_YUVA;
    }
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const DrawState* top = state.Top();
    // Without a top state nothing is drawn, and the pending draw is not flushed.
    if (!top)
        return;
    const float scaleX = top->ClipScale[0];
    const float scaleY = top->ClipScale[1];
    // Deferred items are drawn with the bindings they were made for.
    FlushPendingDraw(context, target.Pending);
    for (uint32_t i = 0; i < planeCount; ++i)
        state.SetTexture(i, planes[i].TextureId);
    // The sampler follows the first command's Sampling and the Y plane's flags, and goes into
    // sampler slots 0 to 2.
    const uint32_t sampler = ImageSampler(target, first.Sampling == 0, planes[0]);
    for (uint32_t i = 0; i < 3; ++i)
        state.SetSampler(i, sampler);

    DrawRun run(target, false);
    // Begin gets no header; the linear-mode word comes from the Y plane.
    if (!run.Begin(nullptr, 0, ImageBlockValue(target, planes[0])))
        return;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t indices = 0;
    if (!run.Entry(white, 0.0f, pixelShader, indices, [](uint32_t, uint32_t) { return false; }))
        return;
    const uint32_t firstItem = target.Lists.Rects.Size();
    // Source rectangles are in Y-plane pixels and divided by its size, e.g. source x 320 on a
    // plane 640 wide gives u 0.5.
    const float width = float(planes[0].Desc.Width);
    const float height = float(planes[0].Desc.Height);
    for (uint32_t i = 0; i < count; ++i) {
        const RecordedRect& d = commands[i]->Destination;
        const RecordedRect& s = commands[i]->Source;
        // A non-positive destination is only logged; its quad is still added.
        if (d.Width <= 0.0f || d.Height <= 0.0f)
            LibraryLogger::Log(Logging::Error, "Destination rectangle when drawing YUV2RGB rect is negative!");
        const TexturedQuad item{
            d.X,  d.Y,    d.Z, d.Width, d.Height, s.X / width, s.Y / height, s.Width / width, s.Height / height,
            1.0f, indices};
        // On a failed push the lists are cut back to firstItem, so they hold none of this draw's
        // quads.
        if (!target.Lists.Rects.PushBack(item)) {
            LibraryLogger::LogAllocationFailure();
            target.Lists.Rects.Resize(firstItem);
            return;
        }
    }
    DrawCallRecord record;
    // Geometry for count quads; on failure the quads are removed the same way.
    if (!target.Geometry.AllocateRectGeometry(count, record, context.Resources())) {
        LibraryLogger::LogAssert("Couldn't prepare geometry for YUV Planes!");
        target.Lists.Rects.Resize(firstItem);
        return;
    }
    // The record starts at firstItem, with the clip scale read before the flush.
    run.Submit(record, MakeGeometryDrawRecord(firstItem, scaleX, scaleY), true);
}

} // namespace mirzel
