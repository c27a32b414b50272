/*
 * Fill-rect executors and the colour clear. FillRects serves both typed command pointers and the
 * dispatcher's raw byte pointers, reading each record through RunRecord. From the first command it
 * picks the geometry for the whole run: hairline rects, anti-aliased rects of eight vertices and
 * thirty indices each, or instanced quads. Each command becomes a premultiplied colour entry and a
 * TexturedQuad, and DrawRun calls back into `draw` whenever a batch must be submitted.
 * ExecuteClear only changes the top state: it merges a clear request and resets the scissor.
 */
#include "execution/RectExecutors.h"

#include "backend/BackendCommandContext.h"
#include "execution/DrawRun.h"
#include "execution/RunRecords.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchBufferManager.h"

#include <cstring>
#include <new>

namespace mirzel {
using Logging::LibraryLogger;

namespace {

// `Pointer` is FillRectCommand or uint8_t; RunRecord reads record `i` as a FillRectCommand either
// way.
template <class Pointer>
void FillRects(ExecutorTarget& target, const Pointer* commands, uint32_t count, bool drawNow, bool forceSimple,
               const uint8_t* extraHeader)
{
    if (count == 0 || !commands || !commands[0])
        return;
    BackendCommandContext& context = target.Context;
    const DrawState* top = context.State().Top();
    if (!top)
        return;
    const float scaleX = top->ClipScale[0];
    const float scaleY = top->ClipScale[1];
    const FillRectCommand& first = RunRecord<FillRectCommand>(commands, 0);
    const bool hairline = first.Type == RecordedCommandType::FillHairlineRectCommand;
    // Hairlines and `forceSimple` never take anti-aliased edges; otherwise UsesAntialiasedEdges
    // weighs the paint kind, the top state's NotScaleTranslate, `drawNow` and whether PaintExtra
    // is zero.
    const bool antialiased =
        !hairline && !forceSimple &&
        UsesAntialiasedEdges(first.PaintKind, top->NotScaleTranslate, drawNow, first.PaintExtra == 0);

    const PixelStageHeader header(extraHeader, true, scaleX, scaleY);

    TraceExecutorBegin(TraceFillRects, target.SceneId, count);
    DrawRun run(target, false);
    // A failed Begin returns at once, closing the trace first so begin and end stay paired.
    if (!run.Begin(header.Bytes, header.Size, target.LinearColorTarget ? 1u : 0u)) {
        TraceExecutorEnd(TraceFillRects, target.SceneId, count);
        return;
    }
    bool failed = false;
    // DrawRun's callback for a batch of `items` rects from `firstItem`; the geometry kind chosen
    // above holds for every batch of the run.
    const auto draw = [&](uint32_t firstItem, uint32_t items) {
        DrawCallRecord record;
        bool reserved;
        if (hairline)
            reserved = target.Geometry.AllocateFilledRects(items, record, context.Resources());
        else if (antialiased)
            reserved = target.Geometry.AllocateKind(items, 8, 30, GK_AARects, "Unable to allocate vb/ib for rects!",
                                                    record, context.Resources());
        else
            reserved = target.Geometry.AllocateInstancedQuadGeometry(items, record, context.Resources());
        if (!reserved) {
            LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
            failed = true;
            return false;
        }
        return run.Submit(record, MakeGeometryDrawRecord(firstItem, scaleX, scaleY), drawNow);
    };
    // Hairline rects get their own pixel shader; every other rect a flat colour.
    const uint32_t pixelShader = hairline ? PS_HairlineRect : PS_FlatColor;
    FrameGeometry::List<TexturedQuad>& rects = target.Lists.Rects;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        const FillRectCommand& command = RunRecord<FillRectCommand>(commands, i);
        float value[4];
        PremultipliedEntry(command.Color, value);
        uint32_t indices = 0;
        if (!run.Entry(value, 0.0f, pixelShader, indices, draw))
            break;
        const RecordedRect& r = command.Rect;
        const uint32_t index = rects.Size();
        // EmplaceBackSlot hands back uninitialised storage at the list's end (null when the list
        // cannot grow); placement new builds the quad there, with texture origin 0,0 and span 1,1
        // and the entry's indices last.
        TexturedQuad* item = rects.EmplaceBackSlot();
        if (!item) {
            LibraryLogger::LogAllocationFailure();
            failed = true;
            break;
        }
        ::new (static_cast<void*>(item))
            TexturedQuad{r.X, r.Y, r.Z, r.Width, r.Height, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, indices};
        run.Added(index);
    }
    if (!failed)
        run.Finish(draw);
    TraceExecutorEnd(TraceFillRects, target.SceneId, count);
}

} // namespace

void ExecuteFillRect(ExecutorTarget& target, const FillRectCommand* const* commands, uint32_t count, bool drawNow,
                     bool forceSimple, const uint8_t* extraHeader)
{
    // Both overloads share one template; only the pointer type differs.
    FillRects(target, commands, count, drawNow, forceSimple, extraHeader);
}

void ExecuteFillRect(ExecutorTarget& target, const uint8_t* const* commands, uint32_t count, bool drawNow,
                     bool forceSimple, const uint8_t* extraHeader)
{
    FillRects(target, commands, count, drawNow, forceSimple, extraHeader);
}

void ExecuteClear(ExecutorTarget& target, const ClearCommand& command, uint32_t targetWidth, uint32_t targetHeight)
{
    StateHandler& state = target.Context.State();
    ClearRequest clear{};
    // Marks the colour part of the request as set.
    clear.ClearColor = 1;
    // The request takes red, green, blue, alpha.
    clear.Color[0] = command.Color.Red;
    clear.Color[1] = command.Color.Green;
    clear.Color[2] = command.Color.Blue;
    clear.Color[3] = command.Color.Alpha;
    // Merged into the top state's pending clear rather than issued here.
    state.MergeClearRequest(clear);
    // For an 800 by 600 target the scissor becomes {0, 0, 800, 600}.
    const float whole[4] = {0.0f, 0.0f, float(targetWidth), float(targetHeight)};
    state.SetScissor(whole, 0);
}

} // namespace mirzel
