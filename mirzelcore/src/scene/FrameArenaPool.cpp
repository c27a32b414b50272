#include "scene/FrameArenaPool.h"

#include "memory/ThreadScratchArena.h"
#include "threading/ConditionalMutexLock.h"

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
        if (!m_Idle.Empty()) {
            arena = m_Idle[m_Idle.Size() - 1];
            m_Idle.Resize(m_Idle.Size() - 1);
        }
    }
    if (arena) {
        // Its blocks stay with it: a frame that outgrew the first block
        // outgrows it again the next time. Return bounds what it may hold.
        arena->Recycle(arena->BlockEntryCount());
        if (arena->BlockEntryCount() == 0 || arena->Block(0).Size < minimumBytes) {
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
    if (arena->GetPosition() > ReturnLimit) {
        ThreadScratchArena::Destroy(arena);
        return;
    }
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (!m_Idle.PushBack(arena))
        ThreadScratchArena::Destroy(arena);
}

uint32_t FrameArenaPool::IdleCount()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_Idle.Size();
}

} // namespace mirzel
