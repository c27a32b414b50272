/*
 * Turns a run of fill-quad commands into flat-colour quads. Each command's premultiplied colour
 * becomes a pixel-stage entry through DrawRun, its four corners a QuadItem in the frame's quad
 * list, and its QuadOption an edge-flag word pushed beside it. When DrawRun needs a draw, the
 * `draw` callback reserves geometry for the batch (anti-aliased quads read their flags from where
 * the batch's flags begin; plain quads take four vertices and six indices each) and submits it. An
 * allocation failure stops the loop and skips the final Finish.
 */
#include "execution/QuadExecutor.h"

#include "backend/BackendCommandContext.h"
#include "backend/PaintKinds.h"
#include "execution/DrawRun.h"
#include "execution/RectExecutors.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchBufferManager.h"

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr const char* QuadsFailure = "Unable to allocate vb/ib for quads!";

} // namespace

void ExecuteFillQuad(ExecutorTarget& target, const FillQuadCommand* const* commands, uint32_t count, bool drawNow,
                     const uint8_t* extraHeader)
{
    // An empty run or a null first command draws nothing and opens no trace.
    if (count == 0 || !commands || !commands[0])
        return;
    BackendCommandContext& context = target.Context;
    const DrawState* top = context.State().Top();
    // Without a state on the stack there is no clip scale to read.
    if (!top)
        return;
    const float scaleX = top->ClipScale[0];
    const float scaleY = top->ClipScale[1];
    const FillQuadCommand& first = *commands[0];
    const bool edgePaint = PaintKindSoftensEdges(first.PaintKind);
    // Decided once from the first command for the whole run: anti-aliased only when the paint kind
    // softens edges and PaintExtra is zero.
    const bool antialiased = first.PaintExtra == 0 && edgePaint;

    const PixelStageHeader header(extraHeader, true, scaleX, scaleY);

    TraceExecutorBegin(TraceFillQuads, target.SceneId, count);
    DrawRun run(target, false);
    // A failed Begin sets `failed`, so the loop never runs, but the trace is still closed below.
    bool failed = !run.Begin(header.Bytes, header.Size, target.LinearColorTarget ? 1u : 0u);
    // The edge flags of the current draw start here, in step with its quads.
    uint32_t firstFlag = target.Lists.EdgeFlags.Size();
    // DrawRun's callback for a batch of `items` quads starting at list index `firstItem`;
    // returning false tells the run no draw was made.
    const auto draw = [&](uint32_t firstItem, uint32_t items) {
        DrawCallRecord record;
        const bool reserved =
            antialiased
                ? target.Geometry.AllocateQuadGeometry(target.Lists.EdgeFlags.Data() + firstFlag, items, record,
                                                       context.Resources())
                : target.Geometry.AllocateKind(items, 4, 6, GK_PlainQuads, QuadsFailure, record, context.Resources());
        if (!reserved) {
            LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
            failed = true;
            return false;
        }
        GeometryDrawRecord geometry = MakeGeometryDrawRecord(firstItem, scaleX, scaleY);
        geometry.Second = firstFlag;
        // Advancing by the batch size (0, then 5 after a five-quad draw) keeps the next draw's
        // flags aligned with its first quad.
        firstFlag += items;
        return run.Submit(record, geometry, drawNow);
    };
    for (uint32_t i = 0; i < count && !failed; ++i) {
        const FillQuadCommand& command = *commands[i];
        float value[4];
        PremultipliedEntry(command.Color, value);
        uint32_t indices = 0;
        // Entry yields the packed constant indices for this colour and may itself call `draw` when
        // a page fills; false ends the run.
        if (!run.Entry(value, 0.0f, PS_FlatColor, indices, draw))
            break;
        QuadItem item{};
        for (int k = 0; k < 4; ++k) {
            item.Corners[k][0] = command.Points[k].X;
            item.Corners[k][1] = command.Points[k].Y;
            item.Corners[k][2] = command.Points[k].Z;
        }
        // The texture rectangle spans 0 to 1 in both directions.
        item.TexRect[2] = 1.0f;
        item.TexRect[3] = 1.0f;
        item.CBIndices = indices;
        const uint32_t index = target.Lists.Quads.Size();
        if (!target.Lists.Quads.PushBack(item) || !target.Lists.EdgeFlags.PushBack(uint32_t(command.QuadOption))) {
            LibraryLogger::LogAllocationFailure();
            failed = true;
            break;
        }
        // Registers the quad's list index so the pending batch covers it.
        run.Added(index);
    }
    // Draws whatever batch is still pending.
    if (!failed)
        run.Finish(draw);
    TraceExecutorEnd(TraceFillQuads, target.SceneId, count);
}

} // namespace mirzel
