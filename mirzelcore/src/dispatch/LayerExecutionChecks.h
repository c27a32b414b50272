#pragma once

#include "batching/BatchItem.h"

#include <cstdint>

namespace mirzel {

// Whether a layer may be executed without a user render target: it renders
// into an image or is nested, or every batch only changes state (reset clip,
// transform, scissor, markers) or draws a sublayer that requires
// composition. Logs the null-target warning when it may not.
bool CheckNullUserTargetLayer(bool hasUserTarget, int32_t targetImageId, int32_t nestingDepth, const BatchItem* batches,
                              uint32_t count);

// The (colour target, level) pairs whose shared targets were cleared this
// frame. True when the pair is new (and records it): its clear is due.
struct ClearedLevelTargets {
    struct Entry {
        uint32_t ColorId;
        uint32_t Level;
    };
    Entry Inline[8];
    Entry* Heap = nullptr; // library allocator beyond eight
    uint32_t Count = 0;
    uint32_t Capacity = 8;

    ClearedLevelTargets() = default;
    ~ClearedLevelTargets();
    ClearedLevelTargets(const ClearedLevelTargets&) = delete;
    ClearedLevelTargets& operator=(const ClearedLevelTargets&) = delete;

    bool Claim(uint32_t colorId, uint32_t level);
    void Clear() { Count = 0; }
};

} // namespace mirzel
