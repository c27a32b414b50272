/*
 * Draws a texture through the engine's custom effect. DrawWithCustomPipeline flushes deferred
 * drawing, opens a DrawRun image entry, pushes one textured quad into the rect list and reserves
 * one rectangle of geometry for it, either anti-aliased or plain. ExecuteRanges then binds that
 * geometry's buffers range by range. For each range it appends a record built by MakeRecord to the
 * command stream and, when a handler is set, calls the handler with the range's pipeline id and
 * render target. The quad's draw record goes into the lists only after all ranges have run. Each
 * record takes its viewport, transform and target size from the state handler's top DrawState.
 */
#include "execution/SublayerCustomEffect.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineSource.h"
#include "backend/StateHandler.h"
#include "execution/DrawRun.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/TextureBinding.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "recording/Shader.h"
#include "resources/ScratchBufferManager.h"
#include "resources/ScratchTextureManager.h"
#include "stream/RenderingCommandPayloads.h"
#include "stream/ShaderFormats.h"

#include <mirzel/CustomEffectHandler.h>

#include <cmath>
#include <cstring>

// A custom effect is the engine's own drawing: the library places its
// geometry and state and hands the engine a record per index range.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr auto TraceCustomEffect = ExecutorTraceEvent(17);

// The description as the record carries it: the texts stay the shader's.
struct EffectParameters {
    uint32_t Value;
    uint32_t Padding;
    const char* Name;
    float Parameters[16];
    const char* Second;
    const char* Third;
};
// This is checked at compile time so that the single memcpy in FillEffectParameters never writes
// past the record's Parameters bytes.
static_assert(sizeof(EffectParameters) <= sizeof(CustomEffectRecord::Parameters));

// Builds the struct zero-initialised, so padding and anything unset stay 0, then copies it byte
// for byte into the record. When the second or third text is empty, its pointer is null rather
// than the text's data.
void FillEffectParameters(const CustomEffectShader& shader, uint8_t out[112])
{
    EffectParameters parameters{};
    parameters.Value = shader.Value();
    parameters.Name = shader.Name().Data();
    parameters.Second = shader.Second().Empty() ? nullptr : shader.Second().Data();
    parameters.Third = shader.Third().Empty() ? nullptr : shader.Third().Data();
    for (int i = 0; i < 16; ++i) {
        float value;
        // The memcpy reads the stored parameter's bits as a float, whatever its declared element
        // type is.
        std::memcpy(&value, &shader.Parameters()[i], sizeof(value));
        // An unset parameter is recorded as infinity; the engine reads 0.
        parameters.Parameters[i] = value == INFINITY ? 0.0f : value;
    }
    std::memcpy(out, &parameters, sizeof(parameters));
}

// Packs one index range and the draw into a record: the range's count and first index, the source
// texture id, the descriptor's bytes split over ArgumentBlocks and ArgumentValue, both rectangles,
// and the top state's viewport, target size and transform.
CustomEffectRecord MakeRecord(const CustomEffectDraw& draw, const DrawState& top, const PageRange& range,
                              uint64_t userData)
{
    CustomEffectRecord record;
    record.GeometryWords[0] = range.IndexCount;
    record.GeometryWords[1] = range.FirstIndex;
    record.TextureId = draw.Source->TextureId;
    static_assert(sizeof(record.ArgumentBlocks) + sizeof(record.ArgumentValue) == sizeof(TextureDesc));
    std::memcpy(record.ArgumentBlocks, &draw.Source->Desc, sizeof(record.ArgumentBlocks));
    std::memcpy(&record.ArgumentValue, reinterpret_cast<const uint8_t*>(&draw.Source->Desc) + 48, 4);
    // Width comes first here. A source rect with x 0.25, y 0.5, width 0.5 and height 0.25 is laid
    // out as 0.5, 0.25, 0.25, 0.5: the width goes in SecondRectValue and the other three in
    // SecondRect.
    const float source[4] = {draw.SourceRect.Width, draw.SourceRect.Height, draw.SourceRect.X, draw.SourceRect.Y};
    std::memcpy(&record.SecondRectValue, source, sizeof(float));
    std::memcpy(record.SecondRect, source + 1, sizeof(record.SecondRect));
    const Rect& d = draw.Destination;
    const float destination[4] = {d.X, d.Y, d.Width, d.Height};
    std::memcpy(record.ThirdRect, destination, sizeof(destination));
    std::memcpy(record.StateBlock, top.Viewport, sizeof(record.StateBlock));
    record.StateWords[0] = top.RenderTarget.Texture.Width;
    record.StateWords[1] = top.RenderTarget.Texture.Height;
    std::memcpy(record.Matrix, top.Transform, sizeof(record.Matrix));
    // Only the low 32 bits of the host's user data fit in the record.
    record.FrameValue = uint32_t(userData);
    FillEffectParameters(*draw.Effect, record.Parameters);
    return record;
}

