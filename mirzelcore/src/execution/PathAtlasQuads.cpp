/*
 * Fills paths from a path atlas. Each path found there becomes one textured quad in the frame's
 * rect list, and its colour becomes an entry of a DrawRun. Quads are gathered while the atlas page
 * texture and the rotation stay the same. A change of either, a full data page in the run, or the
 * end of the commands draws the gathered quads through DrawQuadRun, which binds the page to
 * texture slot 0 and submits rect geometry. The whole call runs inside a pushed state that is
 * popped before returning.
 */
#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/DrawRun.h"
#include "execution/PathExecutors.h"
#include "execution/RectExecutors.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "math/BackendId.h"
#include "math/Rect.h"
#include "path/SharedPathData.h"
#include "resources/ScratchBufferManager.h"

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// The quads collected for one page texture and orientation.
struct AtlasQuadRun {
    uint32_t Texture = InvalidBackendId;
    uint8_t Rotated = 0;
    // Index in target.Lists.Rects of the run's first quad.
    uint32_t FirstItem = 0;
    uint32_t Items = 0;
};

bool DrawQuadRun(ExecutorTarget& target, DrawRun& run, AtlasQuadRun& quads)
{
    const uint32_t items = quads.Items;
    // Items is cleared before drawing, so a failed draw never leaves the same quads to be drawn
    // again.
    quads.Items = 0;
    if (items == 0)
        return true;
    // Draws deferred earlier sample what slot 0 held.
    FlushPendingDraw(target.Context, target.Pending);
    StateHandler& state = target.Context.State();
    state.SetTexture(0, quads.Texture);
    DrawCallRecord record;
    if (!target.Geometry.AllocateRectGeometry(items, record, target.Context.Resources()))
        return false;
    const DrawState* top = state.Top();
    GeometryDrawRecord draw =
        MakeGeometryDrawRecord(quads.FirstItem, top ? top->ClipScale[0] : 1.0f, top ? top->ClipScale[1] : 1.0f);
    // A rotated shape lies transposed in its page.
    draw.Transpose = quads.Rotated;
    return run.Submit(record, draw, true);
}

} // namespace

void FillPathsFromAtlas(ExecutorTarget& target, const FillPathCommand* const* commands, uint32_t count,
                        const PathLayer& layer)
{
    if (!layer.Atlas || count == 0)
        return;
    StateHandler& state = target.Context.State();
    if (!state.PushState())
        return;
    DrawRun run(target, true);
    AtlasQuadRun quads;
    // If Begin fails, the call is marked failed: the loop never runs and no draw is made, but the
    // state is still popped.
    bool failed = !run.Begin(nullptr, 0, target.LinearColorTarget);
    const auto flush = [&](uint32_t, uint32_t) {
        // A failure sticks: once a flush fails, later flushes keep failed true, and the loop
        // stops.
        failed = !DrawQuadRun(target, run, quads) || failed;
        return !failed;
    };
    for (uint32_t i = 0; i < count && !failed; ++i) {
        const FillPathCommand& command = *commands[i];
        PathAtlasQuadSource source;
        if (!layer.Atlas->LookUp(int32_t(command.FillRule), layer.BufferId, layer.PathSource, command.PathIndex,
                                 command.TessellationScale.X, command.TessellationScale.Y, source))
            continue;
        const uint32_t texture = source.PageTarget.ResolveId;
        // A new page texture or orientation draws what was gathered before this quad is added.
        if (quads.Items > 0 && (texture != quads.Texture || source.Item.Rotated != quads.Rotated))
            run.Finish(flush);
        float value[4];
        PremultipliedEntry(command.Color, value);
        uint32_t word = 0;
        // Entry hands back the colour's word for the quad. If Entry fails, the loop stops, and the
        // quads so far are still drawn as long as failed is false.
        if (!run.Entry(value, 0.0f, PathModeAtlas >> 12, word, flush))
            break;
        const PathAtlasItem& item = source.Item;
        // One texel around the shape: its anti-aliased edge.
        const float sx = item.ScaleX != 0.0f ? item.ScaleX : 1.0f;
        const float sy = item.ScaleY != 0.0f ? item.ScaleY : 1.0f;
        const Rect bounds = source.Path->GetBounds();
        const float width = float(source.PageTarget.Texture.Width);
        const float height = float(source.PageTarget.Texture.Height);
        // Example: bounds 100 wide at scale 2 give a quad 101 wide, and an item 200 texels wide in
        // a 1024-wide page gives a UV width of 202 / 1024.
        const TexturedQuad quad{bounds.X - 1.0f / sx,
                                bounds.Y - 1.0f / sy,
                                0.0f,
                                bounds.Width + 2.0f / sx,
                                bounds.Height + 2.0f / sy,
                                (item.X - 1.0f) / width,
                                (item.Y - 1.0f) / height,
                                (item.Width + 2.0f) / width,
                                (item.Height + 2.0f) / height,
                                1.0f,
                                word};
        if (quads.Items == 0) {
            quads.Texture = texture;
            quads.Rotated = item.Rotated;
            quads.FirstItem = target.Lists.Rects.Size();
        }
        if (!target.Lists.Rects.PushBack(quad)) {
            LibraryLogger::LogAllocationFailure();
            // Breaking here still draws the quads already pushed, because failed stays false.
            break;
        }
        ++quads.Items;
        run.Added(0);
    }
    if (!failed)
        run.Finish(flush);
    state.PopState();
}

} // namespace mirzel
