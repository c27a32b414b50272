/*
 * Draws a rectangle filled with a repeated paint, optionally masked by an image. After flushing
 * the pending draw it writes a nine-row vertex block (top transform, paint transform, mask value),
 * binds the mask and any ramp texture, and opens draw data headed by the paint's header.
 * DrawRepeatedPattern then lays the tiles into the frame's lists, one entry carries the flags and
 * alpha, and SubmitPaintRects draws the tiles. Each exit after the textures are bound clears the
 * pixel textures, and a refused entry also drops the tiles it appended.
 */
#include "execution/RepeatedShaderFill.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/DrawMath.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/RepeatedPattern.h"
#include "execution/ShaderFill.h"
#include "execution/ShaderMaskFlags.h"
#include "execution/TextureBinding.h"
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

// Nine 16-byte rows: four for the top transform, four for the paint transform, one for the mask
// value, 144 bytes in all.
constexpr uint32_t VertexRows = 9; // matrix, paint transform, mask value
// The paint header takes at least 16 bytes, even when shorter.
constexpr uint32_t MinimumDataBytes = 16;
constexpr auto TraceRepeatedShaderRect = ExecutorTraceEvent(32);

void DrawRepeatedShaderRect(ExecutorTarget& target, const FillRectWithRepeatedShaderCommand& command, int32_t mask)
{
    // ShaderReference holds the paint's address as an integer; zero gives a null paint and nothing
    // is drawn.
    auto* paint = reinterpret_cast<Shader*>(uintptr_t(command.ShaderReference));
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const DrawState* top = state.Top();
    if (!paint || !top)
        return;
    const ExecutorTraceScope trace(TraceRepeatedShaderRect, target.SceneId, 1);

    // Flushed first so the transform and textures set below start a draw of their own.
    FlushPendingDraw(context, target.Pending);
    const ConstantReservation vertex = target.Constants.Reserve(VertexRows * 16, context.Resources());
    if (!vertex.Page)
        return;
    if (vertex.Page->Data) {
        float rows[VertexRows * 4] = {};
        // Rows 0-3 take the top transform (64 bytes), rows 4-7 the paint transform from float 16,
        // row 8 the mask value from float 32.
        std::memcpy(rows, top->Transform, 64);
        paint->GetTransform(rows + 16);
        std::memcpy(rows + 32, command.MaskValue, 16);
        std::memcpy(vertex.Page->Data + vertex.Bytes, rows, sizeof(rows));
    }
    target.TransformChanged = 1;

    // The paint's kind flags (stops, ramp, mask) with its own render flags,
    // as every paint draw takes them.
    const uint32_t flags = GetShaderMaskPipelineFlags(paint->Type(), mask) | paint->GetRenderFlags();
    // A mask of -1 means no mask; otherwise the mask texture goes to slot 0.
    if (mask != -1)
        state.SetTexture(0, uint32_t(mask));
    // Ramp paints bind their texture to slot 1.
    if (flags & PaintFlagRamp) {
        int32_t texture = -1;
        paint->GetTextureId(texture);
        state.SetTexture(1, uint32_t(texture));
    }
    float header[16] = {};
    // A paint header of 8 bytes still reserves 16.
    const uint32_t headerBytes = std::max(WritePaintHeader(*paint, flags, header), MinimumDataBytes);
    DrawDataWriter writer;
    if (!target.Constants.BeginDrawData(writer, headerBytes, context.Resources(), &state,
                                        target.LinearColorTarget ? 1u : 0u, false)) {
        ClearPixelTextures(state);
        return;
    }
    if (uint8_t* area = writer.DataArea())
        std::memcpy(area, header, headerBytes);
    // Entries added later follow the header's bytes.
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
    // List sizes before the pattern, so a refused entry can roll the tiles back.
    const uint32_t firstItem = target.Lists.Rects.Size();
    const uint32_t firstFlag = target.Lists.EdgeFlags.Size();
    if (!DrawRepeatedPattern(target.Lists, pattern)) {
        ClearPixelTextures(state);
        return;
    }

    // The flags travel as a float; alpha 0 to 255 becomes 0 to 1, e.g. 128 gives about 0.502.
    const float value[4] = {float(flags), 0.0f, 0.0f, float(command.Alpha) / 255.0f};
    const uint16_t entry = writer.AddEntry(value, 0.0f);
    if (entry == DrawDataWriter::Refused) {
        target.Lists.Rects.Resize(firstItem);
        target.Lists.EdgeFlags.Resize(firstFlag);
        ClearPixelTextures(state);
        return;
    }
    // Packs the vertex block's units, the entry and the low eight bits of the flags into the
    // tiles' indices.
    const uint32_t indices = MakeCBIndices(vertex.Units, entry, flags & 0xFFu);
    // Edges are anti-aliased only when PaintExtra is zero.
    SubmitPaintRects(target, vertex, writer, firstItem, firstFlag, indices, command.PaintExtra == 0, false);
    ClearPixelTextures(state);
}

} // namespace

void ExecuteFillRectWithRepeatedShader(ExecutorTarget& target, const FillRectWithRepeatedShaderCommand& command)
{
    // Starts at -1, the no-mask value; a false return from FindPaintFillMask drops the command.
    int32_t mask = -1;
    if (!FindPaintFillMask(target, command.MaskImageId, mask))
        return;
    DrawRepeatedShaderRect(target, command, mask);
}

} // namespace mirzel
