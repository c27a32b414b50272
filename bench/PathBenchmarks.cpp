/*
 * Benchmarks how long a path takes to build and to hash, with a counting allocator installed as
 * the library allocator. BuildPath times creating a path, appending n segments that alternate
 * between lines and cubics, and releasing it. HashPath builds one such path before timing, then
 * times hashing its byte stream together with its command count. Both report n for an O(n) fit,
 * with n set to 1000, 10000 and 100000.
 */
#include "memory/LibraryAllocation.h"
#include "path/PathData.h"
#include "path/PathImpl.h"
#include "path/SharedPathData.h"

#include <mirzel/Path.h>
#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

namespace mirzel {
namespace {

// Sets the library allocator when constructed and clears it when destroyed; declared before any
// path, so it outlives them.
struct InstalledAllocator {
    InstalledAllocator() { SetLibraryAllocator(&Allocator); }
    ~InstalledAllocator() { SetLibraryAllocator(nullptr); }
    testing::CountingAllocator Allocator;
};

// Alternating lines and cubics, so both record sizes are in the stream.
void AppendSegments(Path& path, int64_t segments)
{
    path.MoveTo({0, 0});
    for (int64_t i = 0; i < segments; ++i) {
        const float x = float(i);
        // Odd i adds a cubic, even i a line: three segments give line, cubic, line.
        if (i % 2)
            path.CubicTo({x, 1}, {x + 0.5f, -1}, {x + 1, 0});
        else
            path.LineTo({x + 1, 0.5f});
    }
}

// Appending must stay linear in the number of segments.
void BuildPath(benchmark::State& state)
{
    InstalledAllocator installed;
    for (auto _ : state) {
        Path* path = Path::Create();
        AppendSegments(*path, state.range(0));
        benchmark::DoNotOptimize(path->GetPointCount());
        path->Release();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BuildPath)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

void HashPath(benchmark::State& state)
{
    InstalledAllocator installed;
    Path* path = Path::Create();
    AppendSegments(*path, state.range(0));
    // The path stays alive through the loop, so this pointer remains valid until the release
    // below.
    const SharedPathData* data = static_cast<PathImpl*>(path)->Data();
    for (auto _ : state) {
        uint64_t hash = 0;
        PathData::Hash(data->Bytes().Data(), data->Bytes().Length(), data->CommandCount(), hash);
        benchmark::DoNotOptimize(hash);
    }
    path->Release();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(HashPath)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

} // namespace
} // namespace mirzel
