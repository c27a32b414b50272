// The Direct3D 11 back end's executor over a device seam that does nothing,
// on the same ~100k-command frames as the OpenGL back end over its recording
// GL (OpenGLBackendBenchmarks.cpp): ns per command, device calls per frame
// with the bound-state cache and without (a cache reset before every
// command), and back-end allocations per steady frame.
#include "common/BackendLog.h"
#include "d3d11/Dx11Backend.h"
#include "testing/NullDx11Device.h"
#include "testing/StandardFrame.h"

#include "memory/LibraryAllocation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace mirzel {
namespace {

// Counts every allocation the back end requests, aligned ones included, since AlignedAllocate
// forwards to Allocate; frees are not counted.
class CountingAllocator final : public IBackendAllocator {
public:
    void* Allocate(uint64_t size) override
    {
        ++Allocations;
        return std::malloc(size_t(size));
    }
    void Deallocate(void* memory) override { std::free(memory); }
    void* AlignedAllocate(uint64_t, uint64_t size) override { return Allocate(size); }
    void AlignedDeallocate(void* memory) override { std::free(memory); }
    uint64_t Allocations = 0;
};

class EmptyEffectHandler final : public ICustomEffectHandler {
public:
    void SetBackend(RendererBackend*) override { }
    void ExecuteEffect(const void*, void*) override { }
    void FinishEffect(const void*, void*) override { }
};

void ExecuteFrames(benchmark::State& state, bool varying, bool cached)
{
    // The library's allocator for this run: plain malloc with no counting, so only the back end's
    // allocations are reported.
    struct LibraryAllocator final : IAllocator {
        void* Allocate(size_t size) override { return std::malloc(size); }
        void* Reallocate(void* pointer, size_t size) override { return std::realloc(pointer, size); }
        void Free(void* pointer) override { std::free(pointer); }
        void* AllocateAligned(size_t size, size_t alignment) override
        {
            // aligned_alloc wants a size that is a multiple of the alignment, so the size is
            // rounded up: 10 bytes at alignment 16 become 16.
            return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        }
        void FreeAligned(void* pointer) override { std::free(pointer); }
    } libraryAllocator;
    SetLibraryAllocator(&libraryAllocator);
    testing::NullDx11Device device;
    CountingAllocator allocator;
    struct : IBackendLogHandler {
        void Log(uint32_t, const char*, uint64_t) override { }
    } log;
    EmptyEffectHandler effects;
    Dx11BackendSettings settings;
    settings.Device = &device;
    settings.Allocator = &allocator;
    settings.LogHandler = &log;
    settings.CustomEffectHandler = &effects;
    {
        Dx11Backend backend(settings);
        static const uint8_t bytecode[4] = {};
        dx11::ShaderBlobSet blobs;
        // Every shader blob points at the same four zero bytes.
        for (dx11::ShaderBlob& blob : blobs.Blobs)
            blob = {bytecode, sizeof(bytecode)};
        backend.CreateShaders(&blobs);
        testing::CreateFrameResources(backend);
        testing::RenderingStream stream;
        testing::WriteFrame(stream, 100000 / 6, varying);
        const BackendBufferView view = stream.View();
        const float constants[8192] = {};
        const ConstantBufferUpdate updates[2] = {{30, 0, constants, 8192}, {31, 0, constants, sizeof(constants)}};
        // An untimed first frame runs before measurement, so first-frame work is not part of the
        // figures.
        backend.BeginCommands();
        backend.ExecuteRenderingCommands(&view, 1, updates, 2);
        // Records the device calls made by one ExecuteCustomEffect, which resets the bound-state
        // cache; the uncached mode subtracts them once per command.
        const uint64_t resetBefore = device.CallCount;
        backend.ExecuteCustomEffect(nullptr);
        const uint64_t resetCalls = device.CallCount - resetBefore;
        uint64_t calls = 0;
        uint64_t allocations = 0;
        uint64_t frames = 0;
        for (auto _ : state) {
            const uint64_t callsBefore = device.CallCount;
            const uint64_t allocationsBefore = allocator.Allocations;
            backend.BeginCommands();
            if (cached) {
                backend.ExecuteRenderingCommands(&view, 1, updates, 2);
            } else {
                // In uncached mode, the constant updates are applied with no commands, then each
                // command runs alone after a reset, so no bound state carries over between
                // commands.
                backend.ExecuteRenderingCommands(nullptr, 0, updates, 2);
                for (uint32_t i = 0; i < view.CommandCount; ++i) {
                    // A one-command view over the same payload; the header's offset refers into
                    // the full payload, so the whole payload is passed.
                    const BackendBufferView one{view.Headers + i, view.Payload, 1, view.PayloadLength};
                    backend.ExecuteCustomEffect(nullptr);
                    backend.ExecuteRenderingCommands(&one, 1, nullptr, 0);
                }
            }
            backend.EndCommands();
            calls += device.CallCount - callsBefore;
            // This leaves only the calls made by the commands themselves.
            if (!cached)
                calls -= resetCalls * view.CommandCount;
            allocations += allocator.Allocations - allocationsBefore;
            ++frames;
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * view.CommandCount);
        state.counters["commands"] = double(view.CommandCount);
        // The inverted rate of commands processed gives the time per command.
        state.counters["ns_per_command"] =
            benchmark::Counter(double(view.CommandCount) * double(state.iterations()),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // The divisor is at least one, which guards against a run with no iterations.
        state.counters["device_calls_per_frame"] = double(calls) / double(frames ? frames : 1);
        state.counters["allocations_per_frame"] = double(allocations) / double(frames ? frames : 1);
    }
    SetLibraryAllocator(nullptr);
}

// Frames written with varying false, executed with the bound-state cache.
void BM_Dx11ExecuteRepeatedStates(benchmark::State& state)
{
    ExecuteFrames(state, false, true);
}
BENCHMARK(BM_Dx11ExecuteRepeatedStates)->Unit(benchmark::kMillisecond);

// The same frames, with each command run after a cache reset.
void BM_Dx11ExecuteRepeatedStatesUncached(benchmark::State& state)
{
    ExecuteFrames(state, false, false);
}
BENCHMARK(BM_Dx11ExecuteRepeatedStatesUncached)->Unit(benchmark::kMillisecond);

// Frames written with varying true, executed with the cache.
void BM_Dx11ExecuteChangingStates(benchmark::State& state)
{
    ExecuteFrames(state, true, true);
}
BENCHMARK(BM_Dx11ExecuteChangingStates)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
