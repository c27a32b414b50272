#include "BenchAllocator.h"

#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"

#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstdlib>
#include <random>
#include <vector>

// Scratch bump allocation against the C runtime's heap and mimalloc for the
// allocations of one frame: many small records and lists, and in the heavy
// frame a few large geometry blocks too. The light frame fits the arena's
// first block; the heavy one opens further blocks, of which the arena keeps
// those of the ordinary size for the next scope (up to a limit) and frees the
// oversized ones.
namespace mirzel {
namespace {

std::vector<uint32_t> FrameSizes(bool heavy)
{
    std::mt19937 random(7);
    std::vector<uint32_t> sizes;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t kind = random() % 100;
        if (kind < 75)
            sizes.push_back(16 + random() % 240); // records and short lists
        else if (kind < 98 || !heavy)
            sizes.push_back(256 + random() % 768); // vertex and index lists
        else
            sizes.push_back(65536 + random() % 196608); // geometry and kernels
    }
    return sizes;
}

void ScratchFrame(benchmark::State& state)
{
    bench::InstalledMallocAllocator installed;
    const std::vector<uint32_t> sizes = FrameSizes(state.range(0) != 0);
    for (auto _ : state) {
        ThreadScratchScope scope;
        for (const uint32_t size : sizes) {
            void* memory = ThreadScratchArena::Allocate(size, 16);
            benchmark::DoNotOptimize(memory);
            static_cast<char*>(memory)[0] = 1;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}
BENCHMARK(ScratchFrame)->ArgName("heavy")->Arg(0)->Arg(1);

// The whole frame from one allocator, then freed, as a heap-based frame would.
template <void* (*Allocate)(size_t), void (*Free)(void*)>
void HeapFrame(benchmark::State& state)
{
    const std::vector<uint32_t> sizes = FrameSizes(state.range(0) != 0);
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            blocks[i] = Allocate(sizes[i]);
            benchmark::DoNotOptimize(blocks[i]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        for (void* block : blocks)
            Free(block);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}

void* CMalloc(size_t size)
{
    return std::malloc(size);
}

void CFree(void* block)
{
    std::free(block);
}

void MallocFrame(benchmark::State& state)
{
    // Linked as it is, mimalloc could have taken over malloc: measure only the
    // C runtime's heap under this name.
    auto* probe = static_cast<char*>(std::calloc(1, 64));
    const bool replaced = probe && mi_is_in_heap_region(probe);
    std::free(probe);
    if (replaced) {
        state.SkipWithError("malloc is mimalloc's in this process");
        return;
    }
    HeapFrame<CMalloc, CFree>(state);
}
BENCHMARK(MallocFrame)->ArgName("heavy")->Arg(0)->Arg(1);

void MimallocFrame(benchmark::State& state)
{
    HeapFrame<mi_malloc, mi_free>(state);
}
BENCHMARK(MimallocFrame)->ArgName("heavy")->Arg(0)->Arg(1);

} // namespace
} // namespace mirzel
