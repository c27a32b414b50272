/*
 * Benchmarks a blur effect on a GPU back end: the library is initialised with the C heap as its
 * allocator, the OpenGL back end is attached, and the scene renders into a small texture created
 * here. A surface is created once through its own command buffer. Each frame records a clear, a
 * red rectangle and the blur into the surface, then runs that buffer ahead of a buffer that clears
 * the scene's target. After timing, the surface, scene, library, back end and texture are torn
 * down in that order.
 */
#include "BenchAllocator.h"
#include "core/LibraryImpl.h"
#include "gl/GLLoader.h"
#include "gl/OpenGLBackend.h"
#include "gl/platform/HeadlessGLContext.h"
#include "scene/SceneImpl.h"

#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

// A 1024 x 1024 image target blurred in place by one width, on the OpenGL
// back end over the headless context (llvmpipe on the CI machines), each
// frame finished on the GPU before the next. Widths below 4 blur at full
// size, 4 and more at half size: 3.9 and 4 compare the two at about the same
// width.

namespace mirzel {
namespace {

constexpr uint32_t Side = 1024;

struct GLSetup {
    std::unique_ptr<HeadlessGLContext> Context = HeadlessGLContext::Create();
    GLLoader Loader;
};

void BM_Blur(benchmark::State& state)
{
    // The argument is in tenths of a pixel: 39 gives a width of 3.9 and 940 gives 94.0.
    const float width = float(state.range(0)) / 10.0f;
    // This is built on the first run and shared by every width, so if the context fails once,
    // every later run skips as well.
    static GLSetup* gl = new GLSetup(); // the GL entry points live for the process
    if (!gl->Context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    bench::MallocAllocator heap;
    OpenGLBackendSettings settings;
    auto backend = std::make_unique<OpenGLBackend>(settings, gl->Context->Resolver(), gl->Loader);
    if (!backend->CreateShaders()) {
        state.SkipWithError("shaders do not build");
        return;
    }
    const GLFunctions& f = gl->Loader.Functions();
    GLuint target = 0;
    f.glGenTextures(1, &target);
    f.glBindTexture(GL_TEXTURE_2D, target);
    // The target has no initial contents, and the description given to the scene below repeats its
    // 64 by 64 size.
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    f.glBindTexture(GL_TEXTURE_2D, 0);

    RenderingLibraryParams params;
    params.Allocator = &heap;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    if (!library)
        std::abort();
    library->AttachBackend(backend.get());
    SceneImpl* scene = library->CreateScene(nullptr);
    TextureDesc desc{};
    desc.Width = desc.ContentWidth = 64;
    desc.Height = desc.ContentHeight = 64;
    desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
    desc.Format = PixelFormat::RGBA8;
    scene->SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(target)), desc, nullptr, DepthStencilDesc{});

    const Surface surface = Library::GetSurfaceName();
    // This records into a fresh buffer and executes it, after `first` when one is given, then
    // releases both buffers.
    const auto run = [&](const std::function<void(CommandBuffer&)>& record, CommandBuffer* first) {
        CommandBuffer* buffer = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
        if (!buffer)
            std::abort();
        record(*buffer);
        CommandBuffer* buffers[2] = {first, buffer};
        scene->ExecuteBuffers(first ? buffers : buffers + 1, first ? 2 : 1, nullptr);
        if (first)
            first->Release();
        buffer->Release();
    };
    // The surface is created once, untimed, and destroyed only after the timed loop.
    run([&](CommandBuffer& b) { b.CreateSurface(surface, SurfaceSize{Side, Side, 1}, false); }, nullptr);
    const auto frame = [&] {
        CommandBuffer* content = Library::CreateBufferForSurface(surface, 4096, 0, CommandBuffer::NoOptions);
        if (!content)
            std::abort();
        Paint paint;
        paint.PaintColor.Red = 1.0f;
        content->Clear(Color{}, false);
        content->FillRect(Rect{256, 256, 0, 512, 512}, paint);
        content->ApplyBlurEffect(width);
        run([](CommandBuffer& b) { b.Clear(Color{}, false); }, content);
        f.glFinish();
    };
    // Three untimed frames keep first-use costs out of the measurement.
    for (int warm = 0; warm < 3; ++warm)
        frame();
    for (auto _ : state)
        frame();

    run([&](CommandBuffer& b) { b.DestroySurface(surface); }, nullptr);
    scene->Destroy();
    library->DestroyRenderingResources();
    library->Uninitialize();
    // The back end is freed only after the library it was attached to is uninitialised.
    backend.reset();
    f.glDeleteTextures(1, &target);
}
// Tenths of a pixel.
BENCHMARK(BM_Blur)->Arg(39)->Arg(40)->Arg(80)->Arg(400)->Arg(940)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirzel
