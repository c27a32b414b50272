#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageExecutors.h"
#include "geometry/FrameGeometry.h"
#include "geometry/GenerateFrameGeometry.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/DynamicBuffers.h"
#include "resources/LibrarySamplers.h"
#include "resources/ScratchBufferManager.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Per-item cost of turning recorded image draws into draw records (lookups,
// entries, items, reservations, deferred draws) and of generating their
// vertices into mapped memory. One iteration is one frame of Items images
// drawn from two regions of one atlas texture; "items" is the rate counter.

namespace mirzel {
namespace {

constexpr uint32_t Items = 10000;

struct InstalledAllocator {
    testing::CountingAllocator Allocator;
    InstalledAllocator() { SetLibraryAllocator(&Allocator); }
    ~InstalledAllocator()
    {
        ThreadScratchScope::DestroyFreeArenas();
        SetLibraryAllocator(nullptr);
    }
};

TextureRecord AtlasImage(uint32_t originX)
{
    TextureRecord record{};
    record.Render = InitialRenderTargetDesc();
    record.TextureId = 7;
    record.Desc.Width = 1024;
    record.Desc.Height = 1024;
    record.Desc.SampleCount = 1;
    record.Desc.ContentWidth = 1024;
    record.Desc.ContentHeight = 1024;
    std::memcpy(record.Desc.Reserved, &originX, sizeof(originX));
    return record;
}

struct ImageFrame {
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
    LibrarySamplers Samplers;
    TextureRecord Images[2] = {AtlasImage(0), AtlasImage(512)};
    ExecutorImages Lookups;

    ImageFrame()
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
        Samplers.Create(Ids, Library);
        Lookups.User = this;
        Lookups.FindImage = [](void* user, int32_t id, TextureRecord& out) {
            if (id < 0 || id > 1)
                return false;
            out = static_cast<ImageFrame*>(user)->Images[id];
            return true;
        };
        Lookups.Samplers = &Samplers;
    }
    ~ImageFrame()
    {
        ReleasePages();
        Lists = FrameGeometry{};
        Ring.DestroyResources(Library);
        Constants.DestroyResources(Library);
        Samplers.Destroy(Library);
        Library.Clear();
        Context.Init(0, 0, 0);
        ThreadScratchScope::Leave();
    }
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
    ExecutorTarget Target()
    {
        ExecutorTarget target{Context, Constants, Ring, Lists, Pending, TransformChanged, 0, 1};
        target.Images = &Lookups;
        return target;
    }
};

std::vector<DrawImageCommand> ImageCommands()
{
    std::vector<DrawImageCommand> commands(Items);
    for (uint32_t i = 0; i < Items; ++i) {
        DrawImageCommand& c = commands[i];
        c.PaintKind = 3;
        c.Alpha = 255;
        c.ImageId = int32_t(i % 2);
        c.Source = RecordedRect{0, 0, 0, 64, 64};
        c.Destination = RecordedRect{float(i % 100) * 10, float(i / 100) * 10, 0, 8, 8};
    }
    return commands;
}

void BM_ExecuteDrawImages(benchmark::State& state)
{
    ImageFrame frame;
    const std::vector<DrawImageCommand> commands = ImageCommands();
    std::vector<const DrawImageCommand*> pointers;
    for (const DrawImageCommand& command : commands)
        pointers.push_back(&command);
    for (auto _ : state) {
        frame.Begin();
        ExecutorTarget target = frame.Target();
        ExecuteDrawImage(target, pointers.data(), Items, false, nullptr);
        FlushPendingDraw(frame.Context, frame.Pending);
        benchmark::DoNotOptimize(frame.Lists.Rects.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}
BENCHMARK(BM_ExecuteDrawImages);

void BM_GenerateImages(benchmark::State& state)
{
    ImageFrame frame;
    const std::vector<DrawImageCommand> commands = ImageCommands();
    std::vector<const DrawImageCommand*> pointers;
    for (const DrawImageCommand& command : commands)
        pointers.push_back(&command);
    frame.Begin();
    ExecutorTarget target = frame.Target();
    ExecuteDrawImage(target, pointers.data(), Items, false, nullptr);
    GeometryBufferSet* slot = frame.Ring.Entry(frame.Ring.CurrentIndex());
    for (auto _ : state) {
        GenerateFrameGeometry(frame.Lists, slot, frame.Backend);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}
BENCHMARK(BM_GenerateImages);

} // namespace
} // namespace mirzel
