/*
 * Supplies a texture-description helper, a shared shader blob set and a gtest fixture that puts a
 * Dx11Backend over a RecordingDx11Device, so tests can run hand-built command streams and inspect
 * the device calls they cause. Build wires the log recorder and the device into the settings,
 * creates the shaders, and only then clears the call log and the messages, so a test sees just its
 * own calls. TearDown destroys the back end first and then checks the recording device for objects
 * left alive or released too often. Only filters the recorded calls by prefix.
 */
#pragma once

#include "d3d11/Dx11Backend.h"

#include "support/BackendTestSupport.h"
#include "testing/RecordingDx11Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace mirzel::testing {

// Fields not listed here keep the zero values from `desc{}`.
inline TextureDesc Dx11Texture(uint32_t width, uint32_t height, PixelFormat format, uint32_t mips = 1,
                               uint32_t samples = 1, bool renderTarget = false)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mips;
    desc.SampleCount = samples;
    desc.Format = format;
    desc.RenderTarget = renderTarget;
    return desc;
}

// Stand-in bytecode: the recording device reads only the sizes.
inline const dx11::ShaderBlobSet& StandInShaderBlobs()
{
    static const uint8_t bytes[dx11::ShaderCount] = {};
    // Built once on first use and shared by every test; blob i gets size 100 + i, so each shader
    // type has its own size, e.g. type 2 gets 102.
    static const dx11::ShaderBlobSet set = [] {
        dx11::ShaderBlobSet blobs;
        for (uint32_t i = 0; i < dx11::ShaderCount; ++i)
            blobs.Blobs[i] = {bytes, 100 + i};
        return blobs;
    }();
    return set;
}

// A Dx11Backend over the recording device with its shader set created, its
// messages recorded, and the call log cleared before the test body.
class Dx11BackendTest : public ::testing::Test {
protected:
    void SetUp() override { Build(Dx11BackendSettings{}); }

    void Build(Dx11BackendSettings settings)
    {
        // Destroying the old back end first lets a test call Build again with other settings over
        // the same device and log.
        m_Backend.reset();
        settings.LogHandler = &m_Log;
        settings.Device = &m_Device;
        m_Backend = std::make_unique<Dx11Backend>(settings);
        ASSERT_TRUE(m_Backend->CreateShaders(&StandInShaderBlobs()));
        m_Device.ClearCalls();
        m_Log.Messages.clear();
    }

    void TearDown() override
    {
        // The back end holds its device objects until it is destroyed, so it must go before
        // LiveObjects is counted.
        m_Backend.reset();
        EXPECT_EQ(m_Device.LiveObjects(), 0u) << "objects left after the back end is gone";
        EXPECT_EQ(m_Device.OverReleases(), 0u) << "objects released more often than referenced";
        // Leaves the process-wide logger with no target once this fixture's recorder is gone.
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

    // The calls whose text starts with one of `prefixes`.
    std::vector<std::string> Only(std::initializer_list<std::string> prefixes) const
    {
        std::vector<std::string> kept;
        for (const std::string& call : m_Device.Calls) {
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&call](const std::string& prefix) { return call.rfind(prefix, 0) == 0; }))
                kept.push_back(call);
        }
        return kept;
    }

    // Members are destroyed in reverse order, so the back end goes before the log, the device and
    // the library scope.
    LibraryAllocatorScope m_Library;
    RecordingDx11Device m_Device;
    BackendLogRecorder m_Log;
    std::unique_ptr<Dx11Backend> m_Backend;
};

} // namespace mirzel::testing
