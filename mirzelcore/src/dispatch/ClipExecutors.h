#pragma once

#include "backend/DrawState.h"
#include "batching/BatchItem.h"
#include "batching/LayerRecord.h"
#include "dispatch/ClipMasks.h"
#include "execution/ExecutorTarget.h"
#include "math/Matrix4.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

// What the clip executors of one layer read besides the batch: the layer
// (its tracked clip areas), its target and the dispatcher's transforms.
// Borrowed for the layer. The constructor takes what every clip reads, so
// a caller cannot leave one out; a null target or matrix means none.
struct ClipLayerContext {
    ClipLayerContext(LayerRecord& layer, const RenderTargetDesc* target, Rect content, float targetWidth,
                     float targetHeight, const Matrix4* layerMatrix, LayerClipMasks* masks)
        : Layer(&layer)
        , Target(target)
        , Content(content)
        , TargetWidth(targetWidth)
        , TargetHeight(targetHeight)
        , LayerMatrix(layerMatrix)
        , Masks(masks)
    {
    }

    LayerRecord* Layer;
    const RenderTargetDesc* Target; // its depth-stencil id decides resets
    Rect Content;                   // what a full-target clip rectangle must equal
    float TargetWidth;
    float TargetHeight;
    bool AaClipping = false;
    bool DeferredStencil = false;                         // the context resolves on demand
    const Matrix4* LayerMatrix;                           // M
    const uint8_t* const* LastAppliedTransform = nullptr; // the dispatcher's, null until one is applied
    const Matrix4* RawTransform = nullptr;                // C
    uint64_t* ReportedTypes = nullptr;                    // types reported as not supported this call
    LayerClipMasks* Masks;                                // with anti-aliased clipping
    uint32_t SceneId = 0;
};

// Executors of the clip rows: each takes the batch (a standalone clip item)
// and draws its shape into the stencil under its clip value, then tracks the
// clipped area for the next reset. With anti-aliased clipping the shape goes
// into the frame's clip masks instead, untracked.
void ExecuteClipRect(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
void ExecuteClipCircle(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
void ExecuteClipRoundedRect(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
void ExecuteClipImage(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
void ExecuteClipImageEx(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
void ExecuteClipQuad(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
// A path without a shape (no commands, or an index outside the buffer's
// paths) applies its clip value to an empty shape; any other path draws the
// tessellation the pre-pass filed under the item's id, and without one the
// clip is skipped.
void ExecuteClipPath(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
void ExecuteClipRectWithScissors(ExecutorTarget& target, ClipLayerContext& clip, const BatchItem& batch);
// The stencil back to 1 with reference 1: only the tracked areas when a
// deferred resolve is pending and tracking held, else a merged clear. With
// anti-aliased clipping the layer's mask becomes all visible and inactive.
void ExecuteResetClip(ExecutorTarget& target, ClipLayerContext& clip);

} // namespace mirzel
