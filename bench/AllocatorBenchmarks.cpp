// The engine's allocators against the heaps they sit on, alone and through
// the memory tracker: pass-through (one extra indirect call), tracking (one
// lock and a hash-map insertion and removal per block) and call stacks (a
// stack capture per block besides).
#include "memory/MallocAllocator.h"
#include "memory/MemoryTracker.h"
#include "memory/MimallocAllocator.h"

#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <array>
#include <cstdlib>

namespace {

constexpr size_t BatchSize = 64;

// Mixed sizes, as the engine asks for them: mostly small, some pages.
constexpr std::array<uint32_t, 16> Sizes = {16,  24,  32,  48,  64,   96,   128,  200,
                                            256, 320, 512, 768, 1024, 2048, 4096, 16384};

template <typename Allocate, typename Free> void RunBatches(benchmark::State& state, Allocate allocate, Free release)
{
    std::array<void*, BatchSize> blocks{};
    for (auto _ : state) {
        for (size_t i = 0; i < BatchSize; ++i)
            blocks[i] = allocate(Sizes[(i * 7 + static_cast<size_t>(state.thread_index())) % Sizes.size()]);
        benchmark::DoNotOptimize(blocks.data());
        for (size_t i = 0; i < BatchSize; ++i)
            release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(BatchSize));
}

void Malloc(benchmark::State& state)
{
    RunBatches(
        state, [](uint32_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

void MiMalloc(benchmark::State& state)
{
    RunBatches(
        state, [](uint32_t size) { return mi_malloc(size); }, [](void* block) { mi_free(block); });
}

void Through(benchmark::State& state, velmor::IAllocator& allocator)
{
    RunBatches(
        state, [&](uint32_t size) { return allocator.Allocate(size, velmor::Memory::MT_DOM); },
        [&](void* block) { allocator.Deallocate(block, velmor::Memory::MT_DOM); });
}

allocator::MallocAllocator g_Malloc;

velmor::IAllocator& MimallocOrMalloc()
{
    static allocator::MimallocAllocator* mimalloc =
        allocator::Mimalloc() ? new allocator::MimallocAllocator(*allocator::Mimalloc()) : nullptr;
    return mimalloc ? static_cast<velmor::IAllocator&>(*mimalloc) : g_Malloc;
}

void MallocAllocator(benchmark::State& state)
{
    Through(state, g_Malloc);
}

void MimallocAllocator(benchmark::State& state)
{
    Through(state, MimallocOrMalloc());
}

// Argument: 0 pass-through, 1 tracking, 2 tracking and call stacks. One
// tracker per configuration, shared by the benchmark's threads.
template <int Heap> void Tracked(benchmark::State& state)
{
    static memtrack::MemoryTracker trackers[3];
    memtrack::MemoryTracker& tracker = trackers[state.range(0)];
    if (state.thread_index() == 0) {
        tracker.SetWrapped(Heap == 0 ? static_cast<velmor::IAllocator*>(&g_Malloc) : &MimallocOrMalloc());
        tracker.SetSwitches(state.range(0) >= 1, state.range(0) >= 2);
    }
    Through(state, tracker);
}

void TrackedMallocAllocator(benchmark::State& state)
{
    Tracked<0>(state);
}

void TrackedMimallocAllocator(benchmark::State& state)
{
    Tracked<1>(state);
}

} // namespace

BENCHMARK(Malloc)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(MiMalloc)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(MallocAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(MimallocAllocator)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(TrackedMallocAllocator)->ArgName("mode")->DenseRange(0, 2)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(TrackedMimallocAllocator)->ArgName("mode")->DenseRange(0, 2)->Threads(1)->Threads(8)->UseRealTime();
