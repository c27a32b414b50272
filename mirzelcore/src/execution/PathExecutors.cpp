/*
 * Draws tessellated paths from prepass buffers in one of three ways. The first is instanced
 * triangle meshes carrying up to three colour words per draw. The second is a stencil-guarded
 * stroke that paints each pixel once. The third is GPU tessellated fills that wind the stencil
 * above the clip's level. ExecuteFillPath and ExecuteStrokePath pick the way from the render
 * method, the geometry kind and the stroke width. Each way takes its colour entries from a
 * DrawRun, reserves instances whose words the frame writes, and flushes deferred draws before
 * drawing at once.
 */
#include "execution/PathExecutors.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/StencilOperations.h"
#include "execution/DrawRun.h"
#include "execution/RectExecutors.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchBufferManager.h"

#include <atomic>
#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// The stencil's top bit. The clip levels below it keep to the low seven bits.
constexpr uint8_t WindingMark = 0x80;

// Set the first time a path is skipped for too deep a clip, so the warning is logged only once per
// process.
std::atomic<bool> s_DeepClipSkipLogged{false};

// One stencil pass of the GPU fill: the comparison, the per-face operations, the read and write
// masks, and whether colour is written.
struct StencilPass {
    uint32_t Comparison;
    uint32_t FrontOperation;
    uint32_t BackOperation;
    uint8_t ReadMask;
    uint8_t WriteMask;
    bool Paints;
};

InstancedMesh MeshOf(const PathBuffers& buffers)
{
    // The index format follows the buffers' 16-bit value; any other value is taken as 32-bit.
    return InstancedMesh{buffers.VertexBufferId, buffers.IndexBufferId, buffers.IndexCount,
                         buffers.IndexFormat == PathBuffers::Indices16 ? uint32_t(IndexFormat16)
                                                                       : uint32_t(IndexFormat32)};
}

// The word of a hairline's second part: the same entry and block.
uint32_t HairlineEndWord(uint32_t word)
{
    // Clears the word's top eight bits, then ORs in PathModeHairlineEnd shifted left by 12.
    return (word & 0x00FFFFFFu) | (PathModeHairlineEnd << 12);
}

void BindPathBuffers(BackendCommandContext& context, const DrawCallRecord& record, const PageRange& range,
                     const InstancedMesh& mesh)
{
    StateHandler& state = context.State();
    // The mesh supplies the vertices, and the page range's buffer supplies the per-instance data.
    state.SetVertexBuffers(mesh.VertexBuffer, range.VertexBufferId);
    state.SetIndexBuffer(mesh.IndexBuffer, mesh.IndexFormat);
    state.SetConstantBuffers(record.VSConstantBuffer, record.PSConstantBuffer);
}

void DrawInstances(BackendCommandContext& context, uint32_t indexCount, uint32_t startIndex, const PageRange& range)
{
    if (indexCount == 0)
        return;
    PrepareDraw(context);
    // Draws range.ItemCount instances starting at range.FirstVertex, with base vertex 0.
    context.Commands().DrawIndexedInstanced(indexCount, startIndex, 0, range.ItemCount, range.FirstVertex);
}

// Reserves `count` instances for `words` and files the draw with the frame,
// which writes the words into the reserved slots.
bool ReserveInstances(ExecutorTarget& target, const DrawRun& run, const uint32_t* words, uint32_t count,
                      DrawCallRecord& record)
{
    record.Kind = GK_TessellatedPaths;
    if (!target.Geometry.AllocateInstances(record, count, target.Context.Resources()))
        return !LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
    run.SetConstantBuffers(record);
    GeometryDrawRecord draw = MakeGeometryDrawRecord(words[0], 1.0f, 1.0f);
    // Unused word slots hold UINT32_MAX, and Value carries how many words are filled, from 1 to 3.
    draw.Second = count > 1 ? words[1] : UINT32_MAX;
    draw.Third = count > 2 ? words[2] : UINT32_MAX;
    draw.Value = float(count);
    return target.Lists.AppendDraw(record, draw);
}

