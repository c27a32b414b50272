/*
 * Builds an ImageFrame, which is the shared executor frame plus an image lookup with two regions
 * of one 1024 x 1024 atlas and the library samplers. It also builds a fixed list of 10,000 image
 * draw commands. BM_ExecuteDrawImages begins a frame each iteration, runs ExecuteDrawImage over
 * the commands and flushes the pending draw. BM_GenerateImages records the commands once and then
 * times only GenerateFrameGeometry into the ring's current slot.
 */
#include "ExecutorFrameFixture.h"

#include "backend/PaintKinds.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageExecutors.h"
#include "geometry/GenerateFrameGeometry.h"
#include "resources/LibrarySamplers.h"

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
    // Both records share TextureId 7 and differ only in the originX bytes copied into
    // Desc.Reserved: 0 or 512.
    std::memcpy(record.Desc.Reserved, &originX, sizeof(originX));
    return record;
}

// The executor frame plus the image lookups: two regions of one atlas
// texture and the library's samplers.
struct ImageFrame : bench::ExecutorFrame {
    LibrarySamplers Samplers;
    // The index matches a command's ImageId.
    TextureRecord Images[2] = {AtlasImage(0), AtlasImage(512)};
    ExecutorImages Lookups;

    ImageFrame()
    {
        Samplers.Create(Ids, Library);
        Lookups.User = this;
        // A captureless lambda serves as the function pointer, and the frame comes back through
        // User. Ids outside 0..1 report not found.
        Lookups.FindImage = [](void* user, int32_t id, TextureRecord& out) {
            if (id < 0 || id > 1)
                return false;
            out = static_cast<ImageFrame*>(user)->Images[id];
            return true;
        };
        Lookups.Samplers = &Samplers;
    }
    // The samplers are destroyed with the same Library they were created with.
    ~ImageFrame() { Samplers.Destroy(Library); }
    // Adds the image lookups to the base target, so ExecuteDrawImage finds images only through a
    // target obtained from this method.
    ExecutorTarget Target()
    {
        ExecutorTarget target = ExecutorFrame::Target();
        target.Images = &Lookups;
        return target;
    }
};

std::vector<DrawImageCommand> ImageCommands()
{
    std::vector<DrawImageCommand> commands(Items);
    for (uint32_t i = 0; i < Items; ++i) {
        DrawImageCommand& c = commands[i];
        c.PaintKind = PaintKindSourceOver;
        c.Alpha = 255;
        // Alternates between the two atlas regions. Destination lays the items on a 100-column
        // grid at a 10-unit pitch, 8 x 8 each: item 250 lands at (500, 20).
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
    // The pointers into commands stay valid because that vector is never resized afterwards.
    std::vector<const DrawImageCommand*> pointers;
    for (const DrawImageCommand& command : commands)
        pointers.push_back(&command);
    for (auto _ : state) {
        // Begin runs before each execution and the flush closes the pending draw, so each
        // iteration records one whole frame.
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
    // Recording happens once, outside the timed loop. Only geometry generation is timed, always
    // into the same slot.
    ExecuteDrawImage(target, pointers.data(), Items, false, nullptr);
    GeometryBufferSet* slot = frame.Ring.Entry(frame.Ring.CurrentIndex());
    for (auto _ : state) {
        GenerateFrameGeometry(frame.Lists, slot, frame.Backend);
        // ClobberMemory keeps the generated writes from being optimized away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}
BENCHMARK(BM_GenerateImages);

} // namespace
} // namespace mirzel
