// The anchor's scenes (ui_scene.h, plain data from fixed seeds) drawn by
// NanoVG and by the library in one run, so that the ratio of the two means
// something on a shared machine:
// - NanoVG: nvgBeginFrame .. nvgEndFrame on its GL3 back end over a GL that
//   only counts (the anchor's null GL), as the anchor's own harness times it;
// - the library: the scene recorded through the public interface into a
//   buffer of the warm pool, processed and executed into a back end that
//   drops its streams; paths are made anew every frame, as NanoVG's are.
// Counters per frame: library allocations, vertex and index buffers created;
// errors_per_frame above 0 means something was not drawn.
//
// The paths scene, 200 self-crossing scribbles of 50 cubics (735 to 959
// flattened points each), on the default route costs many times NanoVG's
// frame: the fill mesh sweeps every crossing on the CPU (each scribble
// crosses itself thousands of times, and the anti-aliased fill sweeps the
// outline, its inner offset and the mesh), where NanoVG, like the GPU-wound
// route, only emits a fan per contour and leaves the winding to the stencil.
// The mesh and its one-pixel fringe are what the default route prescribes
// for fills (path fill tessellation); the GPU-wound route
// ("--allowGPUHeavyFillPathAlgorithm") is the one to set beside NanoVG.

#include "BenchAllocator.h"
#include "DroppingBackend.h"
#include "FrameCounters.h"

#include "core/LibraryImpl.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"

#include <mirzel/CommandBuffer.h>
#include <mirzel/Path.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>

extern "C" {
#include "gl_backend.h"
#include "nanovg.h"
#include "ui_scene.h"
}

