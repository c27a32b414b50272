/*
 * Keeps the frame's pair of anti-aliased clip masks. CreateClipMaskTextures places two equally
 * sized regions in separate atlas textures. Each clip value applied through ApplyMaskClipValue
 * reads the layer's current mask and writes the other one, or the current one for a union onto an
 * active mask. The layer record holds the shared state: ClipMaskTarget picks the current mask by
 * its low bit, and ClipMaskActive tells whether a mask applies at all. CombineClipMasks,
 * FillLayerClipMask and ResetLayerClipMask change that state, and BindLayerClipMask reads it for
 * every state batch, so a clip's mask is seen only by batches bound after it.
 */
#include "dispatch/ClipMasks.h"

#include "backend/BackendCommandContext.h"
#include "backend/BlendRows.h"
#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "backend/StateHandler.h"
#include "batching/PipelineKey.h"
#include "execution/ExecutorImages.h"
#include "execution/StencilClip.h"
#include "execution/TextureQuad.h"
#include "logging/LibraryLogger.h"
#include "prepass/PipelineDecoding.h"
#include "resources/ResourceDebugNames.h"
#include "resources/ScratchTextureManager.h"

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Blend row for passes whose shape coverage adds into a mask: either a fresh one cleared to 0 (new
// and intersecting masks) or the current mask itself (a union).
constexpr uint32_t AdditiveBlendRow = 7;
// Pixel-stage slot from which a mask pass reads the current mask, bound for ClipLosesShape and
// ClipIntersectsShape.
constexpr uint32_t MaskTextureSlot = 1;
// Pixel-stage slot from which ordinary batches read the layer's active mask.
constexpr uint32_t LayerMaskSlot = 4;

// A colour-only clear with every channel set to `value`: 1.0 makes a mask all visible, 0.0 makes
// it empty.
ClearRequest ColourClear(float value)
{
    ClearRequest clear;
    clear.ClearColor = 1;
    for (float& channel : clear.Color)
        channel = value;
    return clear;
}

// SetRenderTarget needs a flag to write to: the images' shared resend flag when there is one, else
// the caller's local, whose value is then dropped.
bool& ResendFlag(ExecutorTarget& target, bool& local)
{
    const ExecutorImages* images = target.Images;
    return images && images->ResendRenderTarget ? *images->ResendRenderTarget : local;
}

// Goes through PushClip, which flushes the target's pending draw first, so deferred draws do not
// land on the mask.
void ClearMask(ExecutorTarget& target, const RegionTarget& mask, float value)
{
    bool local = false;
    PushClip(target.Context, &target.Pending, mask.Target, ColourClear(value), ResendFlag(target, local));
}

// The current mask copied into the target one, texel for texel.
void CopyMask(ExecutorTarget& target, const RegionTarget& from, const RegionTarget& to)
{
    // A stack texture record pointing at the source mask's colour texture, so the copy can go
    // through the ordinary textured-quad draw from the source region into the destination region.
    TextureRecord source{};
    source.Render = from.Target;
    source.TextureId = from.Target.ColorId;
    source.Desc = from.Target.Texture;
    TextureQuadDraw draw;
    draw.Target = &to.Target;
    draw.Source = &source;
    draw.Destination = to.Region;
    draw.SourceRect = from.Region;
    draw.PaintKind = PaintKindCopy;
    draw.Clipped = 1;
    DrawTextureQuad(target, draw);
}

// Keeps only the key's index bits, forces the no-blend field and puts `value` into the clip field,
// so any blend or clip value the key carried is replaced.
uint32_t WithClipValue(uint32_t key, uint32_t value)
{
    using namespace PipelineKeyField;
    return (key & IndexBits) | (PipelineKeyNoBlend << BlendShift) | (value << ClipShift);
}

// The block's one-hot lane for a clip value; every value other than ClipLosesShape and
// ClipIntersectsShape, unknown ones included, maps to lane 1.
uint32_t LaneOf(uint32_t value)
{
    switch (value) {
    case ClipLosesShape:
        return 0;
    case ClipIntersectsShape:
        return 2;
    default:
        return 1;
    }
}

// Only the first mask is checked, because CreateClipMaskTextures writes both slots together or
// neither.
bool HasMask(const RegionTarget* targets)
{
    return targets && targets[0].Target.ColorId != InvalidBackendId;
}

} // namespace

bool CreateClipMaskTextures(ScratchTextureManager& scratch, uint32_t sceneKey, BackendResourceBuffer& resources,
                            uint32_t width, uint32_t height, bool a8Targets, std::mutex* nameLock,
                            RegionTarget (&masks)[2])
{
    TextureDesc request{};
    request.Width = width;
    request.Height = height;
    request.MipLevels = 1;
    request.SampleCount = 1;
    request.RenderTarget = 1;
    request.Format = a8Targets ? PixelFormat::R8 : PixelFormat::RGBA8;
    ScratchRegion placed[2]{};
    // A zero width or height fails before any atlas allocation.
    bool ok = width != 0 && height != 0;
    // The second placement excludes the first's texture; the loop stops at the first failure.
    for (uint32_t i = 0; ok && i < 2; ++i) {
        const RenderTextureDesc* exclusion = i == 0 ? nullptr : &placed[0].Target;
        ok = scratch.AllocateAtlasRegion(request, sceneKey, resources, exclusion, i, AtlasNoMargin | AtlasExactSize,
                                         placed[i]);
    }
    if (!ok)
        return !LibraryLogger::LogError("Unable to allocate texture for clipping mask");
    // The slots are written only after both placements succeeded.
    for (uint32_t i = 0; i < 2; ++i) {
        masks[i].Target = placed[i].Target;
        // Region Z stays 0; only X, Y, width and height come from the placement.
        masks[i].Region = Rect{float(placed[i].X), float(placed[i].Y), 0.0f, float(placed[i].Width),
                               float(placed[i].Height)};
    }
    // Naming is serialised through `nameLock` only when one is given, and the lock is held until
    // return.
    std::unique_lock<std::mutex> lock;
    if (nameLock)
        lock = std::unique_lock<std::mutex>(*nameLock);
    SetTextureDebugName(masks[0].Target, "MirzelClippingMask_1", &resources);
    SetTextureDebugName(masks[1].Target, "MirzelClippingMask_2", &resources);
    return true;
}

void PushClip(BackendCommandContext& context, PendingDraw* pending, const RenderTargetDesc& desc,
              const ClearRequest& clear, bool& resend)
{
    StateHandler& state = context.State();
    // Deferred items belong to the target they were made for.
    if (pending)
        FlushPendingDraw(context, *pending);
    // If the state cannot be pushed, nothing is cleared and the caller is not told.
    if (!state.PushState())
        return;
    // Binds the target with the clear, merges the clear into the state and applies it before
    // popping, so the caller's target and state are back once this returns.
    SetRenderTarget(context, desc, clear, resend);
    state.MergeClearRequest(clear);
    ApplyPendingClear(context);
    state.PopState();
}

