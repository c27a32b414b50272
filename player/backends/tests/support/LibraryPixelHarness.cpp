/*
 * Sets up a per-test OpenGL back end and a library scene that draws into an RGBA8 texture made by
 * the harness, then renders recorded command buffers and reads the result back. The GL context and
 * loader are made once per suite and shared by every test. SetUp builds the back end, the target
 * texture, the library and the scene in that order. TearDown undoes them in reverse and then
 * checks that the counting allocator has nothing outstanding. Render puts a transparent clear
 * ahead of the caller's recording and reads the scene's render target through the back end.
 */
#include "support/LibraryPixelHarness.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"

#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>

namespace mirzel::testing {

// Shared by all tests of the suite; it stays null when no headless context could be made, and
// SetUp turns that into a skip or a failure.
std::unique_ptr<HeadlessGLContext> LibraryPixelTest::s_Context;
GLLoader* LibraryPixelTest::s_Loader = nullptr;

void LibraryPixelTest::SetUpTestSuite()
{
    // Made only when absent, so later suites reuse the same context and loader.
    if (!s_Context)
        s_Context = HeadlessGLContext::Create();
    if (!s_Loader)
        s_Loader = new GLLoader(); // process lifetime, like the GL entry points
}

void LibraryPixelTest::SetUp()
{
    // A missing context skips the test on Windows but fails it elsewhere, where an EGL surfaceless
    // Mesa context is required.
    if (!s_Context) {
#if defined(_WIN32)
        GTEST_SKIP() << "no OpenGL 4.2 context on this system";
#else
        FAIL() << "no headless OpenGL context (EGL surfaceless, Mesa)";
#endif
    }
    OpenGLBackendSettings settings;
    settings.LogHandler = &m_BackendLog;
    // The subclass hook runs before construction, so its settings are in place when the back end
    // is built.
    ConfigureBackend(settings);
    m_Backend = std::make_unique<OpenGLBackend>(settings, s_Context->Resolver(), *s_Loader);
    // On failure ASSERT leaves SetUp early; TearDown still runs and copes with members that are
    // still null.
    ASSERT_TRUE(m_Backend->CreateShaders());

    // The host's target, made before the back end caches any binding.
    const GLFunctions& gl = s_Loader->Functions();
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(Width), GLsizei(Height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Nearest filtering on a single-level texture makes it complete without mipmaps.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Leaves no harness texture bound when the library starts.
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
    m_TargetName = name;

    RenderingLibraryParams params;
    params.Allocator = &m_Allocator;
    params.LogHandler = &m_Log;
    // Messages below Warning are not requested, so m_Log holds only what Problems reports.
    params.LogLevel = Logging::Warning;
    params.Options = Options();
    ConfigureLibrary(params);
    // Initialize returns the public interface; the cast reaches AttachBackend and CreateScene on
    // the implementation.
    m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    ASSERT_NE(m_Library, nullptr);
    m_Library->AttachBackend(m_Backend.get());
    m_Scene = m_Library->CreateScene(nullptr);
    ASSERT_NE(m_Scene, nullptr);

    TargetTexture(*m_Scene, m_TargetName, PixelFormat::RGBA8);
}

void LibraryPixelTest::TearDown()
{
    // The scene goes before the library, and rendering resources are destroyed before
    // Uninitialize. The back end they use is reset only after both are gone.
    if (m_Scene)
        m_Scene->Destroy();
    m_Scene = nullptr;
    if (m_Library) {
        m_Library->DestroyRenderingResources();
        m_Library->Uninitialize();
    }
    m_Library = nullptr;
    m_Backend.reset();
    // The host textures are deleted last, once nothing that could draw into them is left.
    if (m_TargetName) {
        const GLuint name = m_TargetName;
        s_Loader->Functions().glDeleteTextures(1, &name);
    }
    m_TargetName = 0;
    if (m_WideTarget) {
        const GLuint name = m_WideTarget;
        s_Loader->Functions().glDeleteTextures(1, &name);
    }
    m_WideTarget = 0;
    // Every allocation made through m_Allocator during the test must have been freed by this
    // point.
    EXPECT_EQ(m_Allocator.Outstanding(), 0u);
}

void LibraryPixelTest::TargetTexture(SceneImpl& scene, uint32_t textureName, PixelFormat format)
{
    TextureDesc desc{};
    desc.Width = desc.ContentWidth = Width;
    desc.Height = desc.ContentHeight = Height;
    desc.MipLevels = 1;
    desc.SampleCount = 1;
    desc.RenderTarget = 1;
    desc.Format = format;
    // The GL texture name is passed as the opaque target pointer. Content size equals the full
    // size, so the whole texture is the drawing area.
    scene.SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(textureName)), desc, nullptr, DepthStencilDesc{});
}

void LibraryPixelTest::UseHalfFloatTarget()
{
    const GLFunctions& gl = s_Loader->Functions();
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, GLsizei(Width), GLsizei(Height), 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    m_WideTarget = name;
    // The RGBA8 texture stays alive; TearDown deletes both textures.
    TargetTexture(*m_Scene, m_WideTarget, PixelFormat::RGBA16F);
}

RgbaImage LibraryPixelTest::Render(const std::function<void(CommandBuffer&)>& record)
{
    return Render(record, {});
}

RgbaImage LibraryPixelTest::Render(const std::function<void(CommandBuffer&)>& record,
                                   const std::vector<CommandBuffer*>& before)
{
    // Pre-sized to Width x Height x 4 zero bytes, so even when no buffer is made the caller gets a
    // correctly sized, all-zero image.
    RgbaImage image{Width, Height, std::vector<uint8_t>(size_t(Width) * Height * 4)};
    // A copy of `before`, so the new buffer is executed after all of them.
    std::vector<CommandBuffer*> buffers = before;
    CommandBuffer* buffer = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
    EXPECT_NE(buffer, nullptr);
    if (buffer) {
        Color transparent;
        transparent.Alpha = 0.0f;
        // Recorded first so that the caller's commands draw over a transparent target.
        buffer->Clear(transparent, false);
        record(*buffer);
        buffers.push_back(buffer);
        m_Scene->ExecuteBuffers(buffers.data(), uint32_t(buffers.size()), nullptr);
    }
    // Releases every buffer, those in `before` included, whether or not they were executed.
    for (CommandBuffer* done : buffers)
        done->Release();
    if (!buffer)
        return image;

    int32_t target = -1;
    // Reads back the scene's render target by the id the back end knows, not by the host texture
    // name.
    m_Scene->GetRenderTargetTextureId(&target);
    EXPECT_TRUE(m_Backend->ReadTexture(uint32_t(target), TextureRegion{0, 0, Width, Height}, image.Bytes.data()));
    return image;
}

std::vector<std::string> LibraryPixelTest::Problems() const
{
    std::vector<std::string> texts;
    // Keeps the texts in the order they were logged.
    for (const RecordingLogHandler::Message& message : m_Log.Messages()) {
        if (message.Severity >= Logging::Warning)
            texts.push_back(message.Text);
    }
    return texts;
}

} // namespace mirzel::testing