struct InstanceBatch {
    // Holds up to three words, the most that ReserveInstances files in one draw.
    uint32_t Words[3] = {};
    uint32_t Count = 0;
};

bool DrawInstanceBatch(ExecutorTarget& target, const DrawRun& run, const PathBuffers& buffers, InstanceBatch& batch,
                       bool hairline, bool now)
{
    const uint32_t count = batch.Count;
    // Count is cleared first, so a failed draw drops the batch rather than drawing it again.
    batch.Count = 0;
    if (count == 0)
        return true;
    const InstancedMesh mesh = MeshOf(buffers);
    DrawCallRecord record;
    if (!ReserveInstances(target, run, batch.Words, count, record))
        return false;
    if (!now) {
        // When not drawing now, the draw is queued as pending with the batch's instance count.
        AppendPendingDraw(target, record, mesh, count);
        return true;
    }
    BackendCommandContext& context = target.Context;
    // Draws deferred earlier are painted first.
    FlushPendingDraw(context, target.Pending);
    // A hairline whose split lies inside the indices is drawn in two parts; otherwise all indices
    // go in one draw.
    const uint32_t split =
        hairline && buffers.SplitIndexCount < buffers.IndexCount ? buffers.SplitIndexCount : buffers.IndexCount;
    for (const PageRange& range : record.Ranges) {
        BindPathBuffers(context, record, range, mesh);
        DrawInstances(context, split, 0, range);
    }
    if (!hairline || split >= buffers.IndexCount)
        return true;
    // The second part takes its word from the batch's last colour. Example: 90 indices split at 60
    // draw 60 indices from 0, then 30 from index 60 with the end word.
    const uint32_t endWord = HairlineEndWord(batch.Words[count - 1]);
    DrawCallRecord end;
    if (!ReserveInstances(target, run, &endWord, 1, end))
        return false;
    for (const PageRange& range : end.Ranges) {
        BindPathBuffers(context, end, range, mesh);
        DrawInstances(context, buffers.IndexCount - split, split, range);
    }
    return true;
}

void PopPathState(StateHandler& state)
{
    // Guards against popping an empty stack: it logs and leaves the state as it is.
    if (state.Depth() == 0) {
        LibraryLogger::LogAssert("The collection should never be empty when we try to remove top state!");
        return;
    }
    state.PopState();
}

} // namespace

void DrawTessellatedPathInstances(ExecutorTarget& target, const RecordedColor* colors, uint32_t count,
                                  const PathBuffers& buffers, float width, bool drawNow, bool drawNowToo,
                                  const uint8_t* block)
{
    if (count == 0 || !colors)
        return;
    StateHandler& state = target.Context.State();
    TraceExecutorBegin(TraceTessellatedPaths, target.SceneId, count);
    if (!state.PushState()) {
        TraceExecutorEnd(TraceTessellatedPaths, target.SceneId, count);
        return;
    }
    // Widths up to 1 are hairlines, and hairlines are always drawn at once.
    const bool hairline = width <= 1.0f;
    const bool now = hairline || drawNow || drawNowToo;
    uint8_t header[64] = {};
    uint32_t headerBytes = 0;
    if (block) {
        // A given block supplies the first 48 header bytes and the hairline row follows it, so the
        // header is at most 64 bytes.
        std::memcpy(header, block, 48);
        headerBytes = 48;
    }
    if (hairline) {
        const float row[4] = {width, 1.0f, 0.0f, 0.0f};
        std::memcpy(header + headerBytes, row, sizeof(row));
        headerBytes += sizeof(row);
    }
    const uint32_t mode = hairline ? PathModeHairline : PathModeFill;
    DrawRun run(target, false);
    if (run.Begin(header, headerBytes, target.LinearColorTarget)) {
        InstanceBatch batch;
        bool failed = false;
        const auto draw = [&](uint32_t, uint32_t) {
            failed = !DrawInstanceBatch(target, run, buffers, batch, hairline, now) || failed;
            return !failed;
        };
        for (uint32_t i = 0; i < count && !failed; ++i) {
            float value[4];
            PremultipliedEntry(colors[i], value);
            uint32_t word = 0;
            // A full page draws the batch so far and continues on a copy of
            // the data area.
            if (!run.Entry(value, 0.0f, mode >> 12, word, draw))
                break;
            batch.Words[batch.Count++] = word;
            run.Added(0);
            // Three words fill a batch, so the batch is drawn and the next colour starts a new
            // one.
            if (batch.Count == 3)
                run.Finish(draw);
        }
        if (!failed)
            run.Finish(draw);
    }
    // Popped whether or not Begin succeeded, and the trace end pairs with the begin on every exit.
    PopPathState(state);
    TraceExecutorEnd(TraceTessellatedPaths, target.SceneId, count);
}

