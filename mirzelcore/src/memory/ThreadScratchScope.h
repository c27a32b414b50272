#pragma once

#include <cstdint>

namespace mirzel {

class ThreadScratchArena;

// Gives the calling thread a scope arena for the length of an operation.
// Scopes nest; the outermost one takes an arena from the library-wide free
// list (or creates one) and, when it ends, rewinds the arena to its start and
// returns it to the list, so that memory stays flat over many operations.
// Only the free list is shared, under a mutex that always locks.
//
// Exported entry points and render-thread methods that use scratch memory
// open a scope first. Used as an object, the scope enters on construction and
// leaves on destruction.
class ThreadScratchScope {
public:
    ThreadScratchScope() { Enter(); }
    ~ThreadScratchScope() { Leave(); }
    ThreadScratchScope(const ThreadScratchScope&) = delete;
    ThreadScratchScope& operator=(const ThreadScratchScope&) = delete;

    // The thread's scope arena, or null (reported) when none can be created.
    static ThreadScratchArena* Enter();
    // Ends the innermost scope; a Leave without a scope arena does nothing.
    static void Leave();

    // Destroys every arena on the free list (the library's uninitialisation)
    // and frees the kept scratch blocks.
    // Arenas still held by a scope are not touched.
    static void DestroyFreeArenas();
    static uint32_t FreeArenaCount();
};

} // namespace mirzel
