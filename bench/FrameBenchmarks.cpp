#include "BenchAllocator.h"
#include "DroppingBackend.h"
#include "FrameCounters.h"
#include "ExecutorFrameFixture.h"
#include "core/LibraryImpl.h"
#include "execution/RepeatedPattern.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"

#include <mirzel/Path.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>
#include <mirzel/ShaderManager.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

// Whole frames of one kind of item, each done as an engine does it: a buffer
// from the library's warm command-buffer pool, the items recorded into it,
// processed by a scene (pre-pass, batching, executors), executed (geometry
// generated into mapped memory, streams handed to a back end that drops
// them), and the buffer released back to the pool. Counters give CPU
// nanoseconds per item for the whole frame and for each of its three parts;
// errors_per_frame above 0 means some items were not drawn.

namespace mirzel {
namespace {

constexpr uint32_t Items = 10000;
// Vector art: 200 filled paths of 50 cubics each, the same paths every frame.
constexpr uint32_t PathItems = 200;
constexpr uint32_t CubicsPerPath = 50;
constexpr uint32_t TargetWidth = 1920;
constexpr uint32_t TargetHeight = 1080;

using bench::CountingMalloc;
using bench::ErrorCountingLog;

// CPU time of this thread (the scene processes and executes on the calling
// thread), so that a busy machine does not count its other work.
uint64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// The path kinds past the first fill under the non-zero rule, by each
// render method: the CPU tessellation, the stencil wound on the GPU, the
// path atlas.
enum class ItemKind { Rects, RoundedRects, Circles, Images, Paths, PathsNonZero, PathsOnGpu, PathsInAtlas };

bool IsPaths(ItemKind kind)
{
    return kind >= ItemKind::Paths;
}

uint32_t ItemCount(ItemKind kind, uint32_t items = Items)
{
    return IsPaths(kind) ? PathItems : items;
}

// A wavy closed outline around (x, y): cubics between points on a circle
// whose radius swings, so the outline is concave in places.
Path* MakeWavyPath(float x, float y, uint32_t seed)
{
    Path* path = Path::Create();
    if (!path)
        std::abort();
    constexpr float Turn = 6.2831853f;
    const auto point = [&](float t) {
        const float radius = 30.0f + 10.0f * std::sin(t * 7.0f + float(seed));
        return Vec2{x + radius * std::cos(t), y + radius * std::sin(t)};
    };
    path->MoveTo(point(0.0f));
    for (uint32_t i = 0; i < CubicsPerPath; ++i) {
        const float t0 = Turn * float(i) / CubicsPerPath, t1 = Turn * float(i + 1) / CubicsPerPath;
        const float third = (t1 - t0) / 3.0f;
        const Vec2 a = point(t0 + third), b = point(t1 - third);
        path->CubicTo({a.X + 2.0f, a.Y - 2.0f}, {b.X - 2.0f, b.Y + 2.0f}, point(t1));
    }
    path->Close();
    return path;
}

Paint ItemPaint(uint32_t i)
{
    Paint paint;
    paint.PaintColor.Alpha = 1.0f;
    paint.PaintColor.Red = float(i % 4) * 0.25f;
    paint.PaintColor.Green = 0.5f;
    paint.PaintColor.Blue = 1.0f - float(i % 4) * 0.25f;
    return paint;
}

void RecordItems(CommandBuffer& buffer, ItemKind kind, uint32_t count, Image image, const std::vector<Path*>& paths)
{
    for (uint32_t i = 0; i < count; ++i) {
        const float x = float(i % 160) * 12.0f;
        const float y = float(i / 160) * 16.0f;
        Paint paint = ItemPaint(i);
        paint.FillRule = IsPaths(kind) && kind != ItemKind::Paths ? 1 : 0;
        switch (kind) {
        case ItemKind::Rects:
            buffer.FillRect(Rect{x + 0.25f, y + 0.5f, 0, 10.5f, 12.25f}, paint);
            break;
        case ItemKind::RoundedRects:
            buffer.FillRoundedRect(Rect{x, y, 0, 11, 14}, CornerRadii{2, 3, 4, 5}, paint);
            break;
        case ItemKind::Circles:
            buffer.FillCircle(Circle{x + 6, y + 8, 0, 5.5f}, paint);
            break;
        case ItemKind::Images:
            buffer.DrawImage(image, Rect{0, 0, 0, 16, 16}, Rect{x, y, 0, 12, 12}, paint);
            break;
        case ItemKind::Paths:
        case ItemKind::PathsNonZero:
        case ItemKind::PathsOnGpu:
        case ItemKind::PathsInAtlas:
            buffer.FillPath(paths[i], paint);
            break;
        }
    }
}

// A library on a dropping back end, taking memory from a counting heap and
// counting errors, with its pools sized for whole frames and a scene drawing
// into a TargetWidth x TargetHeight target of the host's.
struct FrameScene {
    CountingMalloc Heap;
    ErrorCountingLog Log;
    bench::DroppingBackend Backend;
    LibraryImpl* Library = nullptr;
    SceneImpl* Scene = nullptr;

