/*
 * Fills a rectangle with a paint object (gradient or image pattern), optionally through a mask
 * texture. ExecuteFillRectWithShader resolves the mask with FindPaintFillMask, packs a
 * MaskedRectDraw and calls DrawRectWithMask. DrawRectWithMask flushes the pending draw and writes
 * a nine-row vertex block. It then places the paint's header rows in a pixel-stage data block,
 * binds the pattern, ramp and mask textures, lets PrepareRepeatedTexture append rectangles and
 * adds one colour entry. SubmitPaintRects stamps the constant indices on the new rectangles,
 * allocates their geometry and records the draw. Once textures are bound, every exit clears the
 * pixel textures.
 */
#include "execution/ShaderFill.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/DrawMath.h"
#include "execution/ExecutorImages.h"
#include "execution/ShaderMaskFlags.h"
#include "execution/TextureBinding.h"
#include "execution/TextureSampling.h"
#include "logging/LibraryLogger.h"
#include "recording/RecordedShapeCommands.h"
#include "recording/Shader.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Four matrix rows, four paint-transform rows and one mask row make nine rows of 16 bytes: 144
// bytes.
constexpr uint32_t VertexRows = 9; // matrix, paint transform, mask mapping

// The texture of a pattern paint, with the image's record; -1 without one.
int32_t PatternTexture(ExecutorTarget& target, Shader& paint, bool& mirrorV, TextureRecord& record, bool& found)
{
    int32_t texture = -1;
    paint.GetTextureId(texture);
    if (texture == -1)
        return -1;
    // Reached only with the pattern flag set, so the paint is treated as a ShaderTexture.
    const auto& pattern = static_cast<const ShaderTexture&>(paint).Description();
    found = FindExecutorImage(target, pattern.ImageId, record);
    // A found image is marked as used for this frame. Otherwise mirrorV follows the record's
    // origin kind instead of the flip setting.
    if (found)
        UseImageAsTexture(target, pattern.ImageId, record);
    else
        mirrorV = record.Desc.OriginKind == 1;
    return texture;
}

} // namespace

bool FindPaintFillMask(ExecutorTarget& target, int32_t maskImageId, int32_t& mask)
{
    mask = -1;
    // -1 means no mask: success with mask left at -1.
    if (maskImageId == -1)
        return true;
    const ExecutorImages* images = target.Images;
    RenderTextureDesc render{};
    // The mask must be a render target image of the scene and also an executor image. If either
    // lookup fails, the caller draws nothing.
    if (!images || !images->FindRenderTargetImage || !images->FindRenderTargetImage(images->User, maskImageId, render))
        return false;
    TextureRecord record{};
    if (!FindExecutorImage(target, maskImageId, record))
        return false;
    UseImageAsTexture(target, maskImageId, record);
    mask = int32_t(record.TextureId);
    return true;
}

void SubmitPaintRects(ExecutorTarget& target, const ConstantReservation& vertex, const DrawDataWriter& writer,
                      uint32_t firstItem, uint32_t firstFlag, uint32_t indices, bool antialiased, bool mirrorV)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    // Only the rectangles appended since firstItem belong to this draw, and each takes the same
    // constant indices.
    const uint32_t items = target.Lists.Rects.Size() - firstItem;
    for (uint32_t i = firstItem; i < target.Lists.Rects.Size(); ++i)
        target.Lists.Rects[i].CBIndices = indices;

    const ScissorScope scope(state, antialiased);
    DrawCallRecord call;
    // Antialiased rectangles get edge geometry driven by the edge flags from firstFlag; the others
    // get plain rectangle geometry.
    const bool reserved = antialiased ? target.Geometry.AllocateEdgeAARects(target.Lists.EdgeFlags.Data() + firstFlag,
                                                                            items, call, context.Resources())
                                      : target.Geometry.AllocateRectGeometry(items, call, context.Resources());
    // If the reservation fails, nothing is drawn and no draw is recorded.
    if (!reserved) {
        LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
        return;
    }
    call.VSConstantBuffer = vertex.Page->Id;
    // A writer without a page leaves the pixel stage with InvalidBackendId.
    call.PSConstantBuffer = writer.Page ? writer.Page->Id : InvalidBackendId;
    DrawGeometryBatch(context, call);
    // The draw record keeps the first rectangle and the first edge flag, the transform scale
    // clamped from the current state, and the vertical mirror.
    const Vec2 scale = GetClampedMatrixScale(*state.Top());
    GeometryDrawRecord geometry = MakeGeometryDrawRecord(firstItem, scale.X, scale.Y, mirrorV ? 1 : 0);
    geometry.Second = firstFlag;
    target.Lists.AppendDraw(call, geometry);
}

