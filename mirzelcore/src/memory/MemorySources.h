#pragma once

#include <cstddef>

// The memory sources of the library's containers (see pyq/MemorySource.h).
namespace mirzel {

// The host allocator installed by IRenderingLibrary::Initialize.
struct LibraryMemory {
    static constexpr bool FreesMemory = true;
    static void* Allocate(size_t size, size_t alignment);
    static void Free(void* block, size_t alignment);
};

// The calling thread's scope arena (ThreadScratchScope). Nothing is freed:
// the memory lives until the arena is rewound. Without an open scope the
// allocation is reported and null.
struct ScopeArenaMemory {
    static constexpr bool FreesMemory = false;
    static void* Allocate(size_t size, size_t alignment);
};

// The calling thread's secondary arena, installed by its owner.
struct SecondaryArenaMemory {
    static constexpr bool FreesMemory = false;
    static void* Allocate(size_t size, size_t alignment);
};

// The calling thread's frame memory: its secondary arena when one is
// installed, else its scope arena. For storage that lives as long as a
// frame's records, whichever of the two holds them.
struct FrameScratchMemory {
    static constexpr bool FreesMemory = false;
    static void* Allocate(size_t size, size_t alignment);
};

} // namespace mirzel