    FrameScene(RenderingLibraryParams params, uint32_t pooledBuffers, bool multisampling = false)
    {
        params.Allocator = &Heap;
        params.LogHandler = &Log;
        Backend.SetMultisampling(multisampling);
        Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        if (!Library)
            std::abort();
        Library->AttachBackend(&Backend);
        Library->SetCommandBufferPoolMaxCount(pooledBuffers);
        Library->SetCommandBufferPoolMaxSize(1u << 26);
        Library->SetBackendBufferPoolMaxCount(4);
        Library->SetBackendBufferPoolMaxSize(1u << 28);
        Scene = Library->CreateScene(nullptr);
        TextureDesc desc{};
        desc.Width = desc.ContentWidth = TargetWidth;
        desc.Height = desc.ContentHeight = TargetHeight;
        desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
        Scene->SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(1)), desc, nullptr, DepthStencilDesc{});
    }
    ~FrameScene()
    {
        Scene->Destroy();
        Library->DestroyRenderingResources();
        Library->Uninitialize();
    }
    FrameScene(const FrameScene&) = delete;
    FrameScene& operator=(const FrameScene&) = delete;

    // A 16 x 16 image of zero texels; `usage` 4 marks it premultiplied.
    Image CreateImage(uint32_t usage)
    {
        static const uint8_t texels[16 * 16 * 4] = {};
        const Image image = mirzel::Library::GetImageName();
        ImageDescription desc;
        desc.Width = desc.ContentWidth = 16;
        desc.Height = desc.ContentHeight = 16;
        desc.MipLevels = 1;
        desc.Usage = usage;
        CommandBuffer* setup = mirzel::Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
        setup->CreateImageWithData(image, desc, const_cast<uint8_t*>(texels), sizeof(texels), false);
        Scene->ExecuteBuffers(&setup, 1, nullptr);
        setup->Release();
        return image;
    }
};