void CombineClipMasks(ExecutorTarget& target, LayerClipMasks& masks, uint32_t key, ClipMaskBlock& out)
{
    out = ClipMaskBlock{};
    LayerRecord& layer = *masks.Layer;
    // Example: with ClipMaskTarget 0 the pass reads mask 0 and writes mask 1, and the layer's
    // current mask becomes 1.
    const uint32_t current = layer.ClipMaskTarget & 1;
    const uint32_t next = 1 - current;
    const RegionTarget& source = masks.Targets[current];
    // Read before ClipMaskActive is forced to 1 below, because the branches need to know whether a
    // mask already existed.
    const bool wasActive = layer.ClipMaskActive != 0;
    layer.ClipMaskTarget = next;
    layer.ClipMaskActive = 1;
    const uint32_t value = (key >> PipelineKeyField::ClipShift) & PipelineKeyField::ClipMask;

    // Without a pipeline table the desc starts from defaults, and the blend row and fields below
    // are set on those.
    PipelineStateDesc desc =
        masks.Pipelines ? DecodeEncodedPipeline(*masks.Pipelines, key, true, ClipDecoding::Standalone)
                        : PipelineStateDesc{};
    StateHandler& state = target.Context.State();
    switch (value) {
    // Lose: the copy row, with the current mask bound for reading. The next mask is seeded from
    // the current one, or both are reset to all visible when none was active.
    case ClipLosesShape:
        ApplyBlendRow(desc, CopyBlendRow);
        state.SetTexture(MaskTextureSlot, source.Target.ColorId);
        if (wasActive) {
            CopyMask(target, source, masks.Targets[next]);
        } else {
            // The shape's pass reads the current mask: with none, all visible.
            ClearMask(target, source, 1.0f);
            ClearMask(target, masks.Targets[next], 1.0f);
        }
        break;
    case ClipGainsShape:
        // A union onto an active mask keeps writing the current mask and does not flip.
        if (wasActive) {
            // A union adds into the current mask itself.
            layer.ClipMaskTarget = current;
            ApplyBlendRow(desc, AdditiveBlendRow);
            break;
        }
        [[fallthrough]];
    // Reached by ClipBecomesShape, ClipIntersectsShape and a union with no active mask. The
    // written mask starts at 0 and the shape adds into it, reading the current mask only for an
    // intersection.
    default:
        if (value == ClipIntersectsShape)
            state.SetTexture(MaskTextureSlot, source.Target.ColorId);
        ClearMask(target, masks.Targets[next], 0.0f);
        ApplyBlendRow(desc, AdditiveBlendRow);
        break;
    }
    // This is the next mask, except for a union onto an active mask, where it is the current one.
    const RegionTarget& written = masks.Targets[layer.ClipMaskTarget];
    const float width = float(written.Target.Texture.Width);
    const float height = float(written.Target.Texture.Height);
    // A size mismatch is only logged; the pass goes on with the written mask's size.
    if (source.Target.Texture.Width != written.Target.Texture.Width ||
        source.Target.Texture.Height != written.Target.Texture.Height)
        LibraryLogger::LogAssert("The two clip masks are in textures with different dimensions");

    // Layer pixels land in the mask at the region's offset; the viewport is
    // the whole mask texture, as for any region of a shared texture. The
    // layer's transform ends in its target's 0..1 space: back to target
    // pixels, then into the mask's 0..1 space.
    DrawState* top = state.Top();
    // Example: a 1024x768 target, a 2048x2048 mask texture and a region at (1024, 0) give M[0] =
    // 0.5, M[3] = 0.5, M[5] = 0.375 and M[7] = 0. The target's right edge (x = 1) then lands at
    // 1.0, the mask texture's right edge.
    const float targetWidth = float(layer.Target.Texture.Width);
    const float targetHeight = float(layer.Target.Texture.Height);
    Matrix4 place{};
    place.M[0] = targetWidth / width;
    place.M[3] = written.Region.X / width;
    place.M[5] = targetHeight / height;
    place.M[7] = written.Region.Y / height;
    place.M[10] = 1.0f;
    place.M[15] = 1.0f;
    Matrix4 layerTransform{};
    // With no top state the layer transform stays all zero.
    if (top)
        std::memcpy(layerTransform.M, top->Transform, sizeof(layerTransform.M));
    Matrix4 transform;
    MultiplyMatrix4x4(transform, place, layerTransform);
    state.SetTransform(transform);
    // Tells the executors to write a new vertex-stage block for this transform.
    target.TransformChanged = 1;
    state.SetViewport(0.0f, 0.0f, width, height);
    const Rect& r = written.Region;
    const float scissor[4] = {r.X, r.Y, r.Width, r.Height};
    // The scissor and scissor bounds keep the pass inside the written region, since the viewport
    // spans the whole shared texture.
    state.SetScissor(scissor, ScissorEnabled);
    const float bounds[5] = {r.X, r.Y, r.Z, r.Width, r.Height};
    state.SetScissorBounds(bounds);

    out.Regions[0] = written.Region.X;
    out.Regions[1] = written.Region.Y;
    out.Regions[2] = source.Region.X;
    out.Regions[3] = source.Region.Y;
    // Values above ClipGainsShape are logged and leave every lane at 0.
    if (value <= ClipGainsShape)
        out.Lanes[LaneOf(value)] = 1.0f;
    else
        LibraryLogger::LogError("Unknown clip value passed!");
    out.Size[0] = width;
    out.Size[1] = height;

    desc.RenderTargetFormat = uint32_t(written.Target.Texture.Format);
    desc.StencilEnable = 0;
    // All four colour channels, no stencil, in the written mask's format.
    desc.ColorWriteMask = 15;
    SetPipeline(target.Context, desc, masks.DefaultSamplerId);
    bool local = false;
    // Bound last with an empty clear, so the cleared or copied content stays.
    SetRenderTarget(target.Context, written.Target, ClearRequest{}, ResendFlag(target, local));
}

