#include "BenchAllocator.h"
#include "DroppingBackend.h"
#include "core/LibraryImpl.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"

#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

// Frames of 50 nested rounded-rectangle clips on a 1920 x 1080 target, each
// clip followed by a rectangle drawn through it, processed and executed into
// a back end that drops the streams. The first clip replaces the region, the
// others intersect it; the frame ends with a clip reset. Stencil clipping:
// one draw per clip into the stencil, the reset over the tracked areas or the
// whole stencil. Mask clipping ("--enableAAClipping"): per clip a cleared
// mask and one draw into it, the reset a clear of the layer's mask.

namespace mirzel {
namespace {

constexpr uint32_t Clips = 50;

void BM_NestedRoundedClips(benchmark::State& state, const char* options)
{
    bench::MallocAllocator heap;
    bench::DroppingBackend backend;
    RenderingLibraryParams params;
    params.Allocator = &heap;
    params.Options = options;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    if (!library)
        std::abort();
    library->AttachBackend(&backend);
    SceneImpl* scene = library->CreateScene(nullptr);
    TextureDesc desc{};
    desc.Width = desc.ContentWidth = 1920;
    desc.Height = desc.ContentHeight = 1080;
    desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
    scene->SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(1)), desc, nullptr, DepthStencilDesc{});
    Paint paint;
    paint.PaintColor.Red = 0.5f;
    const Color clear;

    const auto frame = [&] {
        CommandBuffer* buffer = library->ObtainCommandBuffer(4096, 0, CommandBuffer::NoOptions);
        if (!buffer)
            std::abort();
        buffer->Clear(clear, false);
        for (uint32_t i = 0; i < Clips; ++i) {
            const float inset = float(i) * 8.0f;
            const Rect r{100 + inset, 50 + inset, 0, 1700 - 2 * inset, 980 - 2 * inset};
            buffer->ClipRoundedRect(r, CornerRadii{24, 24, 24, 24}, i == 0 ? 0 : 2);
            buffer->FillRect(Rect{0, 0, 0, 1920, 1080}, paint);
        }
        buffer->ResetClip();
        SceneBackendBuffers* result = scene->ProcessBuffers(&buffer, 1, nullptr);
        scene->ExecuteBackendBuffers(result, nullptr);
        if (result)
            result->Release();
        buffer->Release();
    };
    for (int warm = 0; warm < 4; ++warm)
        frame();
    for (auto _ : state)
        frame();
    const double clips = double(state.iterations()) * Clips;
    state.counters["ns_per_clip"] = benchmark::Counter(clips, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    scene->Destroy();
    library->DestroyRenderingResources();
    library->Uninitialize();
}
BENCHMARK_CAPTURE(BM_NestedRoundedClips, Stencil, nullptr)
    ->Name("BM_NestedRoundedClips/Stencil")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NestedRoundedClips, Mask, "--enableAAClipping")
    ->Name("BM_NestedRoundedClips/Mask")
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirzel
