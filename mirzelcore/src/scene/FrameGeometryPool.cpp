/*
 * Keeps up to four sets of emptied geometry lists in a stack, newest on top, within a count and
 * byte budget the host sets. Keep clears a released frame's lists and swaps their storage into the
 * next free slot; Lend swaps the top slot back into a fresh frame's lists. Slots above the count
 * hold no storage, so each swap hands the other side empty lists. SetBudget and Drain trim from
 * the top until both limits fit.
 */
#include "scene/FrameGeometryPool.h"

#include "threading/ConditionalMutexLock.h"

#include <algorithm>
#include <utility>

namespace mirzel {

namespace {

template <class List> uint64_t CapacityBytes(const List& list)
{
    return uint64_t(list.Capacity()) * sizeof(*list.Data());
}

// Leaves `geometry` without storage.
void FreeStorage(FrameGeometry& geometry)
{
    // The old storage moves into `none` and is freed when `none` leaves scope.
    FrameGeometry none;
    geometry.Swap(none);
}

} // namespace

uint64_t GeometryCapacityBytes(const FrameGeometry& g)
{
    return CapacityBytes(g.Rects) + CapacityBytes(g.RoundedRects) + CapacityBytes(g.Quads) + CapacityBytes(g.Ellipses) +
           CapacityBytes(g.StrokedRects) + CapacityBytes(g.StrokedRoundedRects) + CapacityBytes(g.StrokedEllipses) +
           CapacityBytes(g.EdgeFlags) + CapacityBytes(g.PathAtlasMeshes) + CapacityBytes(g.Floats) +
           CapacityBytes(g.TextDraws) + CapacityBytes(g.Draws) + CapacityBytes(g.DrawRecords) +
           CapacityBytes(g.Ranges) + g.PathAtlasBlocks.CapacityBytes();
}

void FrameGeometryPool::SetBudget(uint32_t count, uint64_t bytes)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    m_MaximumCount = std::min(count, MaximumIdle);
    m_MaximumBytes = bytes;
    TrimLocked();
}

void FrameGeometryPool::Lend(FrameGeometry& geometry)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (m_IdleCount == 0)
        return;
    // The last kept is the most recent frame's: the likeliest size.
    --m_IdleCount;
    // The top slot's storage moves into `geometry`, and the slot takes whatever `geometry` held.
    geometry.Swap(m_Idle[m_IdleCount]);
    m_HeldBytes -= m_IdleBytes[m_IdleCount];
    // Whatever `geometry` held, which a fresh frame's lists do not.
    if (GeometryCapacityBytes(m_Idle[m_IdleCount]) != 0)
        FreeStorage(m_Idle[m_IdleCount]);
}

void FrameGeometryPool::Keep(FrameGeometry& geometry)
{
    geometry.Clear();
    const uint64_t bytes = GeometryCapacityBytes(geometry);
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Room left is the budget minus what is held, floored at zero: a budget of 1000 with 700 held
    // leaves 300, so lists of 400 are refused and keep their storage for the caller to free.
    if (bytes == 0 || m_IdleCount >= m_MaximumCount || bytes > m_MaximumBytes - std::min(m_MaximumBytes, m_HeldBytes))
        return;
    geometry.Swap(m_Idle[m_IdleCount]);
    m_IdleBytes[m_IdleCount] = bytes;
    ++m_IdleCount;
    m_HeldBytes += bytes;
}

void FrameGeometryPool::Drain()
{
    // A zero budget frees everything and refuses every Keep until the host sets a new one.
    SetBudget(0, 0);
}

void FrameGeometryPool::TrimLocked()
{
    // Pops from the top, so the most recently kept lists are freed first.
    while (m_IdleCount > m_MaximumCount || m_HeldBytes > m_MaximumBytes) {
        --m_IdleCount;
        m_HeldBytes -= m_IdleBytes[m_IdleCount];
        FreeStorage(m_Idle[m_IdleCount]);
    }
}

uint32_t FrameGeometryPool::IdleCount()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_IdleCount;
}

uint64_t FrameGeometryPool::HeldBytes()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_HeldBytes;
}

} // namespace mirzel
