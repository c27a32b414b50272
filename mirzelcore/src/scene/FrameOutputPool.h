#pragma once

#include <cstdint>
#include <mutex>

namespace mirzel {

struct FrameDrawLists;

// What released frames leave behind for the next ones: the memory of their
// result objects and their draw lists with the storage of both command
// streams, so that a steady frame makes none of them afresh. Holds nothing
// until the host gives it a budget (that of the backend-buffer pool); never
// allocates itself. Locks while locking is on.
class FrameOutputPool {
public:
    static constexpr uint32_t MaximumIdle = 4;

    FrameOutputPool() = default;
    ~FrameOutputPool();
    FrameOutputPool(const FrameOutputPool&) = delete;
    FrameOutputPool& operator=(const FrameOutputPool&) = delete;

    // At most `count` (capped at MaximumIdle) of each kind, the lists holding
    // at most `bytes` of stream storage; what is beyond it is freed at once.
    void SetBudget(uint32_t count, uint64_t bytes);
    // Frees everything kept.
    void Drain();

    // Kept lists with empty streams and no geometry storage; null when none.
    FrameDrawLists* TakeDrawLists();
    // Takes a released frame's lists (their geometry storage already handed
    // on): empties the streams and keeps them, or frees them beyond the
    // budget. Null is ignored.
    void KeepDrawLists(FrameDrawLists* lists);

    // Memory for a result object (uninitialised); null when none is kept.
    void* TakeResultMemory();
    // Keeps the memory of a destroyed result object, or frees it.
    void KeepResultMemory(void* memory);

    uint32_t IdleDrawLists();
    uint32_t IdleResults();

private:
    void TrimLocked();

    std::mutex m_Mutex;
    FrameDrawLists* m_Lists[MaximumIdle] = {};
    uint64_t m_ListBytes[MaximumIdle] = {};
    void* m_Results[MaximumIdle] = {};
    uint32_t m_ListCount = 0;
    uint32_t m_ResultCount = 0;
    uint32_t m_MaximumCount = 0;
    uint64_t m_MaximumBytes = 0;
    uint64_t m_HeldBytes = 0;
};

} // namespace mirzel
