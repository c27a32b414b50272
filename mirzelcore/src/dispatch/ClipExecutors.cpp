/*
 * Runs recorded clip commands for a layer, writing each clip into an anti-aliased mask when
 * AaClipping is set, or into stencil values otherwise. Each executor rebuilds the clip record as
 * an ordinary fill or image command. It wraps that command in a small draw object, and passes the
 * object's static Run or RunWithHeader, with its address, to ApplyStencilClipValue or
 * ApplyMaskClipValue. These draw objects live on the executor's stack, so they are valid only
 * until the executor returns. Stencil clips that are applied record their area in the layer's
 * TrackedClips, which ExecuteResetClip uses to reset just those areas when it can. The scissor
 * clip sets only scissor state.
 */
#include "dispatch/ClipExecutors.h"

#include "backend/BackendCommandContext.h"
#include "backend/PaintKinds.h"
#include "backend/StateHandler.h"
#include "execution/ImageExecutors.h"
#include "execution/PathExecutors.h"
#include "execution/QuadExecutor.h"
#include "execution/RectExecutors.h"
#include "execution/ShapeExecutors.h"
#include "execution/StencilClip.h"
#include "logging/LibraryLogger.h"
#include "math/Rect.h"
#include "math/RectTransform.h"
#include "memory/ThreadScratchArena.h"
#include "path/SharedPathData.h"
#include "recording/CommandBufferImpl.h"
#include "recording/RecordedCommandType.h"
#include "recording/RecordedCommands.h"
#include "resources/SceneTracing.h"

#include <cmath>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Used by every clip shape built here except paths, which draw white.
constexpr RecordedColor ClipColor{1.0f, 0.0f, 0.0f, 0.0f}; // alpha first
constexpr uint32_t ClipRectsTraceMask = 0x40040;

// Returns null for an empty batch or a null first slot. The single-shape executors read only this
// first command.
template <class Record> const Record* FirstOf(const BatchItem& batch)
{
    return batch.Commands.Count && batch.Commands[0] ? reinterpret_cast<const Record*>(batch.Commands[0]) : nullptr;
}

StencilClipLayer StencilLayer(ExecutorTarget& target, ClipLayerContext& clip)
{
    StencilClipLayer layer;
    layer.Target = &target;
    layer.TargetWidth = clip.TargetWidth;
    layer.TargetHeight = clip.TargetHeight;
    layer.DeferredStencil = clip.DeferredStencil;
    // Without a layer there is no tracked-clip list to update.
    layer.Tracked = clip.Layer ? &clip.Layer->TrackedClips : nullptr;
    return layer;
}

// Without a layer nothing is recorded. The list feeds ExecuteResetClip's partial reset.
void Track(ClipLayerContext& clip, Rect area)
{
    if (clip.Layer)
        TrackClipMaskArea(clip.Layer->TrackedClips, area, clip.TargetWidth, clip.TargetHeight);
}

// One record drawn at once, so that the reference changes around it land on
// its side of the draw.
template <class Record, void (*Execute)(ExecutorTarget&, const Record* const*, uint32_t, bool, const uint8_t*)>
struct SingleDraw {
    ExecutorTarget* Target;
    const Record* Command;

    // Run fits the ClipShapeDraw callback, which has no header. RunWithHeader fits MaskShapeDraw
    // and passes the mask header through.
    static void Run(void* user) { RunWithHeader(user, nullptr); }

    static void RunWithHeader(void* user, const uint8_t* header)
    {
        auto* self = static_cast<SingleDraw*>(user);
        const Record* commands[1] = {self->Command};
        // Exactly one command is drawn, with drawNow set.
        Execute(*self->Target, commands, 1, true, header);
    }

    ClipShapeDraw AsDraw() { return ClipShapeDraw{Run, this}; }
    MaskShapeDraw AsMaskDraw() { return MaskShapeDraw{RunWithHeader, this}; }
};

bool ApplyMaskValue(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch, int32_t value,
                    const MaskShapeDraw& draw)
{
    // Without mask state the clip is dropped and false is returned. Only the low 16 bits of the
    // pipeline key are passed on.
    return clip.Masks && ApplyMaskClipValue(target, *clip.Masks, batch.PipelineKey & 0xffff, value, draw);
}

