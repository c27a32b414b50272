/*
 * Keeps two bounded stacks for reuse, each newest on top: draw lists whose streams are emptied but
 * keep their storage, and raw memory blocks for result objects. Draw lists count against both the
 * count limit and the byte budget, measured by their stream storage; result memory counts only
 * against the count. Take hands ownership of the top entry to the caller; Keep stores an entry or
 * frees it when the budget is full, so a caller never frees what it gave back.
 */
#include "scene/FrameOutputPool.h"

#include "memory/LibraryAllocation.h"
#include "scene/FrameDrawLists.h"
#include "scene/FrameGeometryPool.h"
#include "scene/SceneBackendBuffers.h"
#include "threading/ConditionalMutexLock.h"

#include <algorithm>
#include <utility>

namespace mirzel {

namespace {

uint64_t StreamBytes(const FrameDrawLists& lists)
{
    return lists.Commands.StorageBytes() + lists.Resources.StorageBytes();
}

void FreeResultMemory(void* memory)
{
    // Result memory is freed with the alignment of the result object it was allocated for.
    LibraryFree(memory, alignof(SceneBackendBuffers));
}

} // namespace

FrameOutputPool::~FrameOutputPool()
{
    Drain();
}

void FrameOutputPool::SetBudget(uint32_t count, uint64_t bytes)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    m_MaximumCount = std::min(count, MaximumIdle);
    m_MaximumBytes = bytes;
    TrimLocked();
}

void FrameOutputPool::Drain()
{
    SetBudget(0, 0);
}

FrameDrawLists* FrameOutputPool::TakeDrawLists()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (m_ListCount == 0)
        return nullptr;
    // The last kept is the most recent frame's: the likeliest size.
    --m_ListCount;
    // Ownership passes to the caller, and its bytes leave the budget.
    m_HeldBytes -= m_ListBytes[m_ListCount];
    return m_Lists[m_ListCount];
}

void FrameOutputPool::KeepDrawLists(FrameDrawLists* lists)
{
    if (!lists)
        return;
    // The streams are renewed empty before their storage is measured, so the budget counts only
    // what they still hold.
    lists->Commands.Renew(0, 0);
    lists->Resources.Renew(0, 0, 0);
    // The geometry storage went back to the geometry pool when the frame
    // executed; what is left is most often nothing to free.
    if (GeometryCapacityBytes(lists->Geometry) != 0) {
        FrameGeometry none;
        lists->Geometry.Swap(none);
    }
    const uint64_t bytes = StreamBytes(*lists);
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        // Unlike the geometry pool, lists with no stream storage are still kept. Room is the
        // budget minus what is held, floored at zero.
        if (m_ListCount < m_MaximumCount && bytes <= m_MaximumBytes - std::min(m_MaximumBytes, m_HeldBytes)) {
            m_Lists[m_ListCount] = lists;
            m_ListBytes[m_ListCount] = bytes;
            ++m_ListCount;
            m_HeldBytes += bytes;
            return;
        }
    }
    LibraryDelete(lists);
}

void* FrameOutputPool::TakeResultMemory()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_ResultCount ? m_Results[--m_ResultCount] : nullptr;
}

void FrameOutputPool::KeepResultMemory(void* memory)
{
    if (!memory)
        return;
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        if (m_ResultCount < m_MaximumCount) {
            m_Results[m_ResultCount++] = memory;
            return;
        }
    }
    FreeResultMemory(memory);
}

void FrameOutputPool::TrimLocked()
{
    while (m_ListCount > m_MaximumCount || m_HeldBytes > m_MaximumBytes) {
        --m_ListCount;
        m_HeldBytes -= m_ListBytes[m_ListCount];
        LibraryDelete(m_Lists[m_ListCount]);
    }
    // Result memory is trimmed by count alone.
    while (m_ResultCount > m_MaximumCount)
        FreeResultMemory(m_Results[--m_ResultCount]);
}

uint32_t FrameOutputPool::IdleDrawLists()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_ListCount;
}

uint32_t FrameOutputPool::IdleResults()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_ResultCount;
}

} // namespace mirzel
