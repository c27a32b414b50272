/*
 * Replays one capture on a fresh headless OpenGL context and returns the RGBA8 pixels it drew. It
 * builds a GL back end from a loader shared for the whole process and creates a GL texture that
 * the scene takes as its user render target. It starts a library instance with a counting
 * allocator and a log handler that keeps the first warning. It then runs either a backend capture
 * or replayed command buffers, and reads the target back. Teardown follows a fixed order: scene,
 * library resources, library, back end, then the texture. Any failure leaves the result empty and
 * a reason in problem.
 */
#include "support/HeadlessCaptureReplay.h"

#include "gl/GLLoader.h"
#include "gl/OpenGLBackend.h"
#include "gl/platform/HeadlessGLContext.h"

#include <mirzel/BackendCapture.h>
#include <mirzel/CommandBuffersReplay.h>
#include <mirzel/EngineRenderingLibrary.h>
#include <mirzel/Logging.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>
#include <mirzel/testing/CountingAllocator.h>

#include <memory>

namespace playertest {
namespace {

// Keeps only the first message of Warning severity or above. A null text leaves Text empty, so a
// later message can still take its place.
class KeptProblems : public mirzel::Logging::ILogHandler {
public:
    void WriteLog(int severity, const char* text, size_t) override
    {
        if (severity >= mirzel::Logging::Warning && Text.empty())
            Text = text ? text : "";
    }
    std::string Text;
};

} // namespace

std::vector<uint8_t> ReplayCaptureHeadless(const std::vector<char>& bytes, bool backendCapture, uint32_t width,
                                           uint32_t height, std::string& problem)
{
    const std::unique_ptr<mirzel::HeadlessGLContext> context = mirzel::HeadlessGLContext::Create();
    if (!context) {
        problem = "no headless OpenGL context";
        return {};
    }
    static mirzel::GLLoader* loader = new mirzel::GLLoader(); // process lifetime, like the GL entry points
    mirzel::OpenGLBackendSettings settings;
    auto backend = std::make_unique<mirzel::OpenGLBackend>(settings, context->Resolver(), *loader);
    if (!backend->CreateShaders()) {
        problem = "the GL programs did not build";
        return {};
    }
    const mirzel::GLFunctions& gl = loader->Functions();
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    // A null data pointer allocates the storage without uploading anything; the contents are set
    // only by the replay's drawing.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr);
    // Blend-mode sublayers read the target back: with its mip levels unset it
    // is incomplete, and GL samples an incomplete texture as opaque black.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);

    KeptProblems log;
    mirzel::testing::CountingAllocator allocator;
    mirzel::RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &log;
    params.LogLevel = mirzel::Logging::Warning;
    // The engine interface is needed for AttachBackend and DestroyRenderingResources further down.
    auto* library = static_cast<mirzel::IEngineRenderingLibrary*>(mirzel::IRenderingLibrary::Initialize(params));
    if (!library) {
        problem = "the library did not start";
        // This early return skips the shared cleanup at the end, so the texture is deleted here.
        gl.glDeleteTextures(1, &name);
        return {};
    }
    library->AttachBackend(backend.get());
    mirzel::Scene* scene = library->CreateScene(nullptr);
    // The size is computed in size_t before multiplying: 1920 x 1080 x 4 gives 8294400 bytes.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    bool read = false;
    if (scene) {
        mirzel::TextureDesc desc{};
        desc.Width = desc.ContentWidth = width;
        desc.Height = desc.ContentHeight = height;
        desc.MipLevels = 1;
        desc.SampleCount = 1;
        desc.RenderTarget = 1;
        desc.Format = mirzel::PixelFormat::RGBA8;
        // The GL texture name travels as an opaque pointer-sized handle.
        scene->SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(name)), desc, nullptr,
                                   mirzel::DepthStencilDesc{});
        const mirzel::TextureRegion region{0, 0, width, height};
        if (backendCapture) {
            if (mirzel::LoadedBackendCapture* capture = scene->LoadBackendCapture(bytes.data(), bytes.size())) {
                // Pixels are read only when the upload succeeded and execution returned 1; the
                // capture is released in every case.
                if (scene->UploadBackendCapture(capture) && scene->ExecuteBackendCapture(capture) == 1)
                    read = backend->ReadTexture(capture->RenderTarget.TextureId(), region, pixels.data());
                capture->Release();
            }
        } else if (auto* replay = static_cast<mirzel::CommandBuffersReplay*>(
                       scene->ReplayCommandBuffers(bytes.data(), bytes.size()))) {
            // The images first, so that the typefaces find their atlases.
            std::vector<mirzel::CommandBuffer*> images(replay->ImageCreationBuffers,
                                                       replay->ImageCreationBuffers + replay->ImageCreationBufferCount);
            scene->ExecuteBuffers(images.data(), uint32_t(images.size()), nullptr);
            std::vector<mirzel::CommandBuffer*> frame(replay->RootBuffers,
                                                      replay->RootBuffers + replay->RootBufferCount);
            // The image release buffer runs after the root buffers in the same call, so images
            // outlive the frame that uses them.
            frame.push_back(replay->ImageReleaseBuffer);
            scene->ExecuteBuffers(frame.data(), uint32_t(frame.size()), nullptr);
            int32_t target = -1;
            scene->GetRenderTargetTextureId(&target);
            read = backend->ReadTexture(uint32_t(target), region, pixels.data());
            replay->Release();
        }
        scene->Destroy();
    }
    // Library resources and the library go before the back end is reset, since the library was
    // given the back end's pointer.
    library->DestroyRenderingResources();
    library->Uninitialize();
    backend.reset();
    gl.glDeleteTextures(1, &name);
    // The first logged warning takes precedence, then leaked library allocations, then an unread
    // target.
    problem = log.Text;
    if (problem.empty() && allocator.Outstanding() != 0)
        problem = "the replay left library memory allocated";
    if (!read && problem.empty())
        problem = "the replay drew nothing";
    // Any problem empties the result, even when the pixels were read.
    if (!read || !problem.empty())
        return {};
    return pixels;
}

} // namespace playertest
