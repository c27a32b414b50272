#pragma once

#include <cstdint>

namespace mirzel {

// What the dispatch of one layer asks of its owner: the context's pending
// draw, the sublayer draws that go ahead of the batches and the buffers a
// layer references. The defaults do nothing, so a walk without an owner
// (and tests) override only what they observe.
class LayerDispatchHooks {
public:
    // Forgets the pending draw without drawing it (before each batch).
    virtual void EmptyPendingDraw() { }
    // Draws the pending draw (at the end of a composite batch).
    virtual void FlushPendingDraw() { }
    // True when DrawAheadOfTime has sublayer draws to render.
    virtual bool HasAheadOfTimeDraws() const { return false; }
    virtual void DrawAheadOfTime() { }
    // Draws the layers of the buffer a DrawCommandBuffer command names; false
    // when the owner draws no referenced buffers.
    virtual bool DrawNestedBuffer(uint64_t /*index*/) { return false; }
    // Releases the objects the layer holds for the frame; called last, on
    // every path.
    virtual void ReleaseHeld() { }

    virtual ~LayerDispatchHooks() = default;
};

} // namespace mirzel
