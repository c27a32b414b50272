#include "memory/ThreadScratchScope.h"

#include "logging/LibraryLogger.h"
#include "memory/KeptScratchBlocks.h"
#include "memory/ThreadScratchArena.h"

#include <mutex>

namespace mirzel {
namespace {

// Set up before any call: both are constant-initialised.
std::mutex s_FreeListMutex;
ThreadScratchArena* s_FreeList = nullptr;

constexpr uint32_t RetainedBlocksPerArena = 8;

} // namespace

ThreadScratchArena* ThreadScratchScope::Enter()
{
    ThreadScratchArena* arena = ThreadScratchArena::Get();
    if (!arena) {
        {
            std::lock_guard lock(s_FreeListMutex);
            arena = s_FreeList;
            if (arena) {
                s_FreeList = arena->m_Next;
                arena->m_Next = nullptr;
            }
        }
        if (!arena)
            arena = ThreadScratchArena::Create();
        if (!arena) {
            Logging::LibraryLogger::LogAssert("Unable to create a thread scratch arena!");
            return nullptr;
        }
        ThreadScratchArena::SetScope(arena);
    }
    ++arena->m_ScopeDepth;
    return arena;
}

void ThreadScratchScope::Leave()
{
    ThreadScratchArena* arena = ThreadScratchArena::Get();
    if (!arena || --arena->m_ScopeDepth > 0)
        return;
    // Nothing allocated in the scope may outlive it, and the arena may next
    // serve another operation: start it over, keeping a few blocks so busy
    // frames do not allocate them again, and freeing the rest so one large
    // operation does not pin its memory for good.
    arena->Recycle(RetainedBlocksPerArena);
    ThreadScratchArena::SetScope(nullptr);
    std::lock_guard lock(s_FreeListMutex);
    arena->m_Next = s_FreeList;
    s_FreeList = arena;
}

void ThreadScratchScope::DestroyFreeArenas()
{
    ThreadScratchArena* arena = nullptr;
    {
        std::lock_guard lock(s_FreeListMutex);
        arena = s_FreeList;
        s_FreeList = nullptr;
    }
    while (arena) {
        ThreadScratchArena* next = arena->m_Next;
        ThreadScratchArena::Destroy(arena);
        arena = next;
    }
    DrainKeptScratchBlocks();
}

uint32_t ThreadScratchScope::FreeArenaCount()
{
    std::lock_guard lock(s_FreeListMutex);
    uint32_t count = 0;
    for (const ThreadScratchArena* arena = s_FreeList; arena; arena = arena->m_Next)
        ++count;
    return count;
}

} // namespace mirzel
