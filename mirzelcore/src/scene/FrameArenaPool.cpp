#include "scene/FrameArenaPool.h"

#include "memory/ThreadScratchArena.h"
#include "threading/ConditionalMutexLock.h"

#include <algorithm>

namespace mirzel {

FrameArenaPool::~FrameArenaPool()
{
    for (ThreadScratchArena* arena : m_Idle)
        ThreadScratchArena::Destroy(arena);
}

ThreadScratchArena* FrameArenaPool::Obtain(uint64_t minimumBytes)
{
    ThreadScratchArena* arena = nullptr;
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        // Room for what the last frame used: a frame's larger lists (glyph
        // quads, command lists) then stay in the first block instead of
        // blocks of their own, which are freed and taken again every frame.
        minimumBytes = std::max(minimumBytes, m_LastUse);
        if (!m_Idle.Empty()) {
            arena = m_Idle[m_Idle.Size() - 1];
            m_Idle.Resize(m_Idle.Size() - 1);
        }
    }
    if (arena) {
        // Its blocks stay with it: a frame that outgrew the first block
        // outgrows it again the next time. Return bounds what it may hold.
        arena->Recycle(arena->BlockEntryCount());
        // One kept from large frames is given up when they are over.
        const uint64_t size = arena->BlockEntryCount() ? arena->Block(0).Size : 0;
        if (size < minimumBytes || (size > ReturnLimit && size > 4 * minimumBytes)) {
            ThreadScratchArena::Destroy(arena);
            arena = nullptr;
        }
    }
    if (!arena)
        arena = ThreadScratchArena::Create(minimumBytes);
    return arena;
}

void FrameArenaPool::Return(ThreadScratchArena* arena)
{
    if (!arena)
        return;
    const uint64_t used = arena->GetPosition();
    bool keep = false;
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        // A large frame like the one before keeps its arena: touching fresh
        // pages every frame costs more than the frame's own work. A single
        // large frame does not pin its memory.
        keep = used <= ReturnLimit || used <= 2 * m_LastUse;
        m_LastUse = used;
        if (keep && !m_Idle.PushBack(arena))
            keep = false;
    }
    if (!keep)
        ThreadScratchArena::Destroy(arena);
}

uint32_t FrameArenaPool::IdleCount()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_Idle.Size();
}

} // namespace mirzel