namespace mirzel {
namespace {

// CPU time of this thread: the scene processes and executes here.
uint64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

struct SceneFree {
    void operator()(UiScene* scene) const { std::free(scene); }
};
using ScenePtr = std::unique_ptr<UiScene, SceneFree>;

using bench::CountingMalloc;
using bench::ErrorCountingLog;

Color ToColor(uint32_t rgba)
{
    Color color;
    color.Red = float((rgba >> 24) & 0xFF) / 255.0f;
    color.Green = float((rgba >> 16) & 0xFF) / 255.0f;
    color.Blue = float((rgba >> 8) & 0xFF) / 255.0f;
    color.Alpha = float(rgba & 0xFF) / 255.0f;
    return color;
}

// The scene's paths, made, recorded (filled, non-zero) and released.
void RecordPaths(CommandBuffer& buffer, const UiScene& scene)
{
    for (const UiPath& p : scene.paths) {
        Path* path = Path::Create();
        if (!path)
            std::abort();
        path->MoveTo({p.x0, p.y0});
        for (const float* c : p.seg)
            path->CubicTo({c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]});
        path->Close();
        Paint paint;
        paint.PaintColor = ToColor(p.rgba);
        paint.FillRule = 1;
        buffer.FillPath(path, paint);
        path->Release();
    }
}

void BM_AnchorPaths(benchmark::State& state, const char* options)
{
    const ScenePtr ui(ui_scene_create());
    if (!ui) {
        state.SkipWithError("no memory for the scene");
        return;
    }
    CountingMalloc heap;
    ErrorCountingLog log;
    bench::DroppingBackend backend;
    RenderingLibraryParams params;
    params.Allocator = &heap;
    params.LogHandler = &log;
    params.Options = options;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    if (!library)
        std::abort();
    library->AttachBackend(&backend);
    library->SetCommandBufferPoolMaxCount(4);
    library->SetCommandBufferPoolMaxSize(1u << 26);
    library->SetBackendBufferPoolMaxCount(4);
    library->SetBackendBufferPoolMaxSize(1u << 28);
    SceneImpl* scene = library->CreateScene(nullptr);
    TextureDesc desc{};
    desc.Width = desc.ContentWidth = uint32_t(UI_VIEW_W);
    desc.Height = desc.ContentHeight = uint32_t(UI_VIEW_H);
    desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
    scene->SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(1)), desc, nullptr, DepthStencilDesc{});

    uint64_t cpu = 0;
    const auto frame = [&] {
        const uint64_t start = ThreadCpuNanoseconds();
        CommandBuffer* buffer = library->ObtainCommandBuffer(4096, 0, CommandBuffer::NoOptions);
        if (!buffer)
            std::abort();
        buffer->Clear(Color{}, false);
        RecordPaths(*buffer, *ui);
        SceneBackendBuffers* result = scene->ProcessBuffers(&buffer, 1, nullptr);
        scene->ExecuteBackendBuffers(result, nullptr);
        if (result)
            result->Release();
        buffer->Release();
        cpu += ThreadCpuNanoseconds() - start;
    };
    for (int warm = 0; warm < 8; ++warm)
        frame();
    cpu = 0;
    const uint64_t calls = heap.Calls();
    const uint64_t buffers = backend.BufferCreations();
    const uint64_t errors = log.Errors();
    for (auto _ : state)
        frame();
    const double frames = double(state.iterations());
    state.SetItemsProcessed(int64_t(frames) * UI_PATHS);
    state.counters["cpu_us_per_frame"] = double(cpu) / frames / 1000.0;
    state.counters["allocations_per_frame"] = double(heap.Calls() - calls) / frames;
    state.counters["buffers_created_per_frame"] = double(backend.BufferCreations() - buffers) / frames;
    state.counters["errors_per_frame"] = double(log.Errors() - errors) / frames;

    scene->Destroy();
    library->DestroyRenderingResources();
    library->Uninitialize();
}
// The cached captures park released buffer pairs in the scene's caches, room
// for a frame of the scene's paths, so that later frames' new paths take
// them over instead of creating buffers.
#define MIRZEL_ANCHOR_CACHE "--enable-path-buffers-cache --path-buffers-cache-capacity=268435456"
BENCHMARK_CAPTURE(BM_AnchorPaths, Default, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorPaths, DefaultCached, MIRZEL_ANCHOR_CACHE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorPaths, GpuWound, "--allowGPUHeavyFillPathAlgorithm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorPaths, GpuWoundCached, "--allowGPUHeavyFillPathAlgorithm " MIRZEL_ANCHOR_CACHE)
    ->Unit(benchmark::kMillisecond);

// The anchor's own drawing of the scene, timed the same way.
void BM_AnchorPathsNanoVG(benchmark::State& state)
{
    const ScenePtr ui(ui_scene_create());
    NVGcontext* vg = ui ? gl_backend_create() : nullptr;
    if (!vg) {
        state.SkipWithError("no NanoVG context");
        return;
    }
    uint64_t cpu = 0;
    const auto frame = [&] {
        const uint64_t start = ThreadCpuNanoseconds();
        nvgBeginFrame(vg, UI_VIEW_W, UI_VIEW_H, 1.0f);
        for (const UiPath& p : ui->paths) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, p.x0, p.y0);
            for (const float* c : p.seg)
                nvgBezierTo(vg, c[0], c[1], c[2], c[3], c[4], c[5]);
            nvgClosePath(vg);
            nvgFillColor(vg, nvgRGBA((unsigned char)(p.rgba >> 24), (unsigned char)(p.rgba >> 16),
                                     (unsigned char)(p.rgba >> 8), (unsigned char)p.rgba));
            nvgFill(vg);
        }
        nvgEndFrame(vg);
        cpu += ThreadCpuNanoseconds() - start;
    };
    for (int warm = 0; warm < 8; ++warm)
        frame();
    cpu = 0;
    for (auto _ : state)
        frame();
    const double frames = double(state.iterations());
    state.SetItemsProcessed(int64_t(frames) * UI_PATHS);
    state.counters["cpu_us_per_frame"] = double(cpu) / frames / 1000.0;
    gl_backend_delete(vg);
}
BENCHMARK(BM_AnchorPathsNanoVG)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
