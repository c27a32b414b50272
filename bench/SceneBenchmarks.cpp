/*
 * Measures how a scene turns recorded command buffers into backend buffers and executes them
 * against a recording backend. Both benchmarks initialize a library with their own allocator and a
 * log that drops everything, attach the backend and create one scene. Each frame is then recorded,
 * processed and executed; the result and the top buffer are released and the backend's recorded
 * lists are cleared. The scene is destroyed before the library is uninitialized. The steady-frame
 * benchmark wraps the heap in CountingHeap to report allocator calls per frame and growth in live
 * blocks after warm-up, while the chain benchmark times processing against nesting depth.
 */
#include "BenchAllocator.h"
#include "core/LibraryImpl.h"
#include "recording/CommandBufferImpl.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"

#include <mirzel/testing/RecordingBackend.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace mirzel {
namespace {

// The C runtime's heap, counting calls and the blocks alive.
class CountingHeap final : public IAllocator {
public:
    void* Allocate(size_t size) override { return Taken(m_Heap.Allocate(size)); }
    void* Reallocate(void* pointer, size_t size) override
    {
        // Every call is counted, but only a reallocation from null counts as a new live block, so
        // resizing an existing block leaves Live unchanged.
        m_Calls.fetch_add(1, std::memory_order_relaxed);
        if (!pointer)
            m_Live.fetch_add(1, std::memory_order_relaxed);
        return m_Heap.Reallocate(pointer, size);
    }
    void Free(void* pointer) override
    {
        Given(pointer);
        m_Heap.Free(pointer);
    }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return Taken(m_Heap.AllocateAligned(size, alignment));
    }
    void FreeAligned(void* pointer) override
    {
        Given(pointer);
        m_Heap.FreeAligned(pointer);
    }

    uint64_t Calls() const { return m_Calls.load(std::memory_order_relaxed); }
    int64_t Live() const { return m_Live.load(std::memory_order_relaxed); }

private:
    // Counts the call and, when a block came back, one more live block.
    void* Taken(void* pointer)
    {
        m_Calls.fetch_add(1, std::memory_order_relaxed);
        if (pointer)
            m_Live.fetch_add(1, std::memory_order_relaxed);
        return pointer;
    }
    void Given(void* pointer)
    {
        m_Calls.fetch_add(1, std::memory_order_relaxed);
        if (pointer)
            m_Live.fetch_sub(1, std::memory_order_relaxed);
    }

    bench::MallocAllocator m_Heap;
    std::atomic<uint64_t> m_Calls{0};
    // Signed, so a frame that frees blocks taken earlier shows as negative growth.
    std::atomic<int64_t> m_Live{0};
};

class SilentLog final : public Logging::ILogHandler {
public:
    void WriteLog(int, const char*, size_t) override { }
};

constexpr uint32_t NestedBuffers = 50;
constexpr uint32_t Images = 4;

// One frame of a view: a top-level buffer drawing 50 nested buffers of
// `draws` rectangles each, new pixels for the frame's images, and their names.
CommandBufferImpl* RecordFrame(LibraryImpl& library, int64_t draws, const uint8_t* pixels, bool create)
{
    // Aborts rather than measure a frame that could not be recorded.
    auto* top = static_cast<CommandBufferImpl*>(library.ObtainCommandBuffer(4096, 0, 0));
    if (!top)
        std::abort();
    ImageDescription desc;
    desc.Width = desc.Height = desc.ContentWidth = desc.ContentHeight = 4;
    desc.MipLevels = 1;
    for (uint32_t i = 0; i < Images; ++i) {
        // Images are created only in the first frame; every frame uploads the 64 bytes of pixels
        // to each image and names it again.
        if (create)
            top->CreateImage(Image{i + 1}, desc);
        top->UpdateImage(Image{i + 1}, pixels, 64, false);
        top->SetImageDebugName(Image{i + 1}, "view image");
    }
    Paint paint;
    top->FillRect(Rect{0, 0, 0, 800, 600}, paint);
    // Each child is closed by EndSublayer before the next is opened. With Arg(64) a frame holds 1
    // + 50 * 64 = 3201 rectangles.
    for (uint32_t n = 0; n < NestedBuffers; ++n) {
        CommandBuffer* child = top->CreateSubBuffer(1024, SublayerDesc{}, false);
        for (int64_t d = 0; d < draws; ++d)
            child->FillRect(Rect{float(d), float(n), 0, 10, 10}, paint);
        child->EndSublayer(Matrix4{});
    }
    return top;
}

void BM_ProcessSteadyFrame(benchmark::State& state)
{
    CountingHeap heap;
    SilentLog log;
    testing::RecordingBackend backend;
    RenderingLibraryParams params;
    params.Allocator = &heap;
    params.LogHandler = &log;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    if (!library)
        std::abort();
    library->AttachBackend(&backend);
    // Pool limits are 256 command buffers and 4 backend buffers, each pool capped at 1u << 26 =
    // 67,108,864 bytes.
    library->SetCommandBufferPoolMaxCount(256);
    library->SetCommandBufferPoolMaxSize(1u << 26);
    library->SetBackendBufferPoolMaxCount(4);
    library->SetBackendBufferPoolMaxSize(1u << 26);
    SceneImpl* scene = library->CreateScene(nullptr);
    static const uint8_t pixels[64] = {};
    const auto frame = [&](bool create) {
        CommandBufferImpl* top = RecordFrame(*library, state.range(0), pixels, create);
        CommandBuffer* given = top;
        SceneBackendBuffers* result = scene->ProcessBuffers(&given, 1, nullptr);
        scene->ExecuteBackendBuffers(result, nullptr);
        result->Release();
        top->Release();
        // Cleared so the backend's recorded lists do not grow over the 10,000 frames.
        backend.Calls.clear();
        backend.ResourceSubmissions.clear();
        backend.RenderingSubmissions.clear();
    };
    // 64 untimed frames run before the baselines are read, the first of them creating the images.
    for (int warm = 0; warm < 64; ++warm)
        frame(warm == 0);
    const uint64_t calls = heap.Calls();
    const int64_t live = heap.Live();
    for (auto _ : state)
        frame(false);
    // The difference over the timed frames is divided by the iteration count; live growth is the
    // raw difference over all of them.
    state.counters["allocator_calls_per_frame"] = double(heap.Calls() - calls) / double(state.iterations());
    state.counters["live_blocks_growth"] = double(heap.Live() - live);
    scene->Destroy();
    library->Uninitialize();
}
// Draws per nested buffer: the allocator calls should not follow them.
BENCHMARK(BM_ProcessSteadyFrame)->Arg(4)->Arg(64)->Iterations(10000);

// A chain of `levels` sublayers, alternating plain and inline, each filling
// one rectangle: the frame's time should grow with the chain's length, not
// its square.
void BM_ProcessSublayerChain(benchmark::State& state)
{
    bench::MallocAllocator heap;
    SilentLog log;
    testing::RecordingBackend backend;
    RenderingLibraryParams params;
    // The plain heap without counting, and no pool limits are set.
    params.Allocator = &heap;
    params.LogHandler = &log;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    if (!library)
        std::abort();
    library->AttachBackend(&backend);
    SceneImpl* scene = library->CreateScene(nullptr);
    const int64_t levels = state.range(0);
    Paint paint;
    for (auto _ : state) {
        auto* root = static_cast<CommandBufferImpl*>(library->ObtainCommandBuffer(1024, 0, 0));
        if (!root)
            std::abort();
        root->FillRect(Rect{0, 0, 0, 10, 10}, paint);
        std::vector<CommandBuffer*> chain{root};
        for (int64_t level = 1; level <= levels; ++level) {
            // Each child hangs off the previous buffer, so the nesting depth equals levels; the
            // last flag is true on even levels.
            CommandBuffer* child = chain.back()->CreateSubBuffer(256, SublayerDesc{}, level % 2 == 0);
            child->FillRect(Rect{float(level % 50), 0, 0, 10, 10}, paint);
            chain.push_back(child);
        }
        // Buffers are ended deepest first, back to the first child; the root at index 0 is not
        // ended. With 250 levels the chain holds 251 buffers, which is what the buffers counter
        // reports.
        for (size_t i = chain.size() - 1; i > 0; --i)
            chain[i]->EndSublayer(Matrix4{});
        CommandBuffer* given = root;
        SceneBackendBuffers* result = scene->ProcessBuffers(&given, 1, nullptr);
        scene->ExecuteBackendBuffers(result, nullptr);
        result->Release();
        root->Release();
        backend.Calls.clear();
        backend.ResourceSubmissions.clear();
        backend.RenderingSubmissions.clear();
    }
    state.counters["buffers"] = double(levels + 1);
    scene->Destroy();
    library->Uninitialize();
}
BENCHMARK(BM_ProcessSublayerChain)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