bool ApplyMaskClipValue(ExecutorTarget& target, LayerClipMasks& masks, uint32_t key, int32_t value,
                        const MaskShapeDraw& draw)
{
    // Checked before anything changes.
    if (value < ClipBecomesShape || value > ClipGainsShape)
        return !LibraryLogger::LogError("Unknown clip value passed!");
    // With no layer or no mask textures this returns false without a log.
    if (!masks.Layer || !HasMask(masks.Targets))
        return false;
    StateHandler& state = target.Context.State();
    // Flushed before the push, so draws pending for the layer's target do not end up in the mask
    // pass.
    FlushPendingDraw(target.Context, target.Pending);
    if (!state.PushState())
        return false;
    ClipMaskBlock block;
    CombineClipMasks(target, masks, WithClipValue(key, uint32_t(value)), block);
    // The shape must not be masked by the mask it writes.
    state.Top()->ClipMaskCount = 0;
    // Without a draw, only the combine's copy or clear reaches the mask.
    if (draw.Draw)
        draw.Draw(draw.User, reinterpret_cast<const uint8_t*>(&block));
    // The shape's pending draw must reach the mask before the pop restores the layer's target.
    FlushPendingDraw(target.Context, target.Pending);
    state.PopState();
    // The popped state's transform is not the one the executors last wrote.
    target.TransformChanged = 1;
    return true;
}

void FillLayerClipMask(ExecutorTarget& target, LayerClipMasks& masks)
{
    if (!masks.Layer || !HasMask(masks.Targets))
        return;
    // The current mask becomes all visible and stays active, so later batches bind it and the next
    // combine copies from it instead of clearing both masks.
    ClearMask(target, masks.Targets[masks.Layer->ClipMaskTarget & 1], 1.0f);
    masks.Layer->ClipMaskActive = 1;
}

void ResetLayerClipMask(ExecutorTarget& target, LayerClipMasks& masks)
{
    if (!masks.Layer || !HasMask(masks.Targets))
        return;
    // Once inactive, BindLayerClipMask binds nothing, and the next combine proceeds as if no mask
    // had been applied.
    ClearMask(target, masks.Targets[masks.Layer->ClipMaskTarget & 1], 1.0f);
    masks.Layer->ClipMaskActive = 0;
}

void BindLayerClipMask(StateHandler& state, const LayerClipMasks* masks, bool aaClipping)
{
    DrawState* top = state.Top();
    if (!top)
        return;
    // Any missing piece (clipping off, no masks, no layer, an inactive mask or no texture) leaves
    // the state with no clip mask.
    if (!aaClipping || !masks || !masks->Layer || !masks->Layer->ClipMaskActive || !HasMask(masks->Targets)) {
        top->ClipMaskCount = 0;
        return;
    }
    const RegionTarget& mask = masks->Targets[masks->Layer->ClipMaskTarget & 1];
    top->ClipMaskCount = 1;
    // The mask texture's size first, then the region's offset within it.
    const float record[4] = {float(mask.Target.Texture.Width), float(mask.Target.Texture.Height), mask.Region.X,
                             mask.Region.Y};
    std::memcpy(top->ClipRecord, record, sizeof(record));
    state.SetTexture(LayerMaskSlot, mask.Target.ColorId);
}

} // namespace mirzel
