/*
 * Measures recording into command buffers taken from a small warm CommandBufferPool while an
 * allocator that counts every heap call is installed. One benchmark records a nested
 * user-interface frame and reports the allocator calls per frame after warm-up; two others record
 * 1024 rectangles or images through the public CommandBuffer interface. Each round takes a buffer
 * from the pool, records, marks the stream used and releases the buffer back before the next
 * round.
 */
#include "BenchAllocator.h"
#include "recording/CommandBufferImpl.h"
#include "recording/CommandBufferPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

namespace mirzel {
namespace {

// The C runtime's heap, counting every call that reaches it.
class CountingMallocAllocator final : public IAllocator {
public:
    void* Allocate(size_t size) override { return Count(m_Heap.Allocate(size)); }
    void* Reallocate(void* pointer, size_t size) override { return Count(m_Heap.Reallocate(pointer, size)); }
    // Frees are counted too, whatever the pointer, so each allocate and free pair adds two calls.
    void Free(void* pointer) override
    {
        Count(pointer);
        m_Heap.Free(pointer);
    }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return Count(m_Heap.AllocateAligned(size, alignment));
    }
    void FreeAligned(void* pointer) override
    {
        Count(pointer);
        m_Heap.FreeAligned(pointer);
    }

    // A relaxed load suffices, since the count is only read as a total.
    uint64_t Calls() const { return m_Calls.load(std::memory_order_relaxed); }

private:
    void* Count(void* pointer)
    {
        m_Calls.fetch_add(1, std::memory_order_relaxed);
        return pointer;
    }

    bench::MallocAllocator m_Heap;
    std::atomic<uint64_t> m_Calls{0};
};

struct InstalledCountingAllocator {
    // Installs the counter as the library allocator for this object's lifetime and removes it on
    // destruction.
    InstalledCountingAllocator() { SetLibraryAllocator(&Allocator); }
    ~InstalledCountingAllocator() { SetLibraryAllocator(nullptr); }
    CountingMallocAllocator Allocator;
};

constexpr uint64_t StreamCapacity = 64 * 1024;
constexpr int DrawsPerFrame = 256;

CommandBufferPool* MakeWarmPool()
{
    auto* pool = LibraryNew<CommandBufferPool>();
    if (!pool)
        std::abort();
    // At most four pooled buffers and 1 << 24 = 16,777,216 bytes.
    pool->SetMaximumCount(4);
    pool->SetMaximumBytes(1 << 24);
    return pool;
}

CommandBufferImpl* Obtain(CommandBufferPool* pool)
{
    return ObtainCommandBuffer(pool, StreamCapacity, nullptr, nullptr, CommandBufferSettings{}, 8, -1);
}

// A frame of a user interface: nested save, clip, draw, restore around
// rectangles and images.
void RecordFrame(CommandBufferImpl& buffer)
{
    Paint paint;
    paint.Kind = 1;
    // 64 cells of four draws each (a fill, an image, a rounded fill and a stroke) give the 256 of
    // DrawsPerFrame; cell 17 sits at x 20, y 20 on the 16-column grid.
    for (int i = 0; i < DrawsPerFrame / 4; ++i) {
        const float x = float(i % 16) * 20.0f;
        const float y = float(i / 16) * 20.0f;
        const uint32_t id = buffer.Save(3);
        buffer.Translate(x, y);
        buffer.ClipRect(Rect{0, 0, 0, 18, 18}, 2, 1);
        buffer.FillRect(Rect{0, 0, 0, 18, 18}, paint);
        buffer.ClipRoundedRect(Rect{1, 1, 0, 16, 16}, CornerRadii{2, 2, 2, 2}, 1);
        buffer.DrawImage(Image{uint32_t(i % 8)}, Rect{0, 0, 0, 16, 16}, Rect{1, 1, 0, 16, 16}, paint);
        buffer.FillRoundedRect(Rect{2, 2, 0, 4, 4}, CornerRadii{1, 1, 1, 1}, paint);
        buffer.StrokeRect(Rect{0, 0, 0, 18, 18}, paint);
        // Restoring to the id that Save returned undoes the translate and both clips before the
        // next cell.
        buffer.Restore(id);
    }
}

// Recording one frame into a warm pooled buffer; the allocator calls per
// frame should be zero once the pool and the buffer's lists have grown.
void BM_RecordFrameFromWarmPool(benchmark::State& state)
{
    InstalledCountingAllocator installed;
    CommandBufferPool* pool = MakeWarmPool();
    // Three untimed frames let the pool and the buffer's lists grow to size before counting
    // starts.
    for (int warm = 0; warm < 3; ++warm) {
        CommandBufferImpl* buffer = Obtain(pool);
        RecordFrame(*buffer);
        buffer->Release();
    }
    const uint64_t before = installed.Allocator.Calls();
    for (auto _ : state) {
        CommandBufferImpl* buffer = Obtain(pool);
        RecordFrame(*buffer);
        benchmark::DoNotOptimize(buffer->Stream().Data());
        buffer->Release();
    }
    // Only calls made during the timed rounds count: the difference from before, divided by the
    // number of iterations.
    state.counters["allocator_calls_per_frame"] =
        double(installed.Allocator.Calls() - before) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * DrawsPerFrame);
    LibraryDelete(pool);
}
BENCHMARK(BM_RecordFrameFromWarmPool);

