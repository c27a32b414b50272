#pragma once

#include "geometry/FrameGeometry.h"

#include <cstdint>
#include <mutex>

namespace mirzel {

// The geometry lists of released frames, kept so that the next frames fill
// storage that is already the right size instead of growing fresh lists with
// the draw count. Holds nothing until the host gives the pool a budget (a
// count and a byte limit, those of the backend-buffer pool); never allocates
// itself. Locks while locking is on.
class FrameGeometryPool {
public:
    static constexpr uint32_t MaximumIdle = 4;

    FrameGeometryPool() = default;
    FrameGeometryPool(const FrameGeometryPool&) = delete;
    FrameGeometryPool& operator=(const FrameGeometryPool&) = delete;

    // Idle lists at most `count` (capped at MaximumIdle) holding at most
    // `bytes` of storage; lists beyond it are freed at once.
    void SetBudget(uint32_t count, uint64_t bytes);
    // Moves a kept set of lists into `geometry`, which must be empty of
    // storage (a fresh frame's); nothing when the pool is empty.
    void Lend(FrameGeometry& geometry);
    // Takes the storage of a released frame's lists, emptied; what the
    // budget has no room for is freed with `geometry`.
    void Keep(FrameGeometry& geometry);
    // Frees every kept list.
    void Drain();

    uint32_t IdleCount();
    uint64_t HeldBytes();

private:
    void TrimLocked();

    std::mutex m_Mutex;
    FrameGeometry m_Idle[MaximumIdle];
    uint64_t m_IdleBytes[MaximumIdle] = {};
    uint32_t m_IdleCount = 0;
    uint32_t m_MaximumCount = 0;
    uint64_t m_MaximumBytes = 0;
    uint64_t m_HeldBytes = 0;
};

// Bytes of storage the lists hold (their capacities).
uint64_t GeometryCapacityBytes(const FrameGeometry& geometry);

} // namespace mirzel