void BM_Frame(benchmark::State& state, ItemKind kind, uint32_t itemCount = Items)
{
    RenderingLibraryParams params;
    if (kind == ItemKind::PathsOnGpu)
        params.Options = "--allowGPUHeavyFillPathAlgorithm";
    if (kind == ItemKind::PathsInAtlas) {
        params.UsePathAtlas = 1;
        params.PathAtlasSize = 2048;
        params.PathAtlasCellSize = 128;
    }
    // The path atlas is used only where multisampling is.
    FrameScene frameScene(params, 16, kind == ItemKind::PathsInAtlas);
    const CountingMalloc& heap = frameScene.Heap;
    const ErrorCountingLog& log = frameScene.Log;
    const bench::DroppingBackend& backend = frameScene.Backend;
    LibraryImpl* library = frameScene.Library;
    SceneImpl* scene = frameScene.Scene;
    const Image image = kind == ItemKind::Images ? frameScene.CreateImage(0) : Library::GetImageName();
    const uint32_t count = ItemCount(kind, itemCount);
    std::vector<Path*> paths;
    if (IsPaths(kind)) {
        for (uint32_t i = 0; i < PathItems; ++i)
            paths.push_back(MakeWavyPath(48.0f + float(i % 20) * 92.0f, 48.0f + float(i / 20) * 100.0f, i));
    }
    const Color clear;

    uint64_t recording = 0;
    uint64_t processing = 0;
    uint64_t execution = 0;
    const auto frame = [&] {
        const uint64_t start = ThreadCpuNanoseconds();
        CommandBuffer* buffer = library->ObtainCommandBuffer(4096, 0, CommandBuffer::NoOptions);
        if (!buffer)
            std::abort();
        buffer->Clear(clear, false);
        RecordItems(*buffer, kind, count, image, paths);
        const uint64_t recorded = ThreadCpuNanoseconds();
        SceneBackendBuffers* result = scene->ProcessBuffers(&buffer, 1, nullptr);
        const uint64_t processed = ThreadCpuNanoseconds();
        scene->ExecuteBackendBuffers(result, nullptr);
        if (result)
            result->Release();
        const uint64_t executed = ThreadCpuNanoseconds();
        buffer->Release();
        recording += recorded - start;
        processing += processed - recorded;
        execution += executed - processed;
    };
    // Warm frames grow the pooled buffer, the scene's lists and the back
    // end's buffers to what a frame needs.
    for (int warm = 0; warm < 8; ++warm)
        frame();
    recording = processing = execution = 0;
    const uint64_t calls = heap.Calls();
    const uint64_t views = backend.RenderingViews();
    const uint64_t created = backend.BufferCreations();
    const uint64_t errors = log.Errors();
    for (auto _ : state)
        frame();
    const double items = double(state.iterations()) * count;
    state.SetItemsProcessed(int64_t(items));
    state.counters["ns_per_item"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["recording_ns_per_item"] = double(recording) / items;
    state.counters["processing_ns_per_item"] = double(processing) / items;
    state.counters["execution_ns_per_item"] = double(execution) / items;
    state.counters["allocations_per_frame"] = double(heap.Calls() - calls) / double(state.iterations());
    state.counters["views_per_frame"] = double(backend.RenderingViews() - views) / double(state.iterations());
    state.counters["buffers_created_per_frame"] =
        double(backend.BufferCreations() - created) / double(state.iterations());
    state.counters["errors_per_frame"] = double(log.Errors() - errors) / double(state.iterations());

    for (Path* path : paths)
        path->Release();
}
BENCHMARK_CAPTURE(BM_Frame, Rects, ItemKind::Rects)->Unit(benchmark::kMillisecond);
// Goal: an item of a frame of 100,000 within 1.2 times one of 10,000.
BENCHMARK_CAPTURE(BM_Frame, Rects100000, ItemKind::Rects, 100000u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, RoundedRects, ItemKind::RoundedRects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, Circles, ItemKind::Circles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, Images, ItemKind::Images)->Unit(benchmark::kMillisecond);
// Goal: a steady frame of these paths within 2.7 ms.
BENCHMARK_CAPTURE(BM_Frame, Paths200x50Cubics, ItemKind::Paths)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, Paths200x50CubicsNonZero, ItemKind::PathsNonZero)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, Paths200x50CubicsOnGpu, ItemKind::PathsOnGpu)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, Paths200x50CubicsInAtlas, ItemKind::PathsInAtlas)->Unit(benchmark::kMillisecond);

// 1,000 sublayers a frame against the same content drawn inline: an image at
// opacity 0.8 (a simple sublayer, drawn straight into its parent), two
// overlapping rectangles (a sublayer composed from its own region) and those
// with multiply (the blend step: a region of the target and two draws more).
// Counters per frame: library allocations once warm, draw calls and
// render-target changes.
enum class SublayerCase { InlineImages, SimpleSublayers, InlineRects, Sublayers, MultiplySublayers };
constexpr uint32_t Sublayers = 1000;

void RecordSublayerItems(CommandBuffer& buffer, SublayerCase kind, Image image, Shader* multiply)
{
    SublayerDesc desc;
    desc.PaintColor = Color{0.8f, 1.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < Sublayers; ++i) {
        const float x = float(i % 40) * 48.0f;
        const float y = float(i / 40) * 40.0f;
        Paint paint = ItemPaint(i);
        CommandBuffer* target = &buffer;
        if (kind == SublayerCase::SimpleSublayers || kind == SublayerCase::Sublayers)
            target = buffer.CreateSubBuffer(256, desc, false);
        else if (kind == SublayerCase::MultiplySublayers)
            target = buffer.BeginSublayer(256, desc, &multiply, 1, false);
        if (!target)
            std::abort();
        if (kind == SublayerCase::InlineImages || kind == SublayerCase::SimpleSublayers) {
            paint.PaintColor = Color{kind == SublayerCase::InlineImages ? 0.8f : 1.0f, 1.0f, 1.0f, 1.0f};
            target->DrawImage(image, Rect{0, 0, 0, 16, 16}, Rect{x, y, 0, 32, 32}, paint);
        } else {
            target->FillRect(Rect{x, y, 0, 24, 24}, paint);
            target->FillRect(Rect{x + 8, y + 8, 0, 24, 24}, ItemPaint(i + 1));
        }
        if (target != &buffer)
            target->EndSublayer();
    }
}

