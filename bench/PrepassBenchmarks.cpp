/*
 * Times one pass of PrepassCommands over a synthetic stream of 100,000 recorded commands. It
 * reports the time per command, the batches produced per command and the library allocations per
 * timed frame. The stream is built once, and the environment supplies stub image and sampler
 * lookups and two marker names. A dedicated scratch arena is installed as the thread's secondary
 * arena and rewound at the start of each frame. A counting allocator stays installed as the
 * library allocator for the whole run, and the inner block ends before it is cleared, so the
 * stream and names are destroyed while it is still in place.
 */
#include "backend/PaintKinds.h"
#include "containers/Strings.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "prepass/CommandPrepass.h"
#include "recording/CommandStream.h"
#include "recording/RecordedCommands.h"

#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace mirzel {
namespace {

bool FindImage(void*, int32_t id, PrepassImage& out)
{
    // Ids 0 to 3, the only ones BuildStream records, map to textures 100 to 103, and the lookup
    // never fails.
    out.TextureId = 100 + id % 4;
    out.Tag = 0;
    return true;
}

int32_t Sampler(void*, uint32_t filter, uint32_t, uint32_t)
{
    // The filter value doubles as the sampler id; the other two arguments are ignored.
    return int32_t(filter);
}

// A mixed stream: runs of rectangles and circles, images on four textures,
// a transform every 64 records, a scissor every 256 and a debug marker
// open over every other block of 1024.
void BuildStream(CommandStream& stream, uint32_t records)
{
    for (uint32_t i = 0; i < records; ++i) {
        const float x = float(i % 97) * 7.0f;
        const float y = float(i % 61) * 5.0f;
        // Checked first, so markers win over every other kind: i = 2 pushes marker 0, i = 1026
        // pops it and i = 2050 pushes marker 1, keeping a marker open over alternate blocks of
        // 1024.
        if (i % 1024 == 2) {
            if (i % 2048 == 2) {
                PushMarkerCommand m;
                // Alternates between 0 and 1, an index into the two marker names the benchmark
                // supplies.
                m.MarkerIndex = (i / 2048) % 2;
                stream.Append(m);
            } else {
                stream.Append(PopMarkerCommand{});
            }
        } else if (i % 64 == 0) {
            SetTransformCommand t;
            // Puts ones at elements 0, 5, 10 and 15. Element 3 then takes i % 5, which steps 0, 4,
            // 3, 2, 1 for i = 0, 64, 128, 192, 256, so consecutive transforms always differ.
            for (int k = 0; k < 4; ++k)
                t.Matrix.Elements[k * 5] = 1.0f;
            t.Matrix.Elements[3] = float(i % 5);
            stream.Append(t);
        } else if (i % 256 == 1) {
            ClipRectWithScissorsCommand s;
            // The width is 512 + i % 3: 513 at i = 1, 514 at i = 257 and 512 at i = 513.
            s.Scissor = {0, 0, 0, 512.0f + float(i % 3), 512};
            stream.Append(s);
        } else if (i % 5 == 0) {
            DrawImageCommand d;
            d.PaintKind = PaintKindSourceOver;
            d.ImageId = int32_t(i % 4);
            d.Destination = {x, y, 0, 16, 16};
            d.Source = {0, 0, 0, 16, 16};
            stream.Append(d);
        } else if (i % 7 == 0) {
            FillCircleCommand c;
            c.PaintKind = PaintKindSourceOver;
            c.Circle = {x, y, 0, 4};
            stream.Append(c);
        } else {
            FillRectCommand r;
            r.PaintKind = PaintKindSourceOver;
            r.PaintExtra = 2;
            r.Rect = {x, y, 0, 6, 4};
            r.Color = {1, 0.5f, 0.25f, 0.75f};
            stream.Append(r);
        }
    }
}

void BM_PrepassAndInsertion(benchmark::State& state)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    {
        CommandStream stream;
        stream.Initialize(1 << 20);
        const uint32_t records = uint32_t(state.range(0));
        BuildStream(stream, records);

        uint32_t ids[84];
        for (uint32_t i = 0; i < 84; ++i)
            ids[i] = i;
        PrepassEnvironment environment;
        environment.Keys = PipelineKeyTables{ids, ids};
        environment.FindImage = FindImage;
        environment.GetSampler = Sampler;
        environment.LinearColors = true;
        uint64_t reported = 0;
        environment.ReportedTypes = &reported;
        uint64_t adjusted = 0;
        PrepassSource source;
        source.Data = stream.Data();
        source.Length = stream.Length();
        source.CommandCount = stream.RecordCount();
        source.AdjustedLength = &adjusted;
        const LibraryString markers[2] = {LibraryString("Panel"), LibraryString("List")};
        source.MarkerNames = markers;
        source.MarkerNameCount = 2;

        // The frame memory the processing call installs: one arena kept over
        // the frames and started over for each, as a pooled frame arena is.
        ThreadScratchArena* frameMemory = ThreadScratchArena::Create(uint64_t(records) * 512);
        // The previous secondary arena is saved here and put back after the run.
        ThreadScratchArena* const previous = ThreadScratchArena::GetSecondary();
        ThreadScratchArena::SetSecondary(frameMemory);

        uint64_t items = 0;
        uint64_t allocations = 0;
        uint64_t frames = 0;
        // Each frame rewinds the arena to 0 before opening a scratch scope and processing, so
        // every frame starts from the same empty arena; items keeps the last frame's batch count.
        auto frame = [&] {
            frameMemory->Rewind(0);
            ThreadScratchScope scope;
            BatchCollection batches;
            uint64_t counts[FrameDrawCountKinds] = {};
            PrepassCommands(environment, source, batches, counts, Rect{});
            items = batches.Count;
            batches.Clear();
        };
        // Three untimed frames run first, so one-time growth stays out of the allocation count.
        for (int warm = 0; warm < 3; ++warm)
            frame();
        for (auto _ : state) {
            const uint64_t before = allocator.TotalAllocations();
            frame();
            allocations += allocator.TotalAllocations() - before;
            ++frames;
        }
        state.SetItemsProcessed(int64_t(frames) * records);
        // Commands per second, inverted, gives the time per command.
        state.counters["ns_per_command"] =
            benchmark::Counter(double(frames) * records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["items_per_command"] = double(items) / double(records);
        state.counters["library_allocations_per_frame"] = frames ? double(allocations) / double(frames) : 0.0;
        ThreadScratchArena::SetSecondary(previous);
        ThreadScratchArena::Destroy(frameMemory);
    }
    ThreadScratchScope::DestroyFreeArenas();
    SetLibraryAllocator(nullptr);
}
BENCHMARK(BM_PrepassAndInsertion)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
