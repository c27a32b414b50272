#include "BenchAllocator.h"
#include "DroppingBackend.h"
#include "core/LibraryImpl.h"
#include "memory/ThreadScratchArena.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"

#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>
#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

// Frames of 10,000 rectangles on a 1920 x 1080 target, processed and executed
// into a back end that drops the streams: plain rectangles, or the same
// rectangles filled with four-stop linear gradients (whose colours come from
// a ramp row). Half of the gradient fills use 16 gradients whose ramps stay
// cached, the other half cycle through 2,048 distinct gradients, twice the
// ramp cache, so that every one of those misses and rebuilds its row. The
// library's allocations in the measured frames are counted: a steady frame
// makes none of its own. Beside them stands the frame memory the frame used:
// above 1 MiB it is destroyed at the frame's release and the next frame
// creates it again (its arena, block list and block), so such a frame shows
// those three.

namespace mirzel {
namespace {

constexpr uint32_t Rects = 10000;
constexpr uint32_t HotGradients = 16;
constexpr uint32_t ColdGradients = 2048;

class CountingMalloc final : public IAllocator {
public:
    void* Allocate(size_t size) override { return Count(std::malloc(size)); }
    void* Reallocate(void* pointer, size_t size) override { return Count(std::realloc(pointer, size)); }
    void Free(void* pointer) override { std::free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return Count(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
    }
    void FreeAligned(void* pointer) override { std::free(pointer); }
    std::atomic<uint64_t> Allocations{0};

private:
    void* Count(void* pointer)
    {
        Allocations.fetch_add(1, std::memory_order_relaxed);
        return pointer;
    }
};

Shader* MakeGradient(ShaderManager& manager, uint32_t index)
{
    const float shade = float(index % 251) / 251.0f;
    const float colors[16] = {1, 1, shade, 0, 1, 0, 1, shade, 1, shade, 0, 1, 1, 1, 1, shade}; // alpha first
    const float offsets[4] = {0.0f, 0.3f, 0.6f + float(index % 7) * 0.01f, 1.0f};
    GradientDescription desc;
    desc.Colors = colors;
    desc.Offsets = offsets;
    desc.StopCount = 4;
    const Vec2 points[2] = {{0, 0}, {16, 16}};
    return manager.CreateLinearGradient(points, desc);
}

void BM_GradientRects(benchmark::State& state, bool gradients)
{
    CountingMalloc heap;
    bench::DroppingBackend backend;
    RenderingLibraryParams params;
    params.Allocator = &heap;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    if (!library)
        std::abort();
    library->AttachBackend(&backend);
    // Pools with budgets, as a host keeps them, so that a steady frame reuses
    // its buffers and lists.
    library->SetCommandBufferPoolMaxCount(16);
    library->SetCommandBufferPoolMaxSize(1u << 26);
    library->SetBackendBufferPoolMaxCount(4);
    library->SetBackendBufferPoolMaxSize(1u << 28);
    SceneImpl* scene = library->CreateScene(nullptr);
    TextureDesc desc{};
    desc.Width = desc.ContentWidth = 1920;
    desc.Height = desc.ContentHeight = 1080;
    desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
    scene->SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(1)), desc, nullptr, DepthStencilDesc{});
    ShaderManager* manager = GetSceneShaderManager(scene);
    if (!manager)
        std::abort();
    std::vector<Shader*> hot;
    std::vector<Shader*> cold;
    for (uint32_t i = 0; i < HotGradients; ++i)
        hot.push_back(MakeGradient(*manager, i));
    for (uint32_t i = 0; i < ColdGradients; ++i)
        cold.push_back(MakeGradient(*manager, HotGradients + i));
    Paint paint;
    paint.PaintColor.Red = 0.5f;
    const Color clear;
    uint32_t nextCold = 0;
    uint64_t frameMemoryBytes = 0;

    const auto frame = [&] {
        CommandBuffer* buffer = library->ObtainCommandBuffer(1u << 20, 0, CommandBuffer::NoOptions);
        if (!buffer)
            std::abort();
        buffer->Clear(clear, false);
        for (uint32_t i = 0; i < Rects; ++i) {
            const Rect r{float(i % 100) * 19.0f, float(i / 100) * 10.0f, 0, 16, 8};
            if (!gradients)
                buffer->FillRect(r, paint);
            else if (i % 2 == 0)
                buffer->FillRect(r, paint, hot[i / 2 % HotGradients]);
            else
                buffer->FillRect(r, paint, cold[nextCold++ % ColdGradients]);
        }
        SceneBackendBuffers* result = scene->ProcessBuffers(&buffer, 1, nullptr);
        scene->ExecuteBackendBuffers(result, nullptr);
        if (result && result->FrameMemory)
            frameMemoryBytes = result->FrameMemory->GetPosition();
        if (result)
            result->Release();
        buffer->Release();
    };
    for (int warm = 0; warm < 4; ++warm)
        frame();
    const uint64_t before = heap.Allocations.load();
    for (auto _ : state)
        frame();
    const double items = double(state.iterations()) * Rects;
    state.counters["ns_per_item"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_frame"] =
        double(heap.Allocations.load() - before) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["frame_memory_KiB"] = double(frameMemoryBytes) / 1024.0;

    for (Shader* shader : hot)
        shader->Release();
    for (Shader* shader : cold)
        shader->Release();
    scene->Destroy();
    library->DestroyRenderingResources();
    library->Uninitialize();
}
BENCHMARK_CAPTURE(BM_GradientRects, Plain, false)->Name("BM_GradientRects/Plain")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GradientRects, HalfRampHits, true)
    ->Name("BM_GradientRects/HalfRampHits")
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirzel
