#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineSource.h"
#include "backend/PipelineStateKey.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/DynamicBuffers.h"
#include "resources/PipelineCache.h"
#include "resources/ScratchBufferManager.h"

#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

#include <mutex>

// The per-draw cost of the draw-state application, per-draw constants and
// geometry reservations. One iteration is one frame of Draws draws: the
// context is re-initialised with room for the frame (its fixed allocations,
// counted apart), then the draw loop runs; "loop_allocs" counts what the loop
// itself allocates. The state and geometry loops allocate nothing in the
// steady state; per-draw data fills some 60 constant pages (4 KiB, trimmed at
// the frame's end), whose CPU copies come back from the library's copy pool
// ("pooled" 1) or are allocated afresh each frame ("pooled" 0).

namespace mirzel {
namespace {

constexpr uint32_t Draws = 1000;

// The library's pipeline cache, optionally behind a mutex as with locking on.
class BenchPipelines final : public PipelineSource {
public:
    explicit BenchPipelines(bool locking)
        : m_Locking(locking)
    {
    }
    ~BenchPipelines() override { m_Cache.DestroyAll(m_Resources); }

    uint32_t PipelineStateId(const PipelineStateDesc& desc) override
    {
        if (!m_Locking)
            return m_Cache.FindOrCreate(desc, m_Resources, m_Ids);
        std::lock_guard lock(m_Mutex);
        return m_Cache.FindOrCreate(desc, m_Resources, m_Ids);
    }

private:
    bool m_Locking;
    std::mutex m_Mutex;
    PipelineCache m_Cache;
    BackendResourceBuffer m_Resources;
    BackendIdCounters m_Ids;
};

struct Installed {
    Installed() { SetLibraryAllocator(&Allocator); }
    ~Installed()
    {
        ThreadScratchScope::DestroyFreeArenas();
        SetLibraryAllocator(nullptr);
    }
    testing::CountingAllocator Allocator;
};

enum Scenario : int64_t { Redundant, TextureChurn, PipelineChurn, NoDepthStencil };

RenderTargetDesc Target(bool depthStencil)
{
    RenderTargetDesc target = InitialRenderTargetDesc();
    target.Texture.Width = target.Texture.ContentWidth = 1920;
    target.Texture.Height = target.Texture.ContentHeight = 1080;
    target.ColorId = target.ResolveId = 1;
    target.DepthStencilId = depthStencil ? 2 : InvalidBackendId;
    return target;
}

void StatePerDraw(benchmark::State& state)
{
    Installed installed;
    const auto scenario = Scenario(state.range(0));
    BenchPipelines pipelines(state.range(1) != 0);
    BackendCommandContext context;
    PipelineStateDesc pipelineA = DefaultPipelineStateDesc();
    pipelineA.VertexShader = pipelineA.PixelShader = 1;
    pipelineA.DepthEnable = scenario == NoDepthStencil ? 0 : 1;
    PipelineStateDesc pipelineB = pipelineA;
    pipelineB.PixelShader = 2;
    const RenderTargetDesc target = Target(scenario != NoDepthStencil);
    // One frame; gives what its draw loop allocated.
    const auto frame = [&] {
        context.Init(Draws * 96, Draws * 4, 1);
        context.SetLibrary(&pipelines);
        bool resend = false;
        SetRenderTarget(context, target, ClearRequest{}, resend);
        StateHandler& handler = context.State();
        // The first draw takes the buffers' storage (the context's fixed
        // allocations); the loop after it must allocate nothing.
        uint64_t before = 0;
        for (uint32_t i = 0; i < Draws; ++i) {
            if (i == 1)
                before = installed.Allocator.TotalAllocations();
            const bool odd = (i & 1) != 0;
            handler.SetPipelineDesc(scenario == PipelineChurn && odd ? pipelineB : pipelineA);
            handler.SetVertexBuffers(10, InvalidBackendId);
            handler.SetIndexBuffer(11, 1);
            handler.SetConstantBuffers(12, 13);
            handler.SetTexture(0, scenario == TextureChurn ? 100 + (i & 7) : 100);
            PrepareDraw(context);
            context.Commands().DrawIndexed(6, i * 6, 0);
        }
        benchmark::DoNotOptimize(context.Commands().Payload());
        return installed.Allocator.TotalAllocations() - before;
    };
    // The first frame fills the pipeline cache.
    frame();
    uint64_t loopAllocations = 0;
    for (auto _ : state)
        loopAllocations += frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * Draws);
    state.counters["loop_allocs"] = benchmark::Counter(double(loopAllocations) / double(state.iterations()));
}
BENCHMARK(StatePerDraw)
    ->ArgNames({"scenario", "locking"})
    ->ArgsProduct({{Redundant, TextureChurn, PipelineChurn, NoDepthStencil}, {0, 1}});

void DrawDataPerDraw(benchmark::State& state)
{
    Installed installed;
    BackendIdCounters ids;
    BackendResourceBuffer library;
    BackendResourceBuffer resources(1 << 16, 0, 256);
    resources.DestroyConstantBuffer(InvalidBackendId);
    ConstantCopyPool pool;
    DynamicBuffers ring(ids, 1);
    ring.SetCopyPool(state.range(0) ? &pool : nullptr);
    // One frame; gives what its draw loop allocated.
    const auto frame = [&] {
        ring.AdvanceFrame(DynamicBufferSettings{}, library);
        const uint64_t before = installed.Allocator.TotalAllocations();
        for (uint32_t i = 0; i < Draws; ++i) {
            DrawDataWriter writer;
            ring.BeginDrawData(writer, 64, resources, nullptr, 0, false);
            for (uint32_t item = 0; item < 4; ++item) {
                const float vector[4] = {float(item), 0, 0, 1};
                benchmark::DoNotOptimize(writer.AddEntry(vector, 1.0f));
            }
            benchmark::DoNotOptimize(ring.Reserve(64, resources));
        }
        const uint64_t allocations = installed.Allocator.TotalAllocations() - before;
        ring.HandOverPages([&](const ConstantPage& page) { ReturnConstantCopy(ring.CopyPool(), page.Data); });
        ring.EndFrame(resources);
        // The frame's resource buffer takes its storage at its first command
        // (a context buffer, allocated once per frame): before the draws.
        resources = BackendResourceBuffer(1 << 16, 0, 256);
        resources.DestroyConstantBuffer(InvalidBackendId);
        return allocations;
    };
    // The first frame of each ring slot is not the steady state.
    for (uint32_t slot = 0; slot < DynamicBuffers::MaxSlots; ++slot)
        frame();
    uint64_t loopAllocations = 0;
    for (auto _ : state)
        loopAllocations += frame();
    ring.DestroyResources(library);
    pool.Drain();
    state.SetItemsProcessed(int64_t(state.iterations()) * Draws);
    state.counters["loop_allocs"] = benchmark::Counter(double(loopAllocations) / double(state.iterations()));
}
BENCHMARK(DrawDataPerDraw)->ArgName("pooled")->Arg(0)->Arg(1);

void GeometryPerDraw(benchmark::State& state)
{
    Installed installed;
    ThreadScratchScope scope;
    BackendIdCounters ids;
    BackendResourceBuffer resources;
    ScratchBufferManager manager;
    constexpr uint32_t RingSize = 4;
    manager.Init(ids, 32768, 49152, RingSize);
    // One frame; gives what its draw loop allocated.
    const auto frame = [&] {
        manager.ResetCurrentEntry();
        const uint64_t before = installed.Allocator.TotalAllocations();
        for (uint32_t i = 0; i < Draws; ++i) {
            DrawCallRecord record;
            GeometryRequest request;
            request.Target = &record;
            request.ItemCount = 4;
            request.VerticesPerItem = 4;
            request.IndicesPerItem = 6;
            benchmark::DoNotOptimize(manager.Allocate(request, resources));
        }
        const uint64_t allocations = installed.Allocator.TotalAllocations() - before;
        manager.AdvanceRing();
        return allocations;
    };
    // The first frame of each ring entry creates its buffers.
    for (uint32_t entry = 0; entry < RingSize; ++entry)
        frame();
    uint64_t loopAllocations = 0;
    for (auto _ : state)
        loopAllocations += frame();
    manager.DestroyResources(resources);
    state.SetItemsProcessed(int64_t(state.iterations()) * Draws);
    state.counters["loop_allocs"] = benchmark::Counter(double(loopAllocations) / double(state.iterations()));
}
BENCHMARK(GeometryPerDraw);

} // namespace
} // namespace mirzel
