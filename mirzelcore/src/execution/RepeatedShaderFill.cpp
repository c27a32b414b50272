#include "execution/RepeatedShaderFill.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/DrawMath.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/RepeatedPattern.h"
#include "execution/ShaderFill.h"
#include "execution/ShaderMaskFlags.h"
#include "execution/TextureSampling.h"
#include "logging/LibraryLogger.h"
#include "recording/RecordedShapeCommands.h"
#include "recording/Shader.h"
#include "resources/DynamicBuffers.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchBufferManager.h"

#include <algorithm>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t VertexRows = 9; // matrix, paint transform, mask value
constexpr uint32_t PixelTextureSlots = 5;
constexpr uint32_t MinimumDataBytes = 16;
constexpr auto TraceRepeatedShaderRect = ExecutorTraceEvent(32);

void UnbindTextures(StateHandler& state)
{
    for (uint32_t slot = 0; slot < PixelTextureSlots; ++slot)
        state.SetTexture(slot, InvalidBackendId);
}

void DrawRepeatedShaderRect(ExecutorTarget& target, const FillRectWithRepeatedShaderCommand& command, int32_t mask)
{
    auto* paint = reinterpret_cast<Shader*>(uintptr_t(command.ShaderReference));
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const DrawState* top = state.Top();
    if (!paint || !top)
        return;
    const ExecutorTraceScope trace(TraceRepeatedShaderRect, target.SceneId, 1);

    FlushPendingDraw(context, target.Pending);
    const ConstantReservation vertex = target.Constants.Reserve(VertexRows * 16, context.Resources());
    if (!vertex.Page)
        return;
    if (vertex.Page->Data) {
        float rows[VertexRows * 4] = {};
        std::memcpy(rows, top->Transform, 64);
        paint->GetTransform(rows + 16);
        std::memcpy(rows + 32, command.MaskValue, 16);
        std::memcpy(vertex.Page->Data + vertex.Bytes, rows, sizeof(rows));
    }
    target.TransformChanged = 1;

    // The paint's kind flags (stops, ramp, mask) with its own render flags,
    // as every paint draw takes them.
    const uint32_t flags = GetShaderMaskPipelineFlags(paint->Type(), mask) | paint->GetRenderFlags();
    if (mask != -1)
        state.SetTexture(0, uint32_t(mask));
    if (flags & PaintFlagRamp) {
        int32_t texture = -1;
        paint->GetTextureId(texture);
        state.SetTexture(1, uint32_t(texture));
    }
    float header[16] = {};
    const uint32_t headerBytes = std::max(WritePaintHeader(*paint, flags, header), MinimumDataBytes);
    DrawDataWriter writer;
    if (!target.Constants.BeginDrawData(writer, headerBytes, context.Resources(), &state,
                                        target.LinearColorTarget ? 1u : 0u, false)) {
        UnbindTextures(state);
        return;
    }
    if (uint8_t* area = writer.DataArea())
        std::memcpy(area, header, headerBytes);
    writer.Written = uint16_t(headerBytes);

    PatternRequest pattern;
    pattern.EdgeMask = uint32_t(command.PatternOption);
    const RecordedRect& r = command.Rect;
    pattern.Destination = Rect{r.X, r.Y, r.Z, r.Width, r.Height};
    pattern.HasSource = true;
    const RecordedRect& s = command.PatternRect;
    pattern.Source = Rect{s.X, s.Y, s.Z, s.Width, s.Height};
    pattern.HasOrigin = true;
    pattern.OriginX = command.PatternValueA.X;
    pattern.OriginY = command.PatternValueA.Y;
    pattern.ScaleX = command.PatternValueB.X;
    pattern.ScaleY = command.PatternValueB.Y;
    // Texture coordinates in pattern units.
    pattern.TextureWidth = pattern.UvScaleX = command.PatternValueC.X;
    pattern.TextureHeight = pattern.UvScaleY = command.PatternValueC.Y;
    const uint32_t firstItem = target.Lists.Rects.Size();
    const uint32_t firstFlag = target.Lists.EdgeFlags.Size();
    if (!DrawRepeatedPattern(target.Lists, pattern)) {
        UnbindTextures(state);
        return;
    }

    const float value[4] = {float(flags), 0.0f, 0.0f, float(command.Alpha) / 255.0f};
    const uint16_t entry = writer.AddEntry(value, 0.0f);
    const uint32_t items = target.Lists.Rects.Size() - firstItem;
    if (entry == DrawDataWriter::Refused) {
        target.Lists.Rects.Resize(firstItem);
        target.Lists.EdgeFlags.Resize(firstFlag);
        UnbindTextures(state);
        return;
    }
    const uint32_t indices = MakeCBIndices(vertex.Units, entry, flags & 0xFFu);
    for (uint32_t i = firstItem; i < target.Lists.Rects.Size(); ++i)
        target.Lists.Rects[i].CBIndices = indices;

    {
        const bool antialiased = command.PaintExtra == 0;
        const ScissorScope scope(state, antialiased);
        DrawCallRecord call;
        const bool reserved = antialiased ? target.Geometry.AllocateEdgeAARects(target.Lists.EdgeFlags.Data() + firstFlag,
                                                                                items, call, context.Resources())
                                          : target.Geometry.AllocateRectGeometry(items, call, context.Resources());
        if (!reserved) {
            LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
        } else {
            call.VSConstantBuffer = vertex.Page->Id;
            call.PSConstantBuffer = writer.Page ? writer.Page->Id : InvalidBackendId;
            DrawGeometryBatch(context, call);
            const Vec2 scale = GetClampedMatrixScale(*state.Top());
            GeometryDrawRecord geometry = MakeGeometryDrawRecord(firstItem, scale.X, scale.Y, 0);
            geometry.Second = firstFlag;
            target.Lists.AppendDraw(call, geometry);
        }
    }
    UnbindTextures(state);
}

} // namespace

void ExecuteFillRectWithRepeatedShader(ExecutorTarget& target, const FillRectWithRepeatedShaderCommand& command)
{
    int32_t mask = -1;
    if (command.MaskImageId != -1) {
        const ExecutorImages* images = target.Images;
        RenderTextureDesc render{};
        if (!images || !images->FindRenderTargetImage ||
            !images->FindRenderTargetImage(images->User, command.MaskImageId, render))
            return;
        TextureRecord record{};
        if (!FindExecutorImage(target, command.MaskImageId, record))
            return;
        UseImageAsTexture(target, command.MaskImageId, record);
        mask = int32_t(record.TextureId);
    }
    DrawRepeatedShaderRect(target, command, mask);
}

} // namespace mirzel
