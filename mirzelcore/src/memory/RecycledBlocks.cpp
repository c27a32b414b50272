#include "memory/RecycledBlocks.h"

#include "memory/AddressPoisoning.h"
#include "memory/LibraryAllocation.h"

#include <bit>
#include <cstdint>
#include <mutex>

namespace mirzel {
namespace {

constexpr size_t MinBlockSize = 32;
constexpr size_t ClassCount = std::countr_zero(RecycledBlockMaxSize) - std::countr_zero(MinBlockSize) + 1;
// Room for a few frames of a busy page's paths.
constexpr size_t MaxKeptBytes = size_t(8) << 20;
constexpr size_t BlockAlignment = alignof(std::max_align_t);

struct FreeBlock {
    FreeBlock* Next;
};

struct Pool {
    std::mutex Mutex;
    FreeBlock* Heads[ClassCount] = {};
    size_t KeptBytes = 0;
};

// Made on first use (a mutex is not constant-initialised everywhere) and
// never destroyed, so blocks freed while the program ends still find it.
Pool& ThePool()
{
    static Pool* const pool = new Pool;
    return *pool;
}

size_t ClassOf(size_t size)
{
    return size_t(std::countr_zero(std::bit_ceil(size < MinBlockSize ? MinBlockSize : size)))
           - size_t(std::countr_zero(MinBlockSize));
}

} // namespace

size_t RecycledBlockSize(size_t size)
{
    if (size > RecycledBlockMaxSize)
        return size;
    return MinBlockSize << ClassOf(size);
}

void* AllocateRecycled(size_t size)
{
    if (size > RecycledBlockMaxSize)
        return LibraryAllocate(size, BlockAlignment);
    const size_t index = ClassOf(size);
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.Mutex);
        if (FreeBlock* block = pool.Heads[index]) {
            UnpoisonKeptMemory(block + 1, (MinBlockSize << index) - sizeof(FreeBlock));
            pool.Heads[index] = block->Next;
            pool.KeptBytes -= MinBlockSize << index;
            return block;
        }
    }
    return LibraryAllocate(MinBlockSize << index, BlockAlignment);
}

void FreeRecycled(void* block, size_t size)
{
    if (!block)
        return;
    if (size <= RecycledBlockMaxSize) {
        const size_t index = ClassOf(size);
        const size_t bytes = MinBlockSize << index;
        Pool& pool = ThePool();
        std::lock_guard<std::mutex> lock(pool.Mutex);
        if (pool.KeptBytes + bytes <= MaxKeptBytes && GetLibraryAllocator()) {
            pool.Heads[index] = ::new (block) FreeBlock{pool.Heads[index]};
            pool.KeptBytes += bytes;
            // The link stays readable: the leak checker follows no pointer
            // kept in poisoned memory, and would report the rest of the list.
            PoisonKeptMemory(static_cast<FreeBlock*>(block) + 1, bytes - sizeof(FreeBlock));
            return;
        }
    }
    LibraryFree(block, BlockAlignment);
}

void DrainRecycledBlocks()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.Mutex);
    for (size_t index = 0; index < ClassCount; ++index) {
        while (FreeBlock* block = pool.Heads[index]) {
            UnpoisonKeptMemory(block + 1, (MinBlockSize << index) - sizeof(FreeBlock));
            pool.Heads[index] = block->Next;
            LibraryFree(block, BlockAlignment);
        }
    }
    pool.KeptBytes = 0;
}

size_t RecycledBytesKept()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.Mutex);
    return pool.KeptBytes;
}

} // namespace mirzel
