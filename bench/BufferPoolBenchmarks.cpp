/*
 * Times one frame of 1000 objects that each own a stream block, created fresh from the library
 * heap, against the same objects taken from an ObjectPool and handed back to it. Both benchmarks
 * install the malloc-backed library allocator and cycle capacities through CapacityOf. Record
 * touches each stream, so every block is really used. Items processed count buffers.
 */
#include "BenchAllocator.h"
#include "resources/ObjectPool.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace mirzel {
namespace {

// Stands in for a command buffer: an object that owns its stream block.
struct PooledBuffer {
    explicit PooledBuffer(uint64_t capacity)
        : Capacity(capacity)
        , Stream(static_cast<uint8_t*>(LibraryAllocate(capacity, 16)))
    {
    }
    ~PooledBuffer() { LibraryFree(Stream, 16); }

    uint64_t Capacity;
    uint8_t* Stream;
};

uint64_t PooledBytes(const PooledBuffer& buffer)
{
    return buffer.Capacity;
}

void DestroyPooled(PooledBuffer* buffer)
{
    LibraryDelete(buffer);
}

constexpr int BuffersPerFrame = 1000;

uint64_t CapacityOf(int index)
{
    // Capacities cycle through 1024, 2048, 4096 and 8192 bytes; index 6 gives 6 % 4 = 2, so 1024
    // << 2 = 4096.
    return 1024u << (index % 4);
}

void Record(PooledBuffer* buffer, benchmark::State& state)
{
    // A null buffer or null stream ends the benchmark with an error instead of writing through
    // null.
    if (!buffer || !buffer->Stream) {
        state.SkipWithError("out of memory");
        return;
    }
    buffer->Stream[0] = 1;
    benchmark::DoNotOptimize(buffer->Stream);
}

void FrameWithFreshBuffers(benchmark::State& state)
{
    bench::InstalledMallocAllocator allocator;
    std::vector<PooledBuffer*> frame(BuffersPerFrame);
    for (auto _ : state) {
        for (int i = 0; i < BuffersPerFrame; ++i) {
            frame[i] = LibraryNew<PooledBuffer>(CapacityOf(i));
            Record(frame[i], state);
        }
        for (PooledBuffer* buffer : frame)
            LibraryDelete(buffer);
    }
    state.SetItemsProcessed(state.iterations() * BuffersPerFrame);
}
BENCHMARK(FrameWithFreshBuffers);

void FrameWithPooledBuffers(benchmark::State& state)
{
    bench::InstalledMallocAllocator allocator;
    {
        // The inner block destroys the pool, and everything it still holds, before `allocator`
        // goes out of scope.
        ObjectPool<PooledBuffer> pool(true);
        pool.SetMaximumCount(2 * BuffersPerFrame);
        // One frame's capacities sum to 250 × 15,360 = 3,840,000 bytes, well inside this 64 MiB
        // limit, and its 1000 buffers fit the count limit of 2000.
        pool.SetMaximumBytes(64u << 20);
        std::vector<PooledBuffer*> frame(BuffersPerFrame);
        for (auto _ : state) {
            for (int i = 0; i < BuffersPerFrame; ++i) {
                const auto lookup = pool.Obtain(CapacityOf(i));
                // A miss returns no reused object, so a new one is made with the same capacity.
                frame[i] = lookup.Reused ? lookup.Reused : LibraryNew<PooledBuffer>(CapacityOf(i));
                Record(frame[i], state);
            }
            for (PooledBuffer* buffer : frame)
                pool.Release(buffer);
            pool.Trim();
        }
        state.SetItemsProcessed(state.iterations() * BuffersPerFrame);
    }
}
BENCHMARK(FrameWithPooledBuffers);

} // namespace
} // namespace mirzel