void DrawStrokeWithStencil(ExecutorTarget& target, const RecordedColor& color, const PathBuffers& buffers,
                           uint32_t targetFormat)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    TraceExecutorBegin(TraceStencilStroke, target.SceneId, 1);
    if (!state.PushState()) {
        TraceExecutorEnd(TraceStencilStroke, target.SceneId, 1);
        return;
    }
    const float header[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    DrawRun run(target, false);
    float value[4];
    PremultipliedEntry(color, value);
    uint32_t word = 0;
    DrawCallRecord record;
    const DrawState* top = state.Top();
    // If any step fails (no top state, Begin, Entry or the reservation), drawing is skipped, but
    // the state is still popped. The entry callback simply succeeds because there is no batch to
    // draw on a full page.
    if (top && run.Begin(header, sizeof(header), target.LinearColorTarget) &&
        run.Entry(value, 0.0f, PathModeFill >> 12, word, [](uint32_t, uint32_t) { return true; }) &&
        ReserveInstances(target, run, &word, 1, record)) {
        FlushPendingDraw(context, target.Pending);
        const InstancedMesh mesh = MeshOf(buffers);
        // With a split inside the indices, the fringe is the last SplitIndexCount indices. For
        // example, 100 indices split at 30 give a body of 0..69 and a fringe of 70..99; with no
        // split, the fringe is empty.
        const uint32_t fringe = buffers.SplitIndexCount < buffers.IndexCount ? buffers.SplitIndexCount : 0;
        const uint32_t body = buffers.IndexCount - fringe;
        PipelineStateDesc pipeline = top->Pipeline;
        pipeline.StencilEnable = 1;
        pipeline.RenderTargetFormat = targetFormat;
        pipeline.FrontStencil[0] = 0;
        // Compared for equality against the top state's reference, a body pixel passes only while
        // unmarked, so overlapping body triangles paint it once.
        pipeline.FrontStencil[3] = StencilEqual;
        pipeline.BackStencil[3] = StencilEqual;
        const uint8_t reference = top->StencilReference;
        const uint32_t colorMask = pipeline.ColorWriteMask;
        const auto pass = [&](uint32_t operation, uint32_t indexCount, uint32_t start) {
            pipeline.FrontStencil[2] = operation;
            pipeline.BackStencil[2] = operation;
            // The body is painted by its marking pass; the pass that clears
            // the marks would paint it a second time.
            pipeline.ColorWriteMask = operation == StencilDecrementWrap ? 0 : colorMask;
            state.SetPipelineDesc(pipeline);
            for (const PageRange& range : record.Ranges) {
                BindPathBuffers(context, record, range, mesh);
                DrawInstances(context, indexCount, start, range);
            }
        };
        // The body paints and marks each pixel once; the fringe only paints
        // outside the marks; the body's marks are then cleared unpainted.
        pass(StencilIncrementWrap, body, 0);
        if (fringe > 0)
            pass(StencilKeep, fringe, body);
        // The marked pixels now hold reference + 1, so the clearing pass matches them and wraps
        // them back down.
        state.SetStencilReference(uint8_t(reference + 1));
        pass(StencilDecrementWrap, body, 0);
    }
    PopPathState(state);
    TraceExecutorEnd(TraceStencilStroke, target.SceneId, 1);
}

