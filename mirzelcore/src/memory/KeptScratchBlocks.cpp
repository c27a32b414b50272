/*
 * Keeps freed scratch blocks in one process-wide store, oldest first and guarded by a mutex, so
 * TakeScratchBlock can reuse one before it asks the library allocator. GiveBackScratchBlock
 * appends a block and evicts from the front to stay within the count and byte bounds. Kept blocks
 * are poisoned while stored and unpoisoned as they leave. DrainKeptScratchBlocks must run before
 * the library allocator changes, because the blocks came from the old one.
 */
#include "memory/KeptScratchBlocks.h"

#include "memory/AddressPoisoning.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/Allocator.h>

#include <mutex>

namespace mirzel {
namespace {

struct KeptBlock {
    void* Address;
    size_t Size;
};

// Oldest first.
struct Store {
    std::mutex Mutex;
    KeptBlock Blocks[MaxKeptScratchBlocks] = {};
    size_t Count = 0;
    size_t Bytes = 0;
};

// Made on first use (a mutex is not constant-initialised everywhere) and
// never destroyed, so blocks given back while the program ends still find it.
Store& TheStore()
{
    static Store* const store = new Store;
    return *store;
}

void FreeToHost(void* block)
{
    if (IAllocator* allocator = GetLibraryAllocator(); allocator && block)
        allocator->Free(block);
}

// Shifts later entries down one place to keep the oldest-first order, and unpoisons the block
// before the caller gets it.
KeptBlock RemoveAt(Store& store, size_t index)
{
    const KeptBlock block = store.Blocks[index];
    for (size_t i = index + 1; i < store.Count; ++i)
        store.Blocks[i - 1] = store.Blocks[i];
    --store.Count;
    store.Bytes -= block.Size;
    UnpoisonKeptMemory(block.Address, block.Size);
    return block;
}

} // namespace

void* TakeScratchBlock(size_t minimum, size_t& size)
{
    {
        Store& store = TheStore();
        std::lock_guard lock(store.Mutex);
        // A much larger block would pin memory a small request does not need.
        const size_t limit = minimum > SIZE_MAX / 2 ? SIZE_MAX : minimum * 2;
        // store.Count stands for "none found"; the smallest candidate wins, and on ties the
        // oldest.
        size_t best = store.Count;
        for (size_t i = 0; i < store.Count; ++i) {
            const size_t candidate = store.Blocks[i].Size;
            if (candidate >= minimum && candidate <= limit
                && (best == store.Count || candidate < store.Blocks[best].Size))
                best = i;
        }
        if (best != store.Count) {
            const KeptBlock block = RemoveAt(store, best);
            size = block.Size;
            return block.Address;
        }
    }
    // Runs outside the lock; a new block is exactly minimum bytes, and size is 0 when there is no
    // allocator or it fails.
    IAllocator* allocator = GetLibraryAllocator();
    void* block = allocator ? allocator->Allocate(minimum) : nullptr;
    size = block ? minimum : 0;
    return block;
}

void GiveBackScratchBlock(void* block, size_t size)
{
    if (!block)
        return;
    // A block above the whole byte budget could never fit, so it goes straight back to the host.
    if (size > MaxKeptScratchBytes || !GetLibraryAllocator()) {
        FreeToHost(block);
        return;
    }
    // Evicted blocks are freed only after the lock is dropped. The store never holds more than
    // MaxKeptScratchBlocks entries, so this array cannot overflow: an empty store has 0 bytes and
    // the loop stops.
    KeptBlock evicted[MaxKeptScratchBlocks];
    size_t evictedCount = 0;
    {
        Store& store = TheStore();
        std::lock_guard lock(store.Mutex);
        // Example: with 12 MiB kept and a 6 MiB block arriving, the oldest blocks go until at most
        // 10 MiB remain.
        while (store.Count == MaxKeptScratchBlocks || store.Bytes + size > MaxKeptScratchBytes)
            evicted[evictedCount++] = RemoveAt(store, 0);
        store.Blocks[store.Count++] = KeptBlock{block, size};
        store.Bytes += size;
        PoisonKeptMemory(block, size);
    }
    for (size_t i = 0; i < evictedCount; ++i)
        FreeToHost(evicted[i].Address);
}

void DrainKeptScratchBlocks()
{
    Store& store = TheStore();
    std::lock_guard lock(store.Mutex);
    for (size_t i = 0; i < store.Count; ++i) {
        UnpoisonKeptMemory(store.Blocks[i].Address, store.Blocks[i].Size);
        // Unlike eviction, draining frees while the lock is held.
        FreeToHost(store.Blocks[i].Address);
    }
    store.Count = 0;
    store.Bytes = 0;
}

size_t KeptScratchBlockCount()
{
    Store& store = TheStore();
    std::lock_guard lock(store.Mutex);
    return store.Count;
}

} // namespace mirzel
