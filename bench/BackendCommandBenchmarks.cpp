#include "backend/BackendBuffer.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Appending backend commands: the stream's bounds test, copy and header push
// against the same work on two reserved std::vectors. Each iteration appends
// one batch into storage already big enough, so the timed part allocates
// nothing ("allocs_per_batch" shows it); the buffer is rebuilt while the
// timer is paused.

namespace mirzel {
namespace {

constexpr uint32_t Batch = 1024;
const uint32_t TextureIds[5] = {1, 2, 3, 4, 5};

struct InstalledAllocator {
    InstalledAllocator() { SetLibraryAllocator(&Allocator); }
    ~InstalledAllocator() { SetLibraryAllocator(nullptr); }
    testing::CountingAllocator Allocator;
};

// A buffer with room for a batch, its storage already taken.
BackendBuffer WarmBuffer()
{
    BackendBuffer buffer(Batch * 40 + 64, Batch + 2);
    buffer.PopDebugGroup();
    return buffer;
}

template <class Append> void AppendBatches(benchmark::State& state, Append append)
{
    InstalledAllocator installed;
    BackendBuffer buffer = WarmBuffer();
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = installed.Allocator.TotalAllocations();
        for (uint32_t i = 0; i < Batch; ++i)
            append(buffer, i);
        allocations += installed.Allocator.TotalAllocations() - before;
        benchmark::DoNotOptimize(buffer.Payload());
        state.PauseTiming();
        buffer = WarmBuffer();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
    state.counters["allocs_per_batch"] = benchmark::Counter(double(allocations) / double(state.iterations()));
}

void AppendDrawIndexed(benchmark::State& state)
{
    AppendBatches(state, [](BackendBuffer& buffer, uint32_t i) { buffer.DrawIndexed(6, i * 6, 0); });
}
BENCHMARK(AppendDrawIndexed);

void AppendSetPSTextures(benchmark::State& state)
{
    AppendBatches(state, [](BackendBuffer& buffer, uint32_t) { buffer.SetPSTextures(0, 5, TextureIds); });
}
BENCHMARK(AppendSetPSTextures);

// The render contexts' starting capacities (160 bytes, 10 headers): growth
// included, amortised over the batch.
void AppendDrawIndexedFromContextCapacity(benchmark::State& state)
{
    InstalledAllocator installed;
    for (auto _ : state) {
        BackendBuffer buffer(160, 10);
        for (uint32_t i = 0; i < Batch; ++i)
            buffer.DrawIndexed(6, i * 6, 0);
        benchmark::DoNotOptimize(buffer.Payload());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
}
BENCHMARK(AppendDrawIndexedFromContextCapacity);

// Baseline: the same payloads and headers appended to reserved std::vectors.
struct VectorStream {
    VectorStream()
    {
        Payload.reserve(Batch * 40 + 64);
        Headers.reserve(Batch + 2);
    }
    void Append(uint32_t type, const void* payload, size_t size)
    {
        const size_t offset = Payload.size();
        Payload.resize(offset + size);
        std::memcpy(Payload.data() + offset, payload, size);
        Headers.push_back(MakeCommandHeader(type, uint32_t(offset)));
    }
    std::vector<uint8_t> Payload;
    std::vector<uint64_t> Headers;
};

template <class Append> void VectorBatches(benchmark::State& state, Append append)
{
    VectorStream stream;
    for (auto _ : state) {
        for (uint32_t i = 0; i < Batch; ++i)
            append(stream, i);
        benchmark::DoNotOptimize(stream.Payload.data());
        state.PauseTiming();
        stream.Payload.clear();
        stream.Headers.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
}

void VectorBaselineDrawIndexed(benchmark::State& state)
{
    VectorBatches(state, [](VectorStream& stream, uint32_t i) {
        const DrawIndexedPayload payload{6, i * 6, 0, 0};
        stream.Append(BC_DrawIndexed, &payload, sizeof(payload));
    });
}
BENCHMARK(VectorBaselineDrawIndexed);

void VectorBaselineSetPSTextures(benchmark::State& state)
{
    VectorBatches(state, [](VectorStream& stream, uint32_t) {
        uint8_t payload[32] = {};
        const SlotListHead head{0, 5};
        std::memcpy(payload, &head, sizeof(head));
        std::memcpy(payload + sizeof(head), TextureIds, sizeof(TextureIds));
        stream.Append(BC_SetPSTextures, payload, sizeof(payload));
    });
}
BENCHMARK(VectorBaselineSetPSTextures);

} // namespace
} // namespace mirzel
