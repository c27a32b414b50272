#pragma once

#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// One block of an arena: {u64 address; u64 bytes used; u64 block size}.
struct ScratchBlock {
    uint8_t* Address = nullptr;
    uint64_t Used = 0;
    uint64_t Size = 0;
};
static_assert(sizeof(ScratchBlock) == 24);

// A bump allocator over large blocks from the host allocator. Single
// allocations are never freed: a marker (GetPosition) taken earlier and
// Rewind release everything allocated after it at once, and the arena is
// freed whole (Destroy).
//
// An arena belongs to one thread at a time and takes no lock. Each thread has
// three arena slots: the scope arena (taken and returned by
// ThreadScratchScope), the secondary arena and a third one; the owners of the
// last two (scene processing and frame execution) install them.
class ThreadScratchArena {
public:
    static constexpr uint64_t DefaultBlockSize = 1048576;
    static constexpr uint32_t DefaultBlockEntries = 64;

    // An arena whose block list has `blockEntries` entries, all empty but the
    // first, which gets a block of `blockSize` bytes. The object comes from
    // the host's aligned allocation, the blocks from its plain allocation.
    // Null when the library allocator is missing or fails.
    static ThreadScratchArena* Create(uint64_t blockSize = DefaultBlockSize,
                                      uint32_t blockEntries = DefaultBlockEntries);
    // Frees the blocks, the block list and the object. Null is ignored.
    static void Destroy(ThreadScratchArena* arena);

    ThreadScratchArena(const ThreadScratchArena&) = delete;
    ThreadScratchArena& operator=(const ThreadScratchArena&) = delete;

    // `length` bytes aligned to `alignment` (a power of two). A request that
    // does not fit the current block opens a new block of
    // max(block size, length + alignment) bytes. Null when the host allocator
    // fails or the alignment is not a power of two.
    void* AllocateAligned(uint64_t length, uint64_t alignment);

    // The marker of the current position: bytes used in the current block
    // plus the sizes of all blocks below it.
    uint64_t GetPosition() const;

    // Releases everything allocated after `marker`: the blocks above the one
    // that holds it are freed (never the first block; through the kept
    // scratch blocks, KeptScratchBlocks.h), and allocation goes on at the
    // marker. A marker beyond the current position is reported and
    // changes nothing.
    void Rewind(uint64_t marker);

    // Frees every block and the block list; the arena then gives only null.
    void FreeBlocks();

    // Starts the arena over for its next user: everything allocated is
    // released, the blocks of the default size among the first
    // `retainedBlocks` entries (and always the first block) are kept for reuse,
    // and the others, oversized ones included, are freed. This bounds what an
    // arena holds across unrelated operations without re-allocating busy
    // frames' blocks.
    void Recycle(uint32_t retainedBlocks);

    uint64_t BlockSize() const { return m_BlockSize; }
    uint64_t CurrentBlockIndex() const { return m_Current; }
    uint32_t BlockEntryCount() const { return m_Blocks.Size(); }
    const ScratchBlock& Block(uint32_t index) const { return m_Blocks[index]; }
    uint32_t ScopeDepth() const { return m_ScopeDepth; }

    // The calling thread's slots.
    static ThreadScratchArena* Get();
    static ThreadScratchArena* GetSecondary();
    static ThreadScratchArena* GetThird();
    static void SetSecondary(ThreadScratchArena* arena);
    static void SetThird(ThreadScratchArena* arena);

    // Allocation from the calling thread's scope arena / secondary arena.
    // Without one, an assertion is logged and the result is null.
    static void* Allocate(uint64_t length, uint64_t alignment);
    static void* AllocateSecondary(uint64_t length, uint64_t alignment);

    // The scope arena's position; 0 without one.
    static uint64_t GetMarker();

private:
    friend class ThreadScratchScope;

    ThreadScratchArena(uint64_t blockSize);
    ~ThreadScratchArena();

    bool OpenBlock(ScratchBlock& block, uint64_t length, uint64_t alignment) const;
    static void* Carve(ScratchBlock& block, uint64_t length, uint64_t alignment);
    // AllocateAligned when the current block is missing or full.
    [[gnu::noinline]] void* AllocateBeyondBlock(uint64_t length, uint64_t alignment);
    static void FreeScratchBlock(ScratchBlock& block);
    static void SetScope(ThreadScratchArena* arena);

    uint64_t m_Current = 0;
    uint64_t m_BlockSize;
    pyq::dyn_array_vector<ScratchBlock, LibraryMemory> m_Blocks;
    // One past the last entry that may hold a block: Recycle, run several
    // times a frame, walks only these, not the whole (mostly empty) list.
    uint32_t m_BlockEnd = 0;
    ThreadScratchArena* m_Next = nullptr;
    uint32_t m_ScopeDepth = 0;
};

} // namespace mirzel
