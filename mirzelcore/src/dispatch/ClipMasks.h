#pragma once

#include "backend/DrawState.h"
#include "batching/LayerRecord.h"
#include "execution/ExecutorTarget.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class PipelineDescTable;
class ScratchTextureManager;
class StateHandler;
class BackendCommandContext;
class BackendResourceBuffer;

// A render target and the region of it that a pass draws into.
struct RegionTarget {
    RenderTextureDesc Target{};
    Rect Region{};
};

// What a clip-mask pass writes ahead of the clip shape's pixel-stage header:
// the region of the mask written and of the mask read, a one-hot lane (0 for
// value 1, 1 for values 0 and 3, 2 for value 2) and the mask texture size.
struct ClipMaskBlock {
    float Regions[4] = {}; // new x, y; current x, y
    float Lanes[4] = {};
    float Size[4] = {};
};
static_assert(sizeof(ClipMaskBlock) == 48);

// The frame's two clip masks and the layer that clips through them.
// Borrowed for the layer.
struct LayerClipMasks {
    RegionTarget* Targets = nullptr; // two
    LayerRecord* Layer = nullptr;
    const PipelineDescTable* Pipelines = nullptr;
    uint32_t DefaultSamplerId = InvalidBackendId;
};

// Places the frame's two masks (one channel when the back end renders to A8
// targets) of `width` x `height` in the scene's atlas textures, the second
// outside the first's texture so that a pass never reads the texture it
// writes. False, with "Unable to allocate texture for clipping mask", when
// either cannot be placed; the slots are then left without texture.
bool CreateClipMaskTextures(ScratchTextureManager& scratch, uint32_t sceneKey, BackendResourceBuffer& resources,
                            uint32_t width, uint32_t height, bool a8Targets, std::mutex* nameLock,
                            RegionTarget (&masks)[2]);

// Clears `desc` now (through a pushed state) with `clear`.
void PushClip(BackendCommandContext& context, PendingDraw* pending, const RenderTargetDesc& desc,
              const ClearRequest& clear, bool& resend);

// Prepares the next clip-mask pass for the clip value in `key` in the top
// state (which the caller has pushed): flips or keeps the layer's current
// mask, fills the target mask from the current one, binds it with the key's
// pipeline and a transform into its region. The block goes ahead of the
// shape's header.
void CombineClipMasks(ExecutorTarget& target, LayerClipMasks& masks, uint32_t key, ClipMaskBlock& out);

// The shape's draw, handed the 48-byte block to write ahead of its header.
struct MaskShapeDraw {
    void (*Draw)(void* user, const uint8_t* header) = nullptr; // null: an empty shape
    void* User = nullptr;
};

// The anti-aliased form of applying a clip value: a pushed state, the
// combined masks, no active mask for the shape itself, the draw, the pop.
// False, with "Unknown clip value passed!", for a value outside 0-3: the
// masks and the layer stay as they were.
bool ApplyMaskClipValue(ExecutorTarget& target, LayerClipMasks& masks, uint32_t key, int32_t value,
                        const MaskShapeDraw& draw);

// A clip covering the whole target: the layer's current mask all visible.
void FillLayerClipMask(ExecutorTarget& target, LayerClipMasks& masks);

// After a clip reset: the layer's mask all visible and no longer active.
void ResetLayerClipMask(ExecutorTarget& target, LayerClipMasks& masks);

// The per-batch mask state: with an active mask the top state carries one
// clip record {mask texture width, height, region x, y} and the mask in
// pixel-stage slot 4; else no active clip mask.
void BindLayerClipMask(StateHandler& state, const LayerClipMasks* masks, bool aaClipping);

} // namespace mirzel
