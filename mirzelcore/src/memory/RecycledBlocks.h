#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace mirzel {

// Small blocks of the library allocator that are kept when freed and handed
// out again, for objects that come and go by the hundred every frame (paths
// a page's script makes anew each frame, with their data and command bytes).
// Sizes are rounded up to powers of two; larger blocks than
// RecycledBlockMaxSize go straight to the library allocator. The kept bytes
// are bounded, and they go back to the allocator whenever the library
// allocator changes. Any thread.
constexpr size_t RecycledBlockMaxSize = 4096;

// The size of the block that serves `size` bytes.
size_t RecycledBlockSize(size_t size);
// A block of RecycledBlockSize(size) bytes, aligned for any fundamental type;
// null when memory runs out.
void* AllocateRecycled(size_t size);
// `size` is the size given to AllocateRecycled (or its block size).
void FreeRecycled(void* block, size_t size);
// Gives every kept block back to the library allocator.
void DrainRecycledBlocks();
size_t RecycledBytesKept();

template <class T, class... Args>
T* RecycledNew(Args&&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void* memory = AllocateRecycled(sizeof(T));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void RecycledDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    FreeRecycled(object, sizeof(T));
}

} // namespace mirzel