void DrawGpuTessellatedPaths(ExecutorTarget& target, const RecordedColor& color, const PathBuffers& buffers,
                             uint32_t targetFormat, uint32_t fillRule)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    // The state below the push gives the clip's stencil level.
    const DrawState* below = state.Top();
    if (!below)
        return;
    // The winding shares the stencil with the clip: the clip's levels keep
    // the low seven bits, the top bit marks the pixels being wound.
    const uint8_t reference = below->StencilReference;
    // A level of 128 or more already uses the top bit, which leaves no bit to wind in, so the path
    // is skipped.
    if (reference >= WindingMark) {
        if (!s_DeepClipSkipLogged.exchange(true, std::memory_order_relaxed))
            LibraryLogger::LogWarning(
                "GPU tessellated paths inside more than 127 clip levels are skipped: no stencil bit is left");
        return;
    }
    if (!state.PushState())
        return;
    const float header[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    DrawRun run(target, false);
    float value[4];
    PremultipliedEntry(color, value);
    uint32_t word = 0;
    DrawCallRecord record;
    const DrawState* top = state.Top();
    if (top && run.Begin(header, sizeof(header), target.LinearColorTarget) &&
        run.Entry(value, 0.0f, PathModeFill >> 12, word, [](uint32_t, uint32_t) { return true; }) &&
        ReserveInstances(target, run, &word, 1, record)) {
        FlushPendingDraw(context, target.Pending);
        const InstancedMesh mesh = MeshOf(buffers);
        // The fan is the first SplitIndexCount indices when the split lies inside the indices. The
        // rest is the fringe, which is empty otherwise.
        const uint32_t fan =
            buffers.SplitIndexCount < buffers.IndexCount ? buffers.SplitIndexCount : buffers.IndexCount;
        PipelineStateDesc base = top->Pipeline;
        base.StencilEnable = 1;
        // Culling is off, so back-facing fan triangles reach the stencil and get their own face's
        // operation.
        base.CullEnable = 0;
        base.RenderTargetFormat = targetFormat;
        const uint32_t colorMask = base.ColorWriteMask;
        // Each pass starts from the base pipeline. Only the comparison, the operations, the masks
        // and the colour switch change, and both faces keep StencilKeep for their other two
        // operations.
        const auto draw = [&](const StencilPass& pass, uint8_t passReference, uint32_t indexCount, uint32_t start) {
            PipelineStateDesc pipeline = base;
            for (uint32_t* face : {pipeline.FrontStencil, pipeline.BackStencil}) {
                face[0] = face[1] = StencilKeep;
                face[3] = pass.Comparison;
            }
            pipeline.FrontStencil[2] = pass.FrontOperation;
            pipeline.BackStencil[2] = pass.BackOperation;
            pipeline.StencilReadMask = pass.ReadMask;
            pipeline.StencilWriteMask = pass.WriteMask;
            pipeline.ColorWriteMask = pass.Paints ? colorMask : 0;
            state.SetPipelineDesc(pipeline);
            state.SetStencilReference(passReference);
            for (const PageRange& range : record.Ranges) {
                BindPathBuffers(context, record, range, mesh);
                DrawInstances(context, indexCount, start, range);
            }
        };
        // Example: a clip level of 3 gives 0x83.
        const uint8_t marked = uint8_t(reference | WindingMark);
        // Every pixel the fans reach inside the clip is marked; the fans
        // wind the low bits, both faces wrapping; marked pixels whose winding
        // came back to the clip's level are unmarked: outside the fill.
        draw({StencilEqual, StencilReplace, StencilReplace, 0x7F, 0xFF, false}, marked, fan, 0);
        // Even-odd flips the lowest bit instead: an even count lands back on
        // the clip's level as well.
        if (fillRule == 0)
            draw({StencilEqual, StencilInvert, StencilInvert, WindingMark, 0x01, false}, marked, fan, 0);
        else
            draw({StencilEqual, StencilIncrementWrap, StencilDecrementWrap, WindingMark, 0x7F, false}, marked, fan, 0);
        // Pixels sitting exactly at the marked value lose the top bit. At level 3, a winding of
        // one leaves 0x84, which stays marked and is later covered; a winding of +1 then −1
        // returns to 0x83 and is cleared to 0x03.
        draw({StencilEqual, StencilInvert, StencilInvert, 0xFF, WindingMark, false}, marked, fan, 0);
        // The fringe paints outside the fill only, so a translucent edge is
        // not blended over the cover.
        draw({StencilEqual, StencilKeep, StencilKeep, 0xFF, 0, true}, reference, buffers.IndexCount - fan, fan);
        // The cover paints each marked pixel once, putting the level back.
        draw({StencilNotEqual, StencilReplace, StencilReplace, WindingMark, 0xFF, true}, reference, fan, 0);
    }
    // The cover pass has already put every marked pixel back to the clip's level before the state
    // is popped.
    PopPathState(state);
}

