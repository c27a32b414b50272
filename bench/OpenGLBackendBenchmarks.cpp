// The OpenGL back end's command execution against the recording GL stand-in
// (counting only): nanoseconds per command of a 100k-command stream, GL calls
// per frame with repeated states and with every state changing, each stream
// with and without the state caches, and back-end allocations per
// steady-state frame (goal: 0).
//
// The back end has no switch to turn its caches off, so the uncached runs
// execute the same stream one command at a time with a custom effect (an
// empty handler) before each: the path that forgets every cached binding
// while the frame's constant-buffer contents stay valid. The reset's own GL
// calls are counted apart ("reset_calls_per_frame") and left out of
// "gl_calls_per_frame", which then holds what the commands issue when
// nothing is known to be bound. The selected index buffer and stencil
// reference survive that reset, as they do for any custom effect. The reset
// also puts blending, masks and enables into known values, so pipeline
// fields equal to those issue nothing: a back end without caches lies
// between the two counters' sum and "gl_calls_per_frame" alone.
#include "common/BackendLog.h"
#include "gl/OpenGLBackend.h"

#include "testing/FakeGL.h"
#include "testing/StandardFrame.h"

#include "memory/LibraryAllocation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace mirzel {
namespace {

class CountingBackendAllocator final : public IBackendAllocator {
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

// Does nothing: executing it is only the back end's cache reset.
class EmptyEffectHandler final : public ICustomEffectHandler {
public:
    void SetBackend(RendererBackend*) override { }
    void ExecuteEffect(const void*, void*) override { }
    void FinishEffect(const void*, void*) override { }
};

void ExecuteFrames(benchmark::State& state, bool varying, bool cached)
{
    // The streams allocate through the library allocator.
    struct LibraryAllocator final : IAllocator {
        void* Allocate(size_t size) override { return std::malloc(size); }
        void* Reallocate(void* pointer, size_t size) override { return std::realloc(pointer, size); }
        void Free(void* pointer) override { std::free(pointer); }
        void* AllocateAligned(size_t size, size_t alignment) override
        {
            return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        }
        void FreeAligned(void* pointer) override { std::free(pointer); }
    } libraryAllocator;
    SetLibraryAllocator(&libraryAllocator);
    testing::FakeGL gl;
    gl.Recording = false;
    GLLoader loader([](const char*) {});
    CountingBackendAllocator allocator;
    struct : IBackendLogHandler {
        void Log(uint32_t, const char*, uint64_t) override { }
    } log;
    OpenGLBackendSettings settings;
    settings.Allocator = &allocator;
    settings.LogHandler = &log;
    EmptyEffectHandler effects;
    settings.CustomEffectHandler = &effects;
    {
        OpenGLBackend backend(settings, gl.Resolver(), loader);
        backend.CreateShaders();
        testing::CreateFrameResources(backend);
        // Six commands per draw: about 100k commands.
        testing::RenderingStream stream;
        testing::WriteFrame(stream, 100000 / 6, varying);
        const BackendBufferView view = stream.View();
        const float constants[64] = {};
        const ConstantBufferUpdate updates[2] = {{30, 0, constants, sizeof(constants)},
                                                 {31, 0, constants, sizeof(constants)}};
        // One frame first: the framebuffer cache fills on first use.
        backend.BeginCommands();
        backend.ExecuteRenderingCommands(&view, 1, updates, 2);
        // The GL calls of one cache reset, taken off the uncached counts.
        const uint64_t resetBefore = gl.CallCount;
        backend.ExecuteCustomEffect(nullptr);
        const uint64_t resetCalls = gl.CallCount - resetBefore;
        uint64_t calls = 0;
        uint64_t allocations = 0;
        uint64_t frames = 0;
        for (auto _ : state) {
            const uint64_t callsBefore = gl.CallCount;
            const uint64_t allocationsBefore = allocator.Allocations;
            backend.BeginCommands();
            if (cached) {
                backend.ExecuteRenderingCommands(&view, 1, updates, 2);
            } else {
                backend.ExecuteRenderingCommands(nullptr, 0, updates, 2);
                for (uint32_t i = 0; i < view.CommandCount; ++i) {
                    const BackendBufferView one{view.Headers + i, view.Payload, 1, view.PayloadLength};
                    backend.ExecuteCustomEffect(nullptr);
                    backend.ExecuteRenderingCommands(&one, 1, nullptr, 0);
                }
            }
            backend.EndCommands();
            calls += gl.CallCount - callsBefore;
            if (!cached)
                calls -= resetCalls * view.CommandCount;
            allocations += allocator.Allocations - allocationsBefore;
            ++frames;
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * view.CommandCount);
        state.counters["commands"] = double(view.CommandCount);
        state.counters["ns_per_command"] =
            benchmark::Counter(double(view.CommandCount) * double(state.iterations()),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["gl_calls_per_frame"] = double(calls) / double(frames ? frames : 1);
        state.counters["reset_calls_per_frame"] = cached ? 0.0 : double(resetCalls * view.CommandCount);
        state.counters["allocations_per_frame"] = double(allocations) / double(frames ? frames : 1);
    }
    SetLibraryAllocator(nullptr);
}

void BM_GLExecuteRepeatedStates(benchmark::State& state)
{
    ExecuteFrames(state, false, true);
}
BENCHMARK(BM_GLExecuteRepeatedStates)->Unit(benchmark::kMillisecond);

void BM_GLExecuteRepeatedStatesUncached(benchmark::State& state)
{
    ExecuteFrames(state, false, false);
}
BENCHMARK(BM_GLExecuteRepeatedStatesUncached)->Unit(benchmark::kMillisecond);

void BM_GLExecuteChangingStates(benchmark::State& state)
{
    ExecuteFrames(state, true, true);
}
BENCHMARK(BM_GLExecuteChangingStates)->Unit(benchmark::kMillisecond);

void BM_GLExecuteChangingStatesUncached(benchmark::State& state)
{
    ExecuteFrames(state, true, false);
}
BENCHMARK(BM_GLExecuteChangingStatesUncached)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