template <class Record, void (*Execute)(ExecutorTarget&, const Record* const*, uint32_t, bool, const uint8_t*)>
void ClipWithShape(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch, const Record& shape,
                   int32_t value)
{
    // The draw points at the caller's local shape, so it must not be used after this function
    // returns.
    SingleDraw<Record, Execute> draw{&target, &shape};
    if (clip.AaClipping) {
        // Mask clips are not tracked, because tracking only serves the stencil reset.
        ApplyMaskValue(target, clip, batch, value, draw.AsMaskDraw());
        return;
    }
    // The area tracked is the batch's ClipBounds, not the shape's exact outline, and only when the
    // stencil value was applied.
    if (ApplyStencilClipValue(StencilLayer(target, clip), value, draw.AsDraw()))
        Track(clip, batch.ClipBounds);
}

// These wrappers give each executor a plain function with exactly the signature SingleDraw takes
// as a template argument.
void FillRoundedRects(ExecutorTarget& target, const FillRoundedRectCommand* const* commands, uint32_t count,
                      bool drawNow, const uint8_t* header)
{
    ExecuteFillRoundedRect(target, commands, count, drawNow, header);
}

void FillCircles(ExecutorTarget& target, const FillCircleCommand* const* commands, uint32_t count, bool drawNow,
                 const uint8_t* header)
{
    ExecuteFillCircle(target, commands, count, drawNow, header);
}

void DrawImages(ExecutorTarget& target, const DrawImageCommand* const* commands, uint32_t count, bool drawNow,
                const uint8_t* header)
{
    ExecuteDrawImage(target, commands, count, drawNow, header);
}

void DrawImagesRepeated(ExecutorTarget& target, const DrawImageRepeatedCommand* const* commands, uint32_t count,
                        bool drawNow, const uint8_t* header)
{
    ExecuteDrawImageRepeated(target, commands, count, drawNow, header);
}

void FillQuads(ExecutorTarget& target, const FillQuadCommand* const* commands, uint32_t count, bool drawNow,
               const uint8_t* header)
{
    ExecuteFillQuad(target, commands, count, drawNow, header);
}

// Unlike SingleDraw, this draws every rectangle of the batch in one call.
struct RectsDraw {
    ExecutorTarget* Target;
    const FillRectCommand* const* Commands;
    uint32_t Count;

    static void Run(void* user) { RunWithHeader(user, nullptr); }

    static void RunWithHeader(void* user, const uint8_t* header)
    {
        auto* self = static_cast<RectsDraw*>(user);
        ExecuteFillRect(*self->Target, self->Commands, self->Count, true, false, header);
    }
};

// Example: with content {0,0,800,600} and an 800×600 target, a rect equal to the content is true.
// One equal to the content but starting at x 1 is false.
bool IsFullTarget(const ClipLayerContext& clip, const Rect& r)
{
    return NearlyEqualRect(r, clip.Content) && r.X <= 0.0f && r.Y <= 0.0f && r.X + r.Width >= clip.TargetWidth &&
           r.Y + r.Height >= clip.TargetHeight;
}

// Floor of the near edges, ceiling of the far ones.
Rect SnapOutward(const Rect& r)
{
    // Example: X 10.4 and Width 5.2 give x 10 and right edge ceil(15.6) = 16, so Width is 6. Z is
    // kept as is.
    const float x = std::floor(r.X);
    const float y = std::floor(r.Y);
    Rect out{x, y, r.Z, std::ceil(r.X + r.Width) - x, std::ceil(r.Y + r.Height) - y};
    // Extents within 0.001 of zero become exactly zero.
    if (std::fabs(out.Width) <= 0.001f)
        out.Width = 0.0f;
    if (std::fabs(out.Height) <= 0.001f)
        out.Height = 0.0f;
    return out;
}

Matrix4 Identity()
{
    Matrix4 m{};
    // Indices 0, 5, 10 and 15 are the diagonal of the 4×4 matrix.
    m.M[0] = m.M[5] = m.M[10] = m.M[15] = 1.0f;
    return m;
}

