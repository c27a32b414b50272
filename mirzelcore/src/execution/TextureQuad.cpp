/*
 * Draws one source texture into a rectangle of a render target. DrawTextureQuad flushes the
 * pending draw, pushes a state and binds the target. It then either keeps the current pipeline
 * (swapping in the colour-matrix shaders and reading the blend mode back through
 * FindBlendModeIndex) or switches to the target's pixel space through UseTargetSpace. Next it
 * writes a header (a clamp rectangle or a no-clamp row, plus the optional colour matrix) and adds
 * one quad or the tiles of PrepareTextureSampling. Finally it allocates geometry that matches the
 * antialiasing and tiling, submits, and pops the state.
 */
#include "execution/TextureQuad.h"

#include "backend/BackendCommandContext.h"
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "execution/DrawMath.h"
#include "execution/DrawRun.h"
#include "execution/ExecutorImages.h"
#include "execution/TextureBinding.h"
#include "logging/LibraryLogger.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <algorithm>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t BlendRowCount = 14;
constexpr uint32_t NoBlendMode = 15;
constexpr uint32_t ColorMatrixBytes = 144;
// The blend part is the bytes from BlendEnable up to BlendConstants; the static_assert pins it at
// 28 bytes so that SameBlend's memcmp covers exactly that range.
constexpr size_t BlendWordsOffset = offsetof(PipelineStateDesc, BlendEnable);
constexpr size_t BlendWordsBytes = offsetof(PipelineStateDesc, BlendConstants) - BlendWordsOffset;
static_assert(BlendWordsBytes == 28);

bool SameBlend(const PipelineStateDesc& a, const PipelineStateDesc& b)
{
    // The words are compared as bytes and the constants as floats, so 0.0f and -0.0f constants
    // count as equal and a NaN constant never matches.
    if (std::memcmp(reinterpret_cast<const uint8_t*>(&a) + BlendWordsOffset,
                    reinterpret_cast<const uint8_t*>(&b) + BlendWordsOffset, BlendWordsBytes) != 0)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (a.BlendConstants[i] != b.BlendConstants[i])
            return false;
    }
    return true;
}

// The target's pixel space, the whole target as viewport and scissor (off),
// the destination (cut to the target's positive side) as scissor bounds and
// the textured-quad pipeline with the paint kind's blend row.
void UseTargetSpace(ExecutorTarget& target, const TextureQuadDraw& draw, const PipelineDescTable* pipelines,
                    uint32_t defaultSampler)
{
    StateHandler& state = target.Context.State();
    DrawState* top = state.Top();
    const float width = float(draw.Target->Texture.Width);
    const float height = float(draw.Target->Texture.Height);
    Matrix4 transform{};
    // Pixels are scaled by 1/width and 1/height: on a 200x100 target, x = 200 and y = 100 both map
    // to 1.
    transform.M[0] = 1.0f / width;
    transform.M[5] = 1.0f / height;
    transform.M[10] = 1.0f;
    transform.M[15] = 1.0f;
    state.SetTransform(transform);
    top->ClipScale[0] = 1.0f;
    top->ClipScale[1] = 1.0f;
    // Set because the transform was replaced, so later draws do not reuse the old one.
    target.TransformChanged = 1;
    const float whole[4] = {0.0f, 0.0f, width, height};
    state.SetScissor(whole, 0);
    state.SetViewport(0.0f, 0.0f, width, height);
    const Rect& d = draw.Destination;
    // Left and top are cut to 0, the third value is 0, then come width and height; a negative X
    // shrinks the width by the part left of 0, e.g. X = -10 and Width = 50 give left 0 and width
    // 40.
    const float bounds[5] = {std::max(d.X, 0.0f), std::max(d.Y, 0.0f), 0.0f, d.X > 0.0f ? d.Width : d.X + d.Width,
                             d.Y > 0.0f ? d.Height : d.Y + d.Height};
    state.SetScissorBounds(bounds);
    // Without a pipeline table the target space is still set, but the current pipeline stays.
    if (!pipelines)
        return;
    PipelineStateDesc desc = pipelines->Get(draw.ColorMatrix ? ColorMatrixPipeline : TexturedQuadPipeline);
    // Paint kinds outside the 14 blend rows, such as the luminance kind, keep the table pipeline's
    // own blend.
    if (draw.PaintKind < BlendRowCount)
        ApplyBlendRow(desc, draw.PaintKind);
    desc.RenderTargetFormat = uint32_t(draw.Target->Texture.Format);
    SetPipeline(target.Context, desc, defaultSampler);
}

} // namespace