void ExecuteFillPath(ExecutorTarget& target, const FillPathCommand* const* commands, uint32_t count,
                     uint8_t renderMethod, const PathLayer& layer)
{
    // Nothing is drawn without a first command, and the first command's path picks the span and
    // buffers for the whole run.
    if (count == 0 || !commands || !commands[0])
        return;
    if (renderMethod == PathRenderMethodAtlas)
        return FillPathsFromAtlas(target, commands, count, layer);
    const PrepassSpan* span = layer.Spans ? layer.Spans->Find(layer.PathSource, commands[0]->PathIndex) : nullptr;
    if (!span)
        return;
    const PathBuffers& buffers = span->Buffers;
    // Kind 3 is drawn by GPU tessellation from the first command alone, and kinds other than 0 and
    // 3 are not drawn at all.
    if (buffers.GeometryKind == 3) {
        if (count > 1)
            LibraryLogger::LogAssert("GPU tessellated paths are not batchable!");
        return DrawGpuTessellatedPaths(target, commands[0]->Color, buffers, layer.TargetFormat, commands[0]->FillRule);
    }
    if (buffers.GeometryKind != 0)
        return;
    ThreadScratchScope scope;
    // The colours are gathered contiguously in the thread's scratch arena so that they can be
    // passed as one array.
    auto* colors = static_cast<RecordedColor*>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(RecordedColor), alignof(RecordedColor)));
    if (!colors) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        colors[i] = commands[i]->Color;
    // A width of 2 makes this a filled run rather than a hairline, and with both flags false its
    // batches are deferred.
    DrawTessellatedPathInstances(target, colors, count, buffers, 2.0f, false, false, nullptr);
}

void ExecuteStrokePath(ExecutorTarget& target, const StrokePathCommand& command, float width, const PathLayer& layer)
{
    const PrepassSpan* span = layer.Spans ? layer.Spans->Find(layer.PathSource, command.PathIndex) : nullptr;
    if (!span)
        return;
    // Hairline widths and any non-zero geometry kind take the instanced path and draw at once;
    // wider strokes of kind 0 use the stencil stroke.
    if (width <= 1.0f || span->Buffers.GeometryKind != 0)
        DrawTessellatedPathInstances(target, &command.Color, 1, span->Buffers, width, true, false, nullptr);
    else
        DrawStrokeWithStencil(target, command.Color, span->Buffers, layer.TargetFormat);
}

} // namespace mirzel