// One instance of a path's tessellation, white, drawn at once.
struct PathClipDraw {
    ExecutorTarget* Target;
    const PathBuffers* Buffers;

    static void Run(void* user) { RunWithHeader(user, nullptr); }

    static void RunWithHeader(void* user, const uint8_t* header)
    {
        auto* self = static_cast<PathClipDraw*>(user);
        const RecordedColor white{1.0f, 1.0f, 1.0f, 1.0f};
        // A single white instance is drawn from the tessellated buffers.
        DrawTessellatedPathInstances(*self->Target, &white, 1, *self->Buffers, 2.0f, true, false, header);
    }
};

} // namespace

// Handles a whole batch of clip rects, but the clip value and edge flag come only from the first
// command. A single rect that turns the clip into the full target is handled without drawing. In
// mask mode it fills the layer mask; in stencil mode it merges a stencil clear to 1.
void ExecuteClipRect(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const uint32_t count = batch.Commands.Count;
    if (count == 0 || !batch.Commands[0])
        return;
    SceneTracePayload payload;
    payload.Values[0] = count;
    // The trace scope spans the rest of the function and reports the rect count.
    SceneTraceScope trace(TraceClipRects, clip.SceneId, payload, ClipRectsTraceMask);
    const auto& first = *reinterpret_cast<const ClipRectCommand*>(batch.Commands[0]);
    StateHandler& state = target.Context.State();
    if (count == 1 && first.ClipValue == ClipBecomesShape && IsFullTarget(clip, FromRecorded(first.Rect))) {
        if (clip.AaClipping) {
            if (clip.Masks)
                FillLayerClipMask(target, *clip.Masks);
            return;
        }
        // The recorder resets clips before a value-0 clip: the reference is
        // already where the cleared stencil puts the region.
        const DrawState* top = state.Top();
        // Without a current draw state there is no reference to keep, and the clip is skipped.
        if (!top)
            return;
        const uint8_t reference = top->StencilReference;
        ClearRequest clear;
        clear.ClearStencil = 1;
        clear.StencilValue = 1;
        state.MergeClearRequest(clear);
        state.SetStencilReference(reference);
        return;
    }
    // The byte count is computed in 64 bits so a large count cannot overflow it.
    auto* commands = static_cast<FillRectCommand*>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(FillRectCommand), alignof(FillRectCommand)));
    auto* pointers = static_cast<const FillRectCommand**>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(FillRectCommand*), alignof(FillRectCommand*)));
    if (!commands || !pointers) {
        LibraryLogger::LogAllocationFailure();
        // If either array fails, the whole clip is skipped after logging.
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto& source = *reinterpret_cast<const ClipRectCommand*>(batch.Commands[i]);
        FillRectCommand& command = commands[i];
        command = FillRectCommand{};
        command.PaintKind = PaintKindCopy;
        command.Rect = source.Rect;
        command.Color = ClipColor;
        // Every rect takes only bit 0 of the first command's edge flags.
        command.PaintExtra = first.EdgeFlags & 1;
        pointers[i] = &command;
    }
    RectsDraw draw{&target, pointers, count};
    if (clip.AaClipping) {
        ApplyMaskValue(target, clip, batch, first.ClipValue, MaskShapeDraw{RectsDraw::RunWithHeader, &draw});
        return;
    }
    // When the stencil value was not applied, nothing is tracked.
    if (!ApplyStencilClipValue(StencilLayer(target, clip), first.ClipValue, ClipShapeDraw{RectsDraw::Run, &draw}))
        return;
    if (count == 1) {
        Track(clip, batch.ClipBounds);
        return;
    }
    // The raw transform is used only when the flag pointer is set, its value is true and the
    // matrix exists. Otherwise the rects are taken untransformed.
    const bool applied = clip.LastAppliedTransform && *clip.LastAppliedTransform && clip.RawTransform;
    const Matrix4 transform = applied ? *clip.RawTransform : Identity();
    // Each rect is tracked by itself, by its transformed bounds snapped outward so partly covered
    // pixels are included.
    for (uint32_t i = 0; i < count; ++i)
        Track(clip, SnapOutward(TransformRectBounds(FromRecorded(commands[i].Rect), transform)));
}