// Each row is built on a zeroed description and only the blend part is compared, so the other
// fields of desc never matter; when rows coincide, the lowest index wins.
uint32_t FindBlendModeIndex(const PipelineStateDesc& desc)
{
    for (uint32_t row = 0; row < BlendRowCount; ++row) {
        PipelineStateDesc predefined{};
        ApplyBlendRow(predefined, row);
        if (SameBlend(desc, predefined))
            return row;
    }
    return NoBlendMode;
}

void DrawTextureQuad(ExecutorTarget& target, const TextureQuadDraw& draw)
{
    // Without both a target and a source nothing happens, not even the flush.
    if (!draw.Target || !draw.Source)
        return;
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    // Deferred items belong to the state and target they were made in.
    FlushPendingDraw(context, target.Pending);
    // If the state cannot be pushed, the draw is dropped after the pending draw has already gone
    // out.
    if (!state.PushState())
        return;
    const ExecutorImages* images = target.Images;
    const PipelineDescTable* pipelines = images ? images->Pipelines : nullptr;
    const uint32_t defaultSampler = images ? images->DefaultSamplerId : InvalidBackendId;
    BindExecutorTarget(target, *draw.Target);

    uint32_t paintKind = draw.PaintKind;
    // With KeepState the current transform, scissor and pipeline stay. Only the shaders are
    // swapped for the colour-matrix pair, with all four colour channels written (mask 15), and a
    // blend mode found in the pipeline replaces the requested paint kind.
    if (draw.KeepState) {
        DrawState* top = state.Top();
        if (draw.ColorMatrix && pipelines && top) {
            PipelineStateDesc desc = top->Pipeline;
            const PipelineStateDesc& pair = pipelines->Get(ColorMatrixPipeline);
            desc.VertexShader = pair.VertexShader;
            desc.PixelShader = pair.PixelShader;
            desc.ColorWriteMask = 15;
            SetPipeline(context, desc, defaultSampler);
        }
        if (top) {
            const uint32_t current = FindBlendModeIndex(top->Pipeline);
            if (current != NoBlendMode)
                paintKind = current;
        }
    } else {
        UseTargetSpace(target, draw, pipelines, defaultSampler);
    }

    const DrawState* top = state.Top();
    const TextureRecord& source = *draw.Source;
    // Edge antialiasing is chosen from the paint kind, whether the transform goes beyond scale and
    // translate, and whether the draw is unclipped.
    const bool antialiased = UsesAntialiasedEdges(int32_t(paintKind), top->NotScaleTranslate, false, draw.Clipped == 0);
    // Texture rows are mirrored when the back end flips texture Y or the source's origin kind is
    // 1.
    const bool mirrorV = (images && images->FlipsTextureY) || source.Desc.OriginKind == 1;
    const bool tiled = draw.Tiling.Tiled != 0;

    // The first 16 bytes are the four clamp floats; the 144 matrix bytes follow only when there is
    // a matrix, and headerBytes tells Begin how much to read.
    uint8_t header[16 + ColorMatrixBytes] = {};
    const uint32_t headerBytes = draw.ColorMatrix ? 16 + ColorMatrixBytes : 16;
    Rect uv{};
    if (tiled) {
        // A tiled draw writes -1 into all four clamp values, and uv stays zero because the tiles
        // carry their own coordinates.
        const float noClamp[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        std::memcpy(header, noClamp, sizeof(noClamp));
    } else {
        uv = TextureRectToUV(draw.SourceRect, source);
        // The source rectangle becomes texture coordinates, and the clamp is inset from them by
        // half a texel, with the mirroring taken into account.
        const Rect clamp = InsetRectHalfTexel(uv, source.Desc.Width, source.Desc.Height, false, mirrorV);
        const float row[4] = {clamp.X, clamp.Y, clamp.Width, clamp.Height};
        std::memcpy(header, row, sizeof(row));
    }
    if (draw.ColorMatrix)
        std::memcpy(header + 16, draw.ColorMatrix, ColorMatrixBytes);

    const float scaleX = top->ClipScale[0];
    const float scaleY = top->ClipScale[1];
    // Sizes are taken before anything is appended, so this draw's quads count from firstItem and
    // its edge flags from firstFlag.
    const uint32_t firstItem = target.Lists.Rects.Size();
    const uint32_t firstFlag = target.Lists.EdgeFlags.Size();
    DrawRun run(target, false);
    // The third value is 0 for the luminance kind and 1 otherwise; the fourth is the opacity only
    // with KeepState, so a draw in target space ignores Opacity.
    const float value[4] = {1.0f, 1.0f, paintKind == PaintKindLuminance ? 0.0f : 1.0f,
                            draw.KeepState ? draw.Opacity : 1.0f};
    uint32_t indices = 0;
    const uint32_t pixelShader = draw.ColorMatrix ? PS_ImageColorMatrix : PS_Image;
    bool ready = run.Begin(header, headerBytes, ImageBlockValue(target, source)) &&
                 run.Entry(value, 0.0f, pixelShader, indices, [](uint32_t, uint32_t) { return false; });
    if (ready && tiled) {
        ready = PrepareTextureSampling(target, source, draw.SourceRect, draw.Tiling, draw.Nearest, draw.Destination);
        // The tiles are appended with CBIndices 0 and get the run's indices here.
        for (uint32_t i = firstItem; i < target.Lists.Rects.Size(); ++i)
            target.Lists.Rects[i].CBIndices = indices;
    } else if (ready) {
        const Rect& d = draw.Destination;
        // One quad with the computed uv and alpha 1; a failed push is logged and leaves nothing to
        // submit.
        ready = target.Lists.Rects.PushBack(
            TexturedQuad{d.X, d.Y, d.Z, d.Width, d.Height, uv.X, uv.Y, uv.Width, uv.Height, 1.0f, indices});
        if (!ready)
            LibraryLogger::LogAllocationFailure();
    }
    const uint32_t items = target.Lists.Rects.Size() - firstItem;
    // Nothing is submitted when no quad was added, e.g. when the tiling produced no tiles.
    if (ready && items > 0) {
        state.SetTexture(0, source.TextureId);
        const ScissorScope scope(state, draw.Clipped == 0);
        DrawCallRecord record;
        bool reserved;
        // Tiled antialiased draws pass the edge flags appended from firstFlag, one per tile.
        if (antialiased && tiled)
            reserved = target.Geometry.AllocateEdgeAARects(target.Lists.EdgeFlags.Data() + firstFlag, items, record,
                                                           context.Resources());
        else if (antialiased)
            reserved = target.Geometry.AllocateAARects(items, record, context.Resources());
        else
            reserved = target.Geometry.AllocateRectGeometry(items, record, context.Resources());
        // A failed reservation is logged and the submit is skipped, but the state is still popped
        // below.
        if (!reserved) {
            LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
        } else {
            GeometryDrawRecord geometry = MakeGeometryDrawRecord(firstItem, scaleX, scaleY, mirrorV ? 1 : 0);
            // Tiled draws pass the index of their first edge flag in the record's second field.
            if (tiled)
                geometry.Second = firstFlag;
            run.Submit(record, geometry, true);
        }
    }
    state.PopState();
    // The state below has its own transform again.
    target.TransformChanged = 1;
}

} // namespace mirzel
