/*
 * Times the executors that turn recorded fill commands into draw records, and the geometry
 * generation that follows them, each on a frame of Items commands. Command vectors are built once
 * outside the timed loop, and the executors take arrays of pointers into them. The executor
 * benchmarks call Begin, Target, the executor and FlushPendingDraw in that order on every
 * iteration. Generate instead runs its executor once and then times only GenerateFrameGeometry
 * over the same lists and ring slot.
 */
#include "ExecutorFrameFixture.h"

#include "backend/PaintKinds.h"
#include "execution/RectExecutors.h"
#include "execution/ShapeExecutors.h"
#include "geometry/GenerateFrameGeometry.h"

#include <benchmark/benchmark.h>

#include <vector>

// Per-item cost of turning recorded shapes into draw records (the executors:
// entries, items, reservations, deferred draws) and of generating their
// vertices and indices into mapped memory. One iteration is one frame of
// Items commands; "items" is the rate counter.

namespace mirzel {
namespace {

constexpr uint32_t Items = 10000;

using Frame = bench::ExecutorFrame;

std::vector<FillRectCommand> Rectangles()
{
    std::vector<FillRectCommand> commands(Items);
    // Items sit on a 100-column grid 10 units apart: item 253 gets an 8 x 8 rect at (30, 20), and
    // its Blue is 0.5 because 253 % 3 is 1.
    for (uint32_t i = 0; i < Items; ++i) {
        commands[i].PaintKind = PaintKindSourceOver;
        commands[i].Rect = RecordedRect{float(i % 100) * 10, float(i / 100) * 10, 0, 8, 8};
        commands[i].Color = RecordedColor{.Alpha = 1, .Blue = float(i % 3) * 0.5f, .Green = 0.5f, .Red = 1};
    }
    return commands;
}

std::vector<FillCircleCommand> Circles()
{
    std::vector<FillCircleCommand> commands(Items);
    for (uint32_t i = 0; i < Items; ++i) {
        commands[i].Circle = RecordedCircle{float(i % 100) * 10, float(i / 100) * 10, 0, 4};
        commands[i].Color = RecordedColor{.Alpha = 1, .Blue = 1, .Green = 0, .Red = 0};
    }
    return commands;
}

void BM_ExecuteFillRects(benchmark::State& state)
{
    Frame frame;
    const std::vector<FillRectCommand> commands = Rectangles();
    std::vector<const FillRectCommand*> pointers;
    // The pointers are taken only after commands is fully built and it is never resized
    // afterwards, so they stay valid for the whole run.
    for (const FillRectCommand& command : commands)
        pointers.push_back(&command);
    for (auto _ : state) {
        frame.Begin();
        ExecutorTarget target = frame.Target();
        ExecuteFillRect(target, pointers.data(), Items, false, false, nullptr);
        // The flush is inside the loop, so handing over each frame's last deferred draw is part of
        // the timed work.
        FlushPendingDraw(frame.Context, frame.Pending);
        // Keeps the compiler from treating the executor's output as unused and dropping the work.
        benchmark::DoNotOptimize(frame.Lists.Rects.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}
BENCHMARK(BM_ExecuteFillRects);

void BM_ExecuteFillCircles(benchmark::State& state)
{
    Frame frame;
    const std::vector<FillCircleCommand> commands = Circles();
    std::vector<const FillCircleCommand*> pointers;
    for (const FillCircleCommand& command : commands)
        pointers.push_back(&command);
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
    // The slot is looked up once before the loop, so the ring's current index never advances
    // between iterations.
    GeometryBufferSet* slot = frame.Ring.Entry(frame.Ring.CurrentIndex());
    for (auto _ : state) {
        GenerateFrameGeometry(frame.Lists, slot, frame.Backend);
        // Makes the writes into mapped memory count as observable, so generation cannot be elided.
        benchmark::ClobberMemory();
    }
    // The executor ran only once, yet each iteration regenerates geometry for all Items records,
    // so Items per iteration is the right rate.
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}

void BM_GenerateAntialiasedRects(benchmark::State& state)
{
    const std::vector<FillRectCommand> commands = Rectangles();
    Generate(state, [&](Frame& frame) {
        // This runs once, before timing starts, so building the pointer array and executing are
        // left out of the measurement.
        std::vector<const FillRectCommand*> pointers;
        for (const FillRectCommand& command : commands)
            pointers.push_back(&command);
        ExecutorTarget target = frame.Target();
        ExecuteFillRect(target, pointers.data(), Items, false, false, nullptr);
    });
}
BENCHMARK(BM_GenerateAntialiasedRects);

void BM_GenerateCircles(benchmark::State& state)
{
    const std::vector<FillCircleCommand> commands = Circles();
    Generate(state, [&](Frame& frame) {
        std::vector<const FillCircleCommand*> pointers;
        for (const FillCircleCommand& command : commands)
            pointers.push_back(&command);
        ExecutorTarget target = frame.Target();
        ExecuteFillCircle(target, pointers.data(), Items, false, nullptr);
    });
}
BENCHMARK(BM_GenerateCircles);

void BM_GenerateRoundedRects(benchmark::State& state)
{
    std::vector<FillRoundedRectCommand> commands(Items);
    for (uint32_t i = 0; i < Items; ++i) {
        commands[i].Rect = RecordedRect{float(i % 100) * 10, float(i / 100) * 10, 0, 8, 8};
        // A radius of 2 on every corner of an 8 x 8 rect leaves a straight run of 8 - 2 * 2 = 4
        // along each edge.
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