// Copies whole 16-byte rows of the paint's constants, so out holds at most four rows. The stop
// branches exclude each other, with two stops checked first. A three-stop conic paint takes rows
// 4, 0, 1 and 2 and returns 64.
uint32_t WritePaintHeader(const Shader& paint, uint32_t flags, float out[16])
{
    ShaderConstants constants;
    paint.FillConstants(constants);
    const float* rows = constants.Values;
    uint32_t count = 0;
    auto add = [&](uint32_t row) { std::memcpy(out + 4 * count++, rows + 4 * row, 16); };
    if (flags & (PaintFlagConic | PaintFlagTwoPoint))
        add(4);
    if (flags & PaintFlagTwoStops) {
        add(0);
        add(2);
    } else if (flags & PaintFlagThreeStops) {
        add(0);
        add(1);
        add(2);
    } else if (flags & PaintFlagRamp) {
        add(3);
    }
    return count * 16;
}

void DrawRectWithMask(ExecutorTarget& target, const MaskedRectDraw& draw)
{
    if (!draw.Paint)
        return;
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    const DrawState* top = state.Top();
    if (!top)
        return;
    Shader& paint = *draw.Paint;
    const ExecutorImages* images = target.Images;
    const bool flips = images && images->FlipsTextureY;

    // Drawn at once: what was deferred goes first.
    FlushPendingDraw(context, target.Pending);
    // Reserves 144 bytes in the vertex constant ring; without a page nothing is drawn.
    const ConstantReservation vertex = target.Constants.Reserve(VertexRows * 16, context.Resources());
    if (!vertex.Page)
        return;
    // A page without CPU data keeps the reservation but gets no rows.
    if (vertex.Page->Data) {
        float rows[VertexRows * 4] = {};
        std::memcpy(rows, top->Transform, 64);
        paint.GetTransform(rows + 16);
        // Without a mask mapping the identity (scale 1, offset 0) is used.
        const float none[4] = {1.0f, 1.0f, 0.0f, 0.0f};
        std::memcpy(rows + 32, draw.MaskMapping ? draw.MaskMapping : none, 16);
        // With flipped textures the mask's v is mirrored: v = s*y + o becomes v = -s*y + (1 - o).
        // A mapping of (1, 1, 0, 0.25) becomes (1, -1, 0, 0.75).
        if (flips) {
            rows[33] = -rows[33];
            rows[35] = 1.0f - rows[35];
        }
        std::memcpy(vertex.Page->Data + vertex.Bytes, rows, sizeof(rows));
    }
    // The next draw then writes its own vertex block instead of reusing this one.
    target.TransformChanged = 1;

    const uint32_t flags = GetShaderMaskPipelineFlags(paint.Type(), draw.MaskTextureId) | paint.GetRenderFlags();
    float header[16] = {};
    // The header size is needed before the data block can be begun.
    const uint32_t headerBytes = WritePaintHeader(paint, flags, header);
    DrawDataWriter writer;
    // A refused data block returns before any texture is bound.
    if (!target.Constants.BeginDrawData(writer, headerBytes, context.Resources(), &state, 0, false))
        return;
    // The mask goes to slot 1, the pattern to slot 0 and the ramp to slot 2.
    if (draw.MaskTextureId != -1)
        state.SetTexture(1, uint32_t(draw.MaskTextureId));

    bool mirrorV = flips;
    TextureRecord record{};
    bool found = false;
    if (flags & PaintFlagPattern) {
        const int32_t texture = PatternTexture(target, paint, mirrorV, record, found);
        if (texture == -1) {
            LibraryLogger::LogAssert("Cannot bind invalid texture when trying to draw rect with mask!");
            ClearPixelTextures(state);
            return;
        }
        state.SetTexture(0, uint32_t(texture));
    } else if (flags & PaintFlagRamp) {
        int32_t ramp = -1;
        paint.GetTextureId(ramp);
        // The ramp line is known only once the row is placed.
        WritePaintHeader(paint, flags, header);
        state.SetTexture(2, uint32_t(ramp));
    }
    if (uint8_t* area = writer.DataArea())
        std::memcpy(area, header, headerBytes);
    // The byte count is recorded even when the writer has no CPU area.
    writer.Written = uint16_t(headerBytes);

    RepeatedTexture input;
    input.EdgeFlags = 15;
    input.Destination = draw.Destination;
    input.RepeatFlag = flags & PaintFlagPattern;
    SamplingRequest sampling;
    // Texture sizes, source and offsets are filled only for a pattern whose image was found.
    // Otherwise the input keeps its defaults.
    if ((flags & PaintFlagPattern) && found) {
        const auto& pattern = static_cast<const ShaderTexture&>(paint).Description();
        const TextureDesc& desc = record.Desc;
        input.TextureWidth = float(desc.Width);
        input.TextureHeight = float(desc.Height);
        // The paint names image pixels; an atlas image starts at its content
        // origin inside the texture.
        const float originX = float(ContentOriginX(desc)), originY = float(ContentOriginY(desc));
        // Source rectangles are in image pixels and are shifted into texture pixels. An atlas
        // image at content origin (64, 32) turns source (10, 0) into (74, 32).
        input.Source = pattern.HasSourceRect
                           ? Rect{pattern.SourceX, pattern.SourceY, 0.0f, pattern.SourceWidth, pattern.SourceHeight}
                           : Rect{0.0f, 0.0f, 0.0f, float(desc.ContentWidth), float(desc.ContentHeight)};
        input.Source.X += originX;
        input.Source.Y += originY;
        // Whole-texture only when the image fills its texture with no origin, repeat mode is not
        // 4, and the source spans the full texture.
        input.WholeTexture = ContentOriginX(desc) == 0 && ContentOriginY(desc) == 0 &&
                             desc.Width == desc.ContentWidth && desc.Height == desc.ContentHeight &&
                             pattern.RepeatMode != 4 && input.Source.Width == input.TextureWidth &&
                             input.Source.Height == input.TextureHeight;
        input.HasOffset = pattern.HasStartPosition != 0;
        input.OffsetX = pattern.StartX + originX;
        input.OffsetY = pattern.StartY + originY;
        if (pattern.Further[1] > 0.0f && pattern.Further[2] > 0.0f) {
            // Tiles of the region's size when only the region repeats.
            input.TileScaleX = pattern.Further[1] / (input.WholeTexture ? input.TextureWidth : input.Source.Width);
            input.TileScaleY = pattern.Further[2] / (input.WholeTexture ? input.TextureHeight : input.Source.Height);
        }
        const uint32_t mode = pattern.RepeatMode;
        // Repeat mode 1 gives U address 0 and V address 2; mode 2 gives the reverse; modes 0 and 4
        // give 0 on both.
        sampling.AddressU = (mode == 0 || mode == 4 || mode == 1) ? 0 : 2;
        sampling.AddressV = (mode == 0 || mode == 4 || mode == 2) ? 0 : 2;
        sampling.FilterFlag = 1;
    }
    // The list sizes before PrepareRepeatedTexture appends tell SubmitPaintRects which rectangles
    // are new.
    const uint32_t firstItem = target.Lists.Rects.Size();
    const uint32_t firstFlag = target.Lists.EdgeFlags.Size();
    const bool prepared = PrepareRepeatedTexture(target.Lists, input, sampling);
    // The sampler is set even when preparing failed; the exit below clears the textures.
    if (flags & PaintFlagPattern)
        state.SetSampler(0, SamplerOf(target, sampling));
    if (!prepared) {
        ClearPixelTextures(state);
        return;
    }

    // The flags travel as a float in x and the alpha in w.
    const float value[4] = {float(flags), 0.0f, 0.0f, draw.Alpha};
    const uint16_t entry = writer.AddEntry(value, 0.0f);
    if (entry == DrawDataWriter::Refused) {
        ClearPixelTextures(state);
        return;
    }
    // Only the low eight flag bits enter the indices, so the repeat (256), mirror (512) and
    // two-point (1024) bits are left out.
    const uint32_t indices = MakeCBIndices(vertex.Units, entry, flags & 0xFFu);
    SubmitPaintRects(target, vertex, writer, firstItem, firstFlag, indices, draw.AntialiasedEdges, mirrorV);
    ClearPixelTextures(state);
}

void ExecuteFillRectWithShader(ExecutorTarget& target, const FillRectWithShaderCommand& command)
{
    int32_t mask = -1;
    if (!FindPaintFillMask(target, command.MaskImageId, mask))
        return;
    MaskedRectDraw draw;
    const RecordedRect& r = command.Rect;
    draw.Destination = Rect{r.X, r.Y, r.Z, r.Width, r.Height};
    // The command carries the paint as a pointer stored in an integer.
    draw.Paint = reinterpret_cast<Shader*>(uintptr_t(command.ShaderReference));
    draw.MaskTextureId = mask;
    draw.MaskMapping = command.MaskValue;
    // Edges are antialiased only when PaintExtra is 0.
    draw.AntialiasedEdges = command.PaintExtra == 0;
    // Alpha 0-255 becomes 0-1; 128 gives about 0.502.
    draw.Alpha = float(command.Alpha) / 255.0f;
    DrawRectWithMask(target, draw);
}

} // namespace mirzel
