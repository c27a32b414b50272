#include "BenchAllocator.h"

#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

// Scratch bump allocation against the C runtime's heap for the allocations of
// one frame: many small records and lists, and in the heavy frame a few large
// geometry blocks too. The light frame fits the arena's first block; the
// heavy one opens further blocks, which the arena keeps for the next scope up to
// a limit. (No third allocator is compared: none is packaged here.)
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

void MallocFrame(benchmark::State& state)
{
    const std::vector<uint32_t> sizes = FrameSizes(state.range(0) != 0);
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            blocks[i] = std::malloc(sizes[i]);
            benchmark::DoNotOptimize(blocks[i]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}
BENCHMARK(MallocFrame)->ArgName("heavy")->Arg(0)->Arg(1);

} // namespace
} // namespace mirzel
