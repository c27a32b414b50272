/*
 * Supplies the Texture helper that both device harnesses use, and FakeBackendTest, which builds an
 * OpenGLBackend over FakeGL so streams can run without a GL driver. Build clears the FakeGL record
 * and the messages after CreateShaders, so a test sees only the work it causes itself.
 */
#pragma once

#include "gl/OpenGLBackend.h"

#include "support/BackendTestSupport.h"
#include "testing/FakeGL.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirzel::testing {

// Leaves RenderTarget unset; callers that want a target set it themselves.
inline TextureDesc Texture(uint32_t width, uint32_t height, PixelFormat format, uint32_t mips = 1, uint32_t samples = 1)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mips;
    desc.SampleCount = samples;
    desc.Format = format;
    return desc;
}

// An OpenGLBackend over FakeGL with its programs built, its messages
// recorded, and the call log cleared before the test body.
class FakeBackendTest : public ::testing::Test {
protected:
    void SetUp() override { Build(OpenGLBackendSettings{}); }

    void Build(OpenGLBackendSettings settings)
    {
        // Destroying the old back end first lets a test rebuild it with other settings.
        m_Backend.reset();
        settings.LogHandler = &m_Log;
        m_Backend = std::make_unique<OpenGLBackend>(settings, m_GL.Resolver(), m_Loader);
        ASSERT_TRUE(m_Backend->CreateShaders());
        m_GL.Clear();
        m_Log.Messages.clear();
    }

    void TearDown() override
    {
        m_Backend.reset();
        StandardBackendLogger::Instance().SetTarget(nullptr);
    }

    static PipelineStateDesc Desc(uint32_t shaderType)
    {
        PipelineStateDesc desc{};
        desc.VertexShader = desc.PixelShader = shaderType;
        desc.ColorWriteMask = 15;
        desc.DepthWrite = 1;
        return desc;
    }

    void Execute(const RenderingStream& stream, const ConstantBufferUpdate* updates = nullptr, uint32_t count = 0)
    {
        const BackendBufferView view = stream.View();
        m_Backend->ExecuteRenderingCommands(&view, 1, updates, count);
    }

    LibraryAllocatorScope m_Library;
    FakeGL m_GL;
    // The loader's callback ignores each name it is given.
    GLLoader m_Loader{ [](const char*) {} };
    BackendLogRecorder m_Log;
    std::unique_ptr<OpenGLBackend> m_Backend;
};

} // namespace mirzel::testing