constexpr int ItemsPerBuffer = 1024;

// Called through the public interface, as a host does; the laundering keeps
// the compiler from seeing the buffer's final type.
CommandBuffer& PublicInterface(CommandBufferImpl* buffer)
{
    CommandBuffer* api = buffer;
    benchmark::DoNotOptimize(api);
    return *api;
}

Paint ItemPaint(int i)
{
    Paint paint;
    // Red cycles through 0, 0.25, 0.5 and 0.75, so neighbouring items differ in paint.
    paint.PaintColor.Red = float(i % 4) * 0.25f;
    paint.PaintColor.Green = 0.5f;
    return paint;
}

// Rectangles (and below, images) through a warm pooled buffer: taking it,
// recording, giving it back; the per-item cost is the recording's.
void BM_FillRectThroughCommandBuffer(benchmark::State& state)
{
    InstalledCountingAllocator installed;
    CommandBufferPool* pool = MakeWarmPool();
    // One obtain and release fills the pool before timing starts.
    Obtain(pool)->Release();
    for (auto _ : state) {
        CommandBufferImpl* buffer = Obtain(pool);
        CommandBuffer& api = PublicInterface(buffer);
        // A 64-column grid, 12 units between columns and 16 between rows; item 65 sits at x 12, y
        // 16.
        for (int i = 0; i < ItemsPerBuffer; ++i)
            api.FillRect(Rect{float(i % 64) * 12.0f, float(i / 64) * 16.0f, 0, 10.5f, 12.25f}, ItemPaint(i));
        benchmark::DoNotOptimize(buffer->Stream().Data());
        buffer->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ItemsPerBuffer);
    LibraryDelete(pool);
}
BENCHMARK(BM_FillRectThroughCommandBuffer);

void BM_DrawImageThroughCommandBuffer(benchmark::State& state)
{
    InstalledCountingAllocator installed;
    CommandBufferPool* pool = MakeWarmPool();
    Obtain(pool)->Release();
    for (auto _ : state) {
        CommandBufferImpl* buffer = Obtain(pool);
        CommandBuffer& api = PublicInterface(buffer);
        for (int i = 0; i < ItemsPerBuffer; ++i)
            api.DrawImage(Image{7}, Rect{0, 0, 0, 16, 16},
                          Rect{float(i % 64) * 12.0f, float(i / 64) * 16.0f, 0, 12, 12}, ItemPaint(i));
        benchmark::DoNotOptimize(buffer->Stream().Data());
        buffer->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ItemsPerBuffer);
    LibraryDelete(pool);
}
BENCHMARK(BM_DrawImageThroughCommandBuffer);

} // namespace
} // namespace mirzel
