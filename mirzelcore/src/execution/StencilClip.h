#pragma once

#include "backend/StencilOperations.h"
#include "execution/ClipAreaTracking.h"
#include "execution/ExecutorTarget.h"
#include "math/Matrix4.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

// How a clip shape changes the clip region.
enum ClipValue : int32_t {
    ClipBecomesShape = 0,
    ClipLosesShape = 1,
    ClipIntersectsShape = 2,
    ClipGainsShape = 3,
};

// The draw of a clip shape with the top state's pipeline.
struct ClipShapeDraw {
    void (*Draw)(void* user) = nullptr; // null: an empty shape, nothing drawn
    void* User = nullptr;
};

// What a stencil clip needs of its layer.
struct StencilClipLayer {
    ExecutorTarget* Target = nullptr;
    float TargetWidth = 1.0f;
    float TargetHeight = 1.0f;
    // The context resolves on demand: a value-0 clip then drops a pending
    // stencil clear, which the clip shape itself replaces.
    bool DeferredStencil = false;
    // Renormalising the stencil touches every pixel: tracking ends.
    TrackedClipAreas* Tracked = nullptr;
};

// Draws the shape into the stencil under `value`, moving the top state's
// stencil reference: value 0 raises it before the draw, value 2 after it.
// Before the u8 reference would wrap, the stencil is renormalised (outside
// the region 0, inside 1) so that stale values cannot pass. False, with
// "Unknown clip value passed!", for a value outside 0-3 (nothing drawn).
bool ApplyStencilClipValue(const StencilClipLayer& layer, int32_t value, const ClipShapeDraw& draw);

// Rectangles in the coordinates `transform` maps to clip space, drawn into
// the stencil only (no colour) with `op` where `comparison` against
// `reference` passes, under a pushed state covering the whole target.
void DrawStencilRects(ExecutorTarget& target, const Rect* rects, uint32_t count, const Matrix4& transform,
                      float targetWidth, float targetHeight, uint32_t op, uint32_t comparison, uint8_t reference);

// After a clip reset: the tracked areas (target pixels, under the layer
// transform) get stencil 1 again.
void ResetStencilInClipAreas(ExecutorTarget& target, const TrackedClipAreas& areas, float targetWidth,
                             float targetHeight, const Matrix4& layerTransform);

} // namespace mirzel