void ExecuteClipCircle(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const auto* source = FirstOf<ClipCircleCommand>(batch);
    if (!source)
        return;
    // Circles, rounded rects and images are built with copy paint. The quad below uses source-over
    // paint instead.
    FillCircleCommand shape;
    shape.PaintKind = PaintKindCopy;
    shape.Circle = source->Circle;
    shape.Color = ClipColor;
    ClipWithShape<FillCircleCommand, FillCircles>(target, clip, batch, shape, source->ClipValue);
}

void ExecuteClipRoundedRect(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const auto* source = FirstOf<ClipRoundedRectCommand>(batch);
    if (!source)
        return;
    FillRoundedRectCommand shape;
    shape.PaintKind = PaintKindCopy;
    shape.Rect = source->Rect;
    shape.Radii = source->Radii;
    shape.Color = ClipColor;
    ClipWithShape<FillRoundedRectCommand, FillRoundedRects>(target, clip, batch, shape, source->ClipValue);
}

void ExecuteClipImage(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const auto* source = FirstOf<ClipImageCommand>(batch);
    if (!source)
        return;
    DrawImageCommand shape;
    shape.PaintKind = PaintKindCopy;
    // Image clips are drawn at full alpha.
    shape.Alpha = 255;
    shape.ImageId = source->ImageId;
    shape.Source = source->ImageRegion;
    shape.Destination = source->Target;
    ClipWithShape<DrawImageCommand, DrawImages>(target, clip, batch, shape, source->ClipValue);
}

void ExecuteClipImageEx(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const auto* source = FirstOf<ClipImageExCommand>(batch);
    if (!source)
        return;
    DrawImageRepeatedCommand shape;
    shape.PaintKind = PaintKindCopy;
    shape.Alpha = 255;
    shape.ImageId = source->ImageId;
    shape.Source = source->ImageRegion;
    shape.Destination = source->Target;
    shape.RepeatOrigin = source->RepeatOrigin;
    shape.RepeatScale = source->RepeatScale;
    ClipWithShape<DrawImageRepeatedCommand, DrawImagesRepeated>(target, clip, batch, shape, source->ClipValue);
}

void ExecuteClipQuad(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const auto* source = FirstOf<ClipQuadCommand>(batch);
    if (!source)
        return;
    FillQuadCommand shape;
    shape.PaintKind = PaintKindSourceOver;
    for (int i = 0; i < 4; ++i)
        shape.Points[i] = source->Points[i];
    shape.Color = ClipColor;
    // Masks are anti-aliased along the edges the clip names.
    shape.PaintExtra = clip.AaClipping ? source->EdgeFlags : 1;
    // 15 sets all four edge bits.
    shape.QuadOption = 15; // every edge
    ClipWithShape<FillQuadCommand, FillQuads>(target, clip, batch, shape, source->ClipValue);
}

void ExecuteClipPath(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const auto* source = FirstOf<ClipPathCommand>(batch);
    if (!source)
        return;
    const SharedPathData* path = nullptr;
    // An internal layer's commands name its own paths.
    if (clip.Layer && clip.Layer->PathSource == 1 && source->PathIndex < clip.Layer->OwnPaths.Count)
        path = clip.Layer->OwnPaths.Items[source->PathIndex];
    else if (clip.Layer && clip.Layer->Buffer && source->PathIndex < clip.Layer->Buffer->Paths().Size())
        path = clip.Layer->Buffer->Paths()[source->PathIndex];
    if (path && path->CommandCount() != 0) {
        // The pre-pass filed the shape's tessellation; without it the clip
        // is skipped rather than clipping to nothing.
        const PrepassSpan* span = clip.Layer->Spans.FindTessellation(batch.TessellationId);
        // A tessellation whose GeometryKind is not 0 also makes the clip skip.
        if (!span || span->Buffers.GeometryKind != 0)
            return;
        PathClipDraw draw{&target, &span->Buffers};
        if (clip.AaClipping) {
            ApplyMaskValue(target, clip, batch, source->ClipValue, MaskShapeDraw{PathClipDraw::RunWithHeader, &draw});
            return;
        }
        if (ApplyStencilClipValue(StencilLayer(target, clip), source->ClipValue,
                                  ClipShapeDraw{PathClipDraw::Run, &draw}))
            Track(clip, batch.ClipBounds);
        return;
    }
    // Nothing to tessellate: values 0 and 2 leave no region, 1 and 3 keep it.
    if (clip.AaClipping) {
        // An empty draw makes the clip value act on the region without drawing anything.
        ApplyMaskValue(target, clip, batch, source->ClipValue, MaskShapeDraw{});
        return;
    }
    if (ApplyStencilClipValue(StencilLayer(target, clip), source->ClipValue, ClipShapeDraw{}))
        Track(clip, batch.ClipBounds);
}

