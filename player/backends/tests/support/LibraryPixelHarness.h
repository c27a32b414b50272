#pragma once

#include "gl/OpenGLBackend.h"
#include "gl/platform/HeadlessGLContext.h"

#include "support/BackendTestSupport.h"
#include "support/RgbaImage.h"

#include <mirzel/CommandBuffer.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirzel {
class LibraryImpl;
class SceneImpl;
} // namespace mirzel

namespace mirzel::testing {

// The whole drawing path on a real GL context: the library started with an
// OpenGL back end, a scene whose user render target is an RGBA8 texture
// (not sRGB) of Width x Height, command buffers recorded through the public
// interface, processed and executed by the scene, and the target read back.
class LibraryPixelTest : public ::testing::Test {
protected:
    static constexpr uint32_t Width = 160;
    static constexpr uint32_t Height = 96;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Clears the target to transparent, records `record` after the clear in
    // one buffer, executes it and reads the target back.
    RgbaImage Render(const std::function<void(CommandBuffer&)>& record);
    // The same with `before` executed ahead of that buffer in the frame;
    // they are released here.
    RgbaImage Render(const std::function<void(CommandBuffer&)>& record, const std::vector<CommandBuffer*>& before);

    // Library messages at warning level and above (assertions included).
    std::vector<std::string> Problems() const;

    // The scene draws into an RGBA16F texture of Width x Height from now on;
    // `Render` still reads the RGBA8 target, so callers read this one back.
    void UseHalfFloatTarget();
    // `scene` draws into the GL texture `textureName` of Width x Height.
    static void TargetTexture(SceneImpl& scene, uint32_t textureName, PixelFormat format);

    // Start-up options of the library; null for none.
    virtual const char* Options() const { return nullptr; }
    // Further start-up parameters of the library.
    virtual void ConfigureLibrary(RenderingLibraryParams&) const {}
    // Further settings of the back end.
    virtual void ConfigureBackend(OpenGLBackendSettings&) {}

    static std::unique_ptr<HeadlessGLContext> s_Context;
    static GLLoader* s_Loader;

    CountingAllocator m_Allocator;
    RecordingLogHandler m_Log;
    BackendLogRecorder m_BackendLog;
    std::unique_ptr<OpenGLBackend> m_Backend;
    LibraryImpl* m_Library = nullptr;
    SceneImpl* m_Scene = nullptr;
    uint32_t m_TargetName = 0;
    uint32_t m_WideTarget = 0;
};

} // namespace mirzel::testing
