#pragma once

#include <concepts>
#include <cstddef>
#include <cstdlib>

namespace pyq {

// Where a container takes its memory from. A source is a type with static
// functions, named as a template argument, so that an instance stores nothing
// for it and every instance of one container type uses the same source:
//
//   static void* Allocate(size_t size, size_t alignment);  // null on failure
//   static constexpr bool FreesMemory;
//   static void Free(void* block, size_t alignment);        // only when FreesMemory
//
// Sources that do not free (bump arenas) release their memory as a whole;
// containers on them never give a block back and have no Free to call.
// `alignment` is a power of two; Free gets the alignment the block was
// allocated with.
template <class S>
concept MemorySource = requires(size_t size, size_t alignment) {
    { S::Allocate(size, alignment) } -> std::same_as<void*>;
    { S::FreesMemory } -> std::convertible_to<bool>;
} && (!S::FreesMemory || requires(void* block, size_t alignment) { S::Free(block, alignment); });

// Gives a block back when the source frees at all.
template <MemorySource Source>
void ReleaseBlock(void* block, size_t alignment)
{
    if constexpr (Source::FreesMemory) {
        if (block)
            Source::Free(block, alignment);
    }
}

// The C runtime's heap. Alignments above the heap's natural one are refused
// (null), so that no platform-specific aligned allocation is needed.
struct ProcessHeapMemory {
    static constexpr bool FreesMemory = true;

    static void* Allocate(size_t size, size_t alignment)
    {
        if (alignment > alignof(std::max_align_t))
            return nullptr;
        return std::malloc(size ? size : 1);
    }

    static void Free(void* block, size_t) { std::free(block); }
};

} // namespace pyq