// One record per range; the engine's handler, when there is one, draws it
// with the pipeline the range was bound with.
void ExecuteRanges(ExecutorTarget& target, const CustomEffectDraw& draw, const DrawCallRecord& geometry)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    // All ranges share the constant buffers, so they are set once; the vertex and index buffers
    // change with each page range.
    state.SetConstantBuffers(geometry.VSConstantBuffer, geometry.PSConstantBuffer);
    for (const PageRange& range : geometry.Ranges) {
        state.SetVertexBuffers(range.VertexBufferId, InvalidBackendId);
        state.SetIndexBuffer(range.IndexBufferId, geometry.IndexFormat);
        PrepareDraw(context);
        const DrawState* top = state.Top();
        // Without a state, this range and all later ranges are dropped.
        if (!top)
            return;
        const CustomEffectRecord record = MakeRecord(draw, *top, range, draw.Handler.UserData);
        // The record is appended even when no handler is set.
        context.Commands().ExecuteCustomEffect(record);
        if (!draw.Handler.Handler)
            continue;
        uint32_t pipelineId = InvalidBackendId;
        // A missing library or pipeline ends the loop, so later ranges get neither a record nor a
        // handler call.
        if (!context.Library() || !context.Library()->FindPipelineStateId(top->Pipeline, pipelineId)) {
            LibraryLogger::LogAssert("PSO not found!");
            return;
        }
        CustomEffectDrawInfo info{};
        info.PipelineStateId = pipelineId;
        info.IndexCount = range.IndexCount;
        info.FirstIndex = range.FirstIndex;
        info.RenderTargetId = top->RenderTarget.ColorId;
        info.RenderTarget = top->RenderTarget.Texture;
        draw.Handler.Handler->ExecuteCustomEffect(&record, info, top);
    }
}

} // namespace

void DrawWithCustomPipeline(ExecutorTarget& target, const CustomEffectDraw& draw)
{
    // Without a texture or an effect, nothing is drawn or recorded.
    if (!draw.Source || !draw.Effect)
        return;
    const ExecutorTraceScope trace(TraceCustomEffect, target.SceneId, 0);
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const DrawState* top = state.Top();
    if (!top)
        return;
    // What was deferred belongs before the engine's drawing.
    FlushPendingDraw(context, target.Pending);
    const float noClamp[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    const float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The image block value is only looked up for a linear colour target; otherwise 0 is passed.
    const uint32_t linear = target.LinearColorTarget ? ImageBlockValue(target, *draw.Source) : 0;
    DrawRun run(target, target.TransformChanged != 0);
    uint32_t indices = 0;
    if (!run.Begin(noClamp, sizeof(noClamp), linear) ||
        !run.Entry(value, 0.0f, PS_Image, indices, [](uint32_t, uint32_t) { return false; }))
        return;
    // The quad's index is taken before the push so that the draw record appended at the end points
    // at it.
    const uint32_t item = target.Lists.Rects.Size();
    const Rect& d = draw.Destination;
    const Rect& s = draw.SourceRect;
    if (!target.Lists.Rects.PushBack(
            TexturedQuad{d.X, d.Y, d.Z, d.Width, d.Height, s.X, s.Y, s.Width, s.Height, 1.0f, indices})) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    const ScissorScope scope(state, draw.Clipped == 0);
    DrawCallRecord record;
    // The choice depends on the paint kind, on whether the top transform is more than scale and
    // translate, and on Clipped being 0. It decides which kind of one-rectangle geometry is
    // reserved.
    const bool antialiased = UsesAntialiasedEdges(draw.PaintKind, top->NotScaleTranslate, false, draw.Clipped == 0);
    const bool reserved = antialiased ? target.Geometry.AllocateAARects(1, record, context.Resources())
                                      : target.Geometry.AllocateRectGeometry(1, record, context.Resources());
    if (!reserved) {
        LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
        return;
    }
    // The source stays in slot 0 while the ranges run, and ClearPixelTextures unbinds it
    // afterwards.
    state.SetTexture(0, draw.Source->TextureId);
    run.SetConstantBuffers(record);
    ExecuteRanges(target, draw, record);
    ClearPixelTextures(state);
    // Without an images context the flip flag is 0.
    const uint8_t flip = target.Images && target.Images->FlipsTextureY ? 1 : 0;
    target.Lists.AppendDraw(record, MakeGeometryDrawRecord(item, top->ClipScale[0], top->ClipScale[1], flip));
}

} // namespace mirzel
