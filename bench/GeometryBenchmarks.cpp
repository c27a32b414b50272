#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/RectExecutors.h"
#include "execution/ShapeExecutors.h"
#include "geometry/FrameGeometry.h"
#include "geometry/GenerateFrameGeometry.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>

#include <benchmark/benchmark.h>

#include <vector>

// Per-item cost of turning recorded shapes into draw records (the executors:
// entries, items, reservations, deferred draws) and of generating their
// vertices and indices into mapped memory. One iteration is one frame of
// Items commands; "items" is the rate counter.

namespace mirzel {
namespace {

constexpr uint32_t Items = 10000;

// Installed first and removed last, so every member frees where it allocated.
struct InstalledAllocator {
    testing::CountingAllocator Allocator;
    InstalledAllocator() { SetLibraryAllocator(&Allocator); }
    ~InstalledAllocator()
    {
        ThreadScratchScope::DestroyFreeArenas();
        SetLibraryAllocator(nullptr);
    }
};

struct Frame {
    InstalledAllocator Installed;
    BackendIdCounters Ids;
    BackendResourceBuffer Library;
    BackendCommandContext Context;
    DynamicBuffers Constants{Ids, 1};
    ScratchBufferManager Ring;
    FrameGeometry Lists;
    PendingDraw Pending;
    uint8_t TransformChanged = 1;
    testing::RecordingBackend Backend;

    Frame()
    {
        ThreadScratchScope::Enter();
        Context.Init(1 << 20, 4096, 1);
        Ring.Init(Ids, 32768, 49152, 1);
        Backend.MappedBytes = 4 << 20;
        RenderTargetDesc target = InitialRenderTargetDesc();
        target.ColorId = 1;
        target.Texture.Width = 1024;
        target.Texture.Height = 1024;
        Context.State().RequestRenderTarget(target, ClearRequest{}, false);
        const float scale[2] = {1.0f, 1.0f};
        const uint8_t clip[64] = {};
        Context.State().SetTransformAndClip(Matrix4{}, scale, clip);
    }
    ~Frame()
    {
        ReleasePages();
        Lists = FrameGeometry{};
        Ring.DestroyResources(Library);
        Constants.DestroyResources(Library);
        Library.Clear();
        Context.Init(0, 0, 0);
        ThreadScratchScope::Leave();
    }
    // What the frame's execution does with the pages' copies.
    void ReleasePages()
    {
        Constants.HandOverPages([](const ConstantPage& page) { FreeConstantCopy(page.Data); });
    }
    void Begin()
    {
        ReleasePages();
        Lists.Clear();
        Ring.ResetCurrentEntry();
        Constants.EndFrame(Library);
        Constants.AdvanceFrame(DynamicBufferSettings{}, Library);
        Context.Resources().Clear();
        Context.Commands() = BackendBuffer(1 << 20, 4096);
        Pending = PendingDraw{};
        TransformChanged = 1;
    }
    ExecutorTarget Target() { return ExecutorTarget{Context, Constants, Ring, Lists, Pending, TransformChanged, 0, 1}; }
};

std::vector<FillRectCommand> Rectangles()
{
    std::vector<FillRectCommand> commands(Items);
    for (uint32_t i = 0; i < Items; ++i) {
        commands[i].PaintKind = 3;
        commands[i].Rect = RecordedRect{float(i % 100) * 10, float(i / 100) * 10, 0, 8, 8};
        commands[i].Color = RecordedColor{.Alpha = 1, .Blue = float(i % 3) * 0.5f, .Green = 0.5f, .Red = 1};
    }
    return commands;
}

void BM_ExecuteFillRects(benchmark::State& state)
{
    Frame frame;
    const std::vector<FillRectCommand> commands = Rectangles();
    std::vector<const FillRectCommand*> pointers;
    for (const FillRectCommand& command : commands)
        pointers.push_back(&command);
    for (auto _ : state) {
        frame.Begin();
        ExecutorTarget target = frame.Target();
        ExecuteFillRect(target, pointers.data(), Items, false, false, nullptr);
        FlushPendingDraw(frame.Context, frame.Pending);
        benchmark::DoNotOptimize(frame.Lists.Rects.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}
BENCHMARK(BM_ExecuteFillRects);

void BM_ExecuteFillCircles(benchmark::State& state)
{
    Frame frame;
    std::vector<FillCircleCommand> commands(Items);
    std::vector<const FillCircleCommand*> pointers;
    for (uint32_t i = 0; i < Items; ++i) {
        commands[i].Circle = RecordedCircle{float(i % 100) * 10, float(i / 100) * 10, 0, 4};
        commands[i].Color = RecordedColor{.Alpha = 1, .Blue = 1, .Green = 0, .Red = 0};
        pointers.push_back(&commands[i]);
    }
    for (auto _ : state) {
        frame.Begin();
        ExecutorTarget target = frame.Target();
        ExecuteFillCircle(target, pointers.data(), Items, false, nullptr);
        FlushPendingDraw(frame.Context, frame.Pending);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}
BENCHMARK(BM_ExecuteFillCircles);

// Generation alone: the frame's records are made once, then generated again
// and again into the same mapped memory.
template <class Execute> void Generate(benchmark::State& state, Execute&& execute)
{
    Frame frame;
    frame.Begin();
    execute(frame);
    GeometryBufferSet* slot = frame.Ring.Entry(frame.Ring.CurrentIndex());
    for (auto _ : state) {
        GenerateFrameGeometry(frame.Lists, slot, frame.Backend);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}

void BM_GenerateAntialiasedRects(benchmark::State& state)
{
    const std::vector<FillRectCommand> commands = Rectangles();
    Generate(state, [&](Frame& frame) {
        std::vector<const FillRectCommand*> pointers;
        for (const FillRectCommand& command : commands)
            pointers.push_back(&command);
        ExecutorTarget target = frame.Target();
        ExecuteFillRect(target, pointers.data(), Items, false, false, nullptr);
    });
}
BENCHMARK(BM_GenerateAntialiasedRects);

void BM_GenerateRoundedRects(benchmark::State& state)
{
    std::vector<FillRoundedRectCommand> commands(Items);
    for (uint32_t i = 0; i < Items; ++i) {
        commands[i].Rect = RecordedRect{float(i % 100) * 10, float(i / 100) * 10, 0, 8, 8};
        commands[i].Radii = RecordedCornerRadii{2, 2, 2, 2};
        commands[i].Color = RecordedColor{.Alpha = 1, .Blue = 0, .Green = 0, .Red = 1};
    }
    Generate(state, [&](Frame& frame) {
        std::vector<const FillRoundedRectCommand*> pointers;
        for (const FillRoundedRectCommand& command : commands)
            pointers.push_back(&command);
        ExecutorTarget target = frame.Target();
        ExecuteFillRoundedRect(target, pointers.data(), Items, false, nullptr);
    });
}
BENCHMARK(BM_GenerateRoundedRects);

} // namespace
} // namespace mirzel
