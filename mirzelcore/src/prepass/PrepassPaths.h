/*
 * Turns path records into batch items. Fills choose between the path atlas and tessellation,
 * strokes always tessellate, and clip paths tessellate to a mask or stencil layout. Tessellation
 * goes through the environment callback, whose id and buffers become the item's tessellation id
 * and bounds. Each result is appended as a span tied to the path source. Fills the atlas accepts
 * become atlas candidates drawn as textured quads.
 */
#pragma once

#include "prepass/Prepass.h"

// Paths: fills and strokes by render method, and clip paths.

namespace mirzel {
namespace {

bool Prepass::TessellateForItem(SharedPathData& path, uint64_t pathIndex, const TessellationRequest& request,
                                BatchItem& item, PathBuffers& buffers)
{
    uint32_t id = 0;
    // This fails when no tessellator is set or the tessellator reports failure; the item's id and
    // bounds are then left untouched.
    if (!m_Env.TessellatePath || !m_Env.TessellatePath(m_Env.User, path, request, buffers, id))
        return false;
    item.TessellationId = int32_t(id);
    item.Bounds = buffers.Bounds;
    AddTransformedBounds(item.Bounds);
    // The id and bounds are written before the span is appended, so a failed append reports false
    // but leaves them on the item.
    if (m_Env.Spans && !m_Env.Spans->Append(PrepassSpan{m_Source.PathSource, pathIndex, buffers, int32_t(id)}))
        return false;
    return true;
}

void Prepass::TessellateClipPath(const ClipPathCommand& r, BatchItem& item)
{
    SharedPathData* path = PathAt(r.PathIndex);
    // A missing or empty path, or a missing tessellator, leaves the clip item without a
    // tessellation id.
    if (!path || path->CommandCount() == 0 || !m_Env.TessellatePath)
        return;
    // Masks take anti-aliased edges, the stencil whole pixels.
    constexpr uint32_t StencilLayout = 1;
    constexpr uint32_t MaskLayout = 5;
    TessellationRequest request;
    request.ScaleX = r.TessellationScale.X;
    request.ScaleY = r.TessellationScale.Y;
    request.Flags = m_Env.AaClipping ? MaskLayout : StencilLayout;
    request.FillRule = r.EdgeFlags;
    PathBuffers buffers;
    uint32_t id = 0;
    if (!m_Env.TessellatePath(m_Env.User, *path, request, buffers, id))
        return;
    // The id is stored only when a span is recorded, so without a span list it is never set.
    if (m_Env.Spans && m_Env.Spans->Append(PrepassSpan{m_Source.PathSource, r.PathIndex, buffers, int32_t(id)}))
        item.TessellationId = int32_t(id);
}

// Render methods a fill may take: 0 the CPU tessellation, 3 stencil and
// cover on the GPU, 4 the path atlas.
uint8_t TrySetRenderMethod(uint8_t method, uint32_t layout, int32_t fillRule, bool allowGpuHeavyFills)
{
    // Atlas and CPU methods pass through; stencil-and-cover needs permission, bit 0 set in the
    // layout and fill rule 1, otherwise it falls back to CPU, e.g. method 3 with fill rule 0 gives
    // 0.
    if (method == 0 || method == 4)
        return method;
    if (method == 3 && allowGpuHeavyFills && (layout & 1) != 0 && fillRule == 1)
        return 3;
    return 0;
}

bool Prepass::FillPath(FillPathCommand& r, BatchItem& item)
{
    Linearize(r.Color);
    Count(CountRects);
    CountCommands();
    // Fills tessellate with anti-aliased edges.
    constexpr uint32_t FillLayout = 5;
    SharedPathData* path = PathAt(r.PathIndex);
    // The atlas is chosen only when the path exists and fits; otherwise stencil-and-cover is
    // requested, which TrySetRenderMethod may lower to CPU.
    uint8_t method = path && FitsPathAtlas(*path, r) ? 4 : 3;
    method = TrySetRenderMethod(method, FillLayout, int32_t(r.FillRule), m_Env.AllowGpuHeavyFills);
    item.RenderMethod = method;
    if (method == 4)
        return FileAtlasFill(r, item, *path);
    item.PipelineKey = Direct(TessellatedPathPipeline, r.PaintKind);
    item.BatchMode = BatchStandalone;
    // Bounds start empty, so a missing path or a failed tessellation leaves an empty standalone
    // item that has already been counted.
    item.Bounds = Rect{};
    if (!path)
        return true;
    TessellationRequest request;
    request.ScaleX = r.TessellationScale.X;
    request.ScaleY = r.TessellationScale.Y;
    request.Flags = FillLayout;
    request.FillRule = int32_t(r.FillRule);
    // Mode 3 asks for GPU winding when stencil-and-cover was kept, and mode 0 asks for CPU
    // tessellation.
    request.TessellationMode = method == 3 ? 3 : 0;
    PathBuffers buffers;
    // A failed tessellation still returns true and keeps the standalone item.
    if (!TessellateForItem(*path, r.PathIndex, request, item, buffers))
        return true;
    // Also a fill whose crossings the mesh gave up on, GPU-wound fills
    // allowed or not.
    if (buffers.GeometryKind == 3) {
        m_WindsStencil = true;
        return true;
    }
    // Only a successful mesh that needs no stencil winding is merged and composite-batched.
    item.BatchMode = BatchMergeable;
    item.CompositeBatch = 1;
    return true;
}

bool Prepass::FitsPathAtlas(const SharedPathData& path, const FillPathCommand& r) const
{
    // Only fill rules 0 and 1 can use the atlas.
    if (!m_Env.UsePathAtlas || !m_Env.PathAtlas || (r.FillRule != 0 && r.FillRule != 1))
        return false;
    const Rect bounds = ScaleRect(path.GetBounds(), r.TessellationScale.X, r.TessellationScale.Y);
    return FitsInAtlasCell(bounds.Width, bounds.Height, m_Env.PathAtlasCellSize);
}

bool Prepass::FileAtlasFill(const FillPathCommand& r, BatchItem& item, SharedPathData& path)
{
    item.PipelineKey = Shape(TexturedQuadPipeline, r.PaintKind);
    item.BatchMode = BatchMergeable;
    const Rect b = ScaleRect(path.GetBounds(), r.TessellationScale.X, r.TessellationScale.Y);
    // This adds a one-pixel margin on every side: origin 10,10 with size 20x20 becomes origin 9,9
    // with size 22x22.
    item.Bounds = Rect{b.X - 1.0f, b.Y - 1.0f, b.Z, b.Width + 2.0f, b.Height + 2.0f};
    AddTransformedBounds(item.Bounds);
    m_Env.PathAtlas->AddCandidate(
        int32_t(r.FillRule),
        PathAtlasCandidate{m_Env.LayerBufferId, 0, r.PathIndex, &path, r.TessellationScale.X, r.TessellationScale.Y});
    return true;
}

bool Prepass::FillPath(StrokePathCommand& r, BatchItem& item)
{
    Linearize(r.Color);
    // Example: width 0.5 at scale 1 gives 0.5, a hairline; width 3 gives 2, a regular stroke.
    const bool hairline = EffectiveStrokeWidth(r.StrokeWidth, r.TessellationScale.X, r.TessellationScale.Y) <= 1.0f;
    // The stroker only makes anti-aliased geometry: every stroke layout
    // carries the anti-aliasing flag.
    const uint32_t layout = hairline ? 14 : 6;
    item.PipelineKey = Direct(hairline ? HairlinePathPipeline : TessellatedPathPipeline, r.PaintKind);
    item.BatchMode = BatchStandalone;
    item.AppliesState = 1;
    item.Bounds = Rect{};
    SharedPathData* path = PathAt(r.PathIndex);
    if (!path)
        return true;
    TessellationRequest request;
    request.ScaleX = r.TessellationScale.X;
    request.ScaleY = r.TessellationScale.Y;
    request.Flags = layout;
    request.StrokeWidth = r.StrokeWidth;
    request.MiterLimit = r.MiterLimit;
    request.LineJoin = r.LineJoin;
    request.LineCap = r.LineCap;
    request.FillRule = int32_t(r.FillRule);
    // Dashes apply only when the whole range lies inside the buffer's dash values, otherwise the
    // stroke is solid; the sum is taken in 64 bits.
    if (r.DashCount != 0 && r.FirstDash >= 0 && uint64_t(r.FirstDash) + r.DashCount <= m_Source.DashValueCount) {
        request.DashValues = m_Source.DashValues + r.FirstDash;
        request.DashCount = r.DashCount;
        request.DashOffset = r.DashOffset;
    }
    PathBuffers buffers;
    // The result is ignored: on failure the item keeps empty bounds and is still emitted.
    TessellateForItem(*path, r.PathIndex, request, item, buffers);
    return true;
}

} // namespace
} // namespace mirzel