void BM_SublayerFrame(benchmark::State& state, SublayerCase kind)
{
    FrameScene frameScene(RenderingLibraryParams{}, Sublayers + 16);
    const CountingMalloc& heap = frameScene.Heap;
    const ErrorCountingLog& log = frameScene.Log;
    const bench::DroppingBackend& backend = frameScene.Backend;
    SceneImpl* scene = frameScene.Scene;
    // Premultiplied: a simple sublayer draws it as it is.
    const Image image = frameScene.CreateImage(4);
    ShaderManager* shaders = GetSceneShaderManager(scene);
    Shader* multiply = shaders ? shaders->CreateBlendModeShader(1) : nullptr;
    if (!multiply)
        std::abort();
    const Color clear;

    uint64_t recording = 0;
    uint64_t processing = 0;
    uint64_t execution = 0;
    const auto frame = [&] {
        const uint64_t start = ThreadCpuNanoseconds();
        CommandBuffer* buffer = frameScene.Library->ObtainCommandBuffer(4096, 0, CommandBuffer::NoOptions);
        if (!buffer)
            std::abort();
        buffer->Clear(clear, false);
        RecordSublayerItems(*buffer, kind, image, multiply);
        const uint64_t recorded = ThreadCpuNanoseconds();
        SceneBackendBuffers* result = scene->ProcessBuffers(&buffer, 1, nullptr);
        const uint64_t processed = ThreadCpuNanoseconds();
        scene->ExecuteBackendBuffers(result, nullptr);
        if (result)
            result->Release();
        buffer->Release();
        const uint64_t executed = ThreadCpuNanoseconds();
        recording += recorded - start;
        processing += processed - recorded;
        execution += executed - processed;
    };
    for (int warm = 0; warm < 8; ++warm)
        frame();
    recording = processing = execution = 0;
    const uint64_t calls = heap.Calls();
    const uint64_t draws = backend.Draws();
    const uint64_t targets = backend.TargetChanges();
    const uint64_t errors = log.Errors();
    for (auto _ : state)
        frame();
    const double frames = double(state.iterations());
    const double items = frames * Sublayers;
    state.SetItemsProcessed(int64_t(items));
    state.counters["cpu_ns_per_item"] = double(recording + processing + execution) / items;
    state.counters["recording_ns_per_item"] = double(recording) / items;
    state.counters["processing_ns_per_item"] = double(processing) / items;
    state.counters["execution_ns_per_item"] = double(execution) / items;
    state.counters["allocations_per_frame"] = double(heap.Calls() - calls) / frames;
    state.counters["draws_per_frame"] = double(backend.Draws() - draws) / frames;
    state.counters["target_changes_per_frame"] = double(backend.TargetChanges() - targets) / frames;
    state.counters["errors_per_frame"] = double(log.Errors() - errors) / frames;

    multiply->Release();
}
// Goals: a simple sublayer within 4x its image drawn inline; multiply adds
// one region and two draws to a sublayer; no allocations in a steady frame.
BENCHMARK_CAPTURE(BM_SublayerFrame, InlineImages1000, SublayerCase::InlineImages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SublayerFrame, SimpleSublayers1000, SublayerCase::SimpleSublayers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SublayerFrame, InlineRects1000, SublayerCase::InlineRects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SublayerFrame, Sublayers1000, SublayerCase::Sublayers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SublayerFrame, MultiplySublayers1000, SublayerCase::MultiplySublayers)
    ->Unit(benchmark::kMillisecond);

// An 8 x 8 tile of an atlas region repeated over 4096 x 4096: 262,144
// quads appended. Goal: a quad at most what an image rectangle costs
// (BM_ExecuteDrawImages).
PatternRequest LargePattern()
{
    PatternRequest request;
    request.Destination = Rect{0, 0, 0, 4096, 4096};
    request.HasSource = true;
    request.Source = Rect{64, 64, 0, 8, 8};
    request.TextureWidth = request.TextureHeight = 1024;
    return request;
}
constexpr uint32_t PatternQuads = (4096 / 8) * (4096 / 8);

void BM_PatternQuads(benchmark::State& state)
{
    bench::ExecutorFrame frame;
    const PatternRequest request = LargePattern();
    for (auto _ : state) {
        frame.Begin();
        DrawRepeatedPattern(frame.Lists, request, PatternQuads);
        benchmark::DoNotOptimize(frame.Lists.Rects.Data());
    }
    state.counters["quads_per_frame"] = double(frame.Lists.Rects.Size());
    state.SetItemsProcessed(int64_t(state.iterations()) * PatternQuads);
}
BENCHMARK(BM_PatternQuads)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