// Only the scissor state changes; the stencil and mask are left alone.
void ExecuteClipRectWithScissors(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch)
{
    const auto* source = FirstOf<ClipRectWithScissorsCommand>(batch);
    if (!source)
        return;
    static constexpr Rect ScissorOff{0.0f, 0.0f, 0.0f, 16384.0f, 16384.0f};
    Rect r = FromRecorded(source->Scissor);
    // A scissor nearly equal to ScissorOff is kept untransformed. Any other scissor is replaced by
    // its bounds under the layer matrix.
    if (!NearlyEqualRect(r, ScissorOff) && clip.LayerMatrix)
        r = TransformRectBounds(r, *clip.LayerMatrix);
    StateHandler& state = target.Context.State();
    // A top-level buffer drawn at a content scale into the scene target
    // covers only the viewport scaled by it: no scissor reaches past that.
    const LayerRecord* layer = clip.Layer;
    const DrawState* top = state.Top();
    if (top && layer && layer->Buffer && layer->NestingDepth == 0 && layer->TargetImageId == -1) {
        const Vec2 scale = layer->Buffer->ContentScalePair();
        if (std::fabs(scale.X - 1.0f) > 0.001f || std::fabs(scale.Y - 1.0f) > 0.001f) {
            const float* v = top->Viewport;
            // Example: viewport {0,0,1024,768} at scale 1.5 gives {0,0,1536,1152}.
            const Rect viewport{std::floor(v[0] * scale.X), std::floor(v[1] * scale.Y), 0.0f,
                                std::floor(v[2] * scale.X), std::floor(v[3] * scale.Y)};
            r = IntersectRect(r, viewport);
        }
    }
    const float rect[4] = {r.X, r.Y, r.Width, r.Height};
    state.SetScissor(rect, uint32_t(source->EdgeFlags));
}

void ExecuteResetClip(ExecutorTarget& target, ClipLayerContext& clip)
{
    // The mask is reset even when the stencil work below is skipped.
    if (clip.AaClipping && clip.Masks)
        ResetLayerClipMask(target, *clip.Masks);
    // Stencil work needs stencil mode, a target with a depth-stencil attachment, and a layer.
    if (clip.AaClipping || !clip.Target || clip.Target->DepthStencilId == InvalidBackendId || !clip.Layer)
        return;
    StateHandler& state = target.Context.State();
    state.SetStencilReference(1);
    TrackedClipAreas& tracked = clip.Layer->TrackedClips;
    // A partial reset needs tracked areas that are still valid, a deferred stencil, and a pending
    // resolve. Otherwise the whole stencil is cleared to 1.
    if (tracked.Count != 0 && tracked.Valid && clip.DeferredStencil && target.Context.ResolvePending()) {
        ResetStencilInClipAreas(target, tracked, clip.TargetWidth, clip.TargetHeight,
                                clip.LayerMatrix ? *clip.LayerMatrix : Identity());
    } else {
        ClearRequest clear;
        clear.ClearStencil = 1;
        clear.StencilValue = 1;
        state.MergeClearRequest(clear);
        // After a full clear no stale areas are left, so the list counts as valid again.
        tracked.Valid = 1;
    }
    // The tracked list is emptied in both branches, so the next clips start tracking from nothing.
    tracked.Forget();
}

} // namespace mirzel
