// Dx11Backend on a real Direct3D 11 device (wine's under wine): streams that
// need no shaders (clears, updates, copies, resolves) checked by read-back.
// Skipped where no device can be made.
#include "d3d11/Dx11Backend.h"
#include "d3d11/win32/Dx11DeviceWin32.h"

#include "support/BackendTestSupport.h"

#include <gtest/gtest.h>

#include <d3d11.h>

#include <memory>
#include <vector>

namespace mirzel {
namespace {

// Single-level RGBA8 render-target description; samples above 1 make it multisampled, as the
// resolve test asks with 4.
TextureDesc Target(uint32_t width, uint32_t height, uint32_t samples = 1)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.SampleCount = samples;
    desc.RenderTarget = 1;
    desc.Format = PixelFormat::RGBA8;
    return desc;
}

class Dx11BackendDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hardware is tried first and WARP, the software rasterizer, second; the count 2 passed
        // below must match the length of this array.
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
        for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &m_D3D, nullptr,
                                            nullptr)))
                break;
        }
        // If both driver types fail, m_D3D stays null and the test is skipped; TearDown still
        // runs, so it checks m_D3D before releasing.
        if (!m_D3D)
            GTEST_SKIP() << "No Direct3D 11 device here";
        m_Device = std::make_unique<dx11::Dx11DeviceWin32>(m_D3D);
        Dx11BackendSettings settings;
        settings.Device = m_Device.get();
        settings.LogHandler = &m_Log;
        settings.TrackGpuMemory = true;
        m_Backend = std::make_unique<Dx11Backend>(settings);
    }
    void TearDown() override
    {
        // The backend was given m_Device by pointer, so it goes first, then the wrapper, and the
        // raw device is released last.
        m_Backend.reset();
        m_Device.reset();
        if (m_D3D)
            m_D3D->Release();
        StandardBackendLogger::Instance().SetTarget(nullptr);
    }

    void Execute(const testing::RenderingStream& stream)
    {
        // One stream, bracketed by BeginCommands and EndCommands, runs as the only rendering
        // buffer.
        const BackendBufferView view = stream.View();
        m_Backend->BeginCommands();
        m_Backend->ExecuteRenderingCommands(&view, 1, nullptr, 0);
        m_Backend->EndCommands();
    }

    std::vector<uint8_t> Read(uint32_t id, uint32_t width, uint32_t height)
    {
        // Four bytes per RGBA8 texel, prefilled with 0xCD so that any texel ReadTexture fails to
        // write shows up as a wrong value.
        std::vector<uint8_t> texels(size_t(width) * height * 4, 0xCD);
        EXPECT_TRUE(m_Backend->ReadTexture(id, TextureRegion{0, 0, width, height}, texels.data()));
        return texels;
    }

    testing::LibraryAllocatorScope m_Library;
    testing::BackendLogRecorder m_Log;
    ID3D11Device* m_D3D = nullptr;
    std::unique_ptr<dx11::Dx11DeviceWin32> m_Device;
    std::unique_ptr<Dx11Backend> m_Backend;
};

TEST_F(Dx11BackendDeviceTest, ClearsReachTheTargetInRedGreenBlueAlphaOrder)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Target(8, 4), nullptr, 0));
    testing::RenderingStream stream;
    stream.Clear(1, InvalidBackendId, {1.0f, 0.5f, 0.0f, 1.0f});
    Execute(stream);
    const std::vector<uint8_t> texels = Read(1, 8, 4);
    for (size_t i = 0; i < texels.size(); i += 4) {
        EXPECT_EQ(texels[i], 255) << i;
        // Green 0.5 becomes 127.5 on an 8-bit channel, which may round either way, hence 128 plus
        // or minus 1.
        EXPECT_NEAR(texels[i + 1], 128, 1) << i;
        EXPECT_EQ(texels[i + 2], 0) << i;
        EXPECT_EQ(texels[i + 3], 255) << i;
    }
    EXPECT_TRUE(m_Log.Messages.empty());
}

TEST_F(Dx11BackendDeviceTest, UpdatesCopiesAndMultisampledResolvesMoveTheTexels)
{
    TextureDesc plain = Target(4, 4);
    plain.RenderTarget = 0;
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i);
    ASSERT_TRUE(m_Backend->CreateTexture(1, plain, texels.data(), uint32_t(texels.size())));
    ASSERT_TRUE(m_Backend->CreateTexture(2, plain, nullptr, 0));
    // The region covers two texels of row 1: column 2 gets the 9s and column 3 the 7s, whose first
    // byte sits at (1 * 4 + 3) * 4 = 28.
    const uint8_t row[8] = {9, 9, 9, 9, 7, 7, 7, 7};
    const void* data[1] = {row};
    const TextureRegion region{1, 2, 4, 2}; // top 1, left 2, right 4, bottom 2
    m_Backend->UpdateTexture(1, plain, &region, data, 1, false);
    EXPECT_EQ(Read(1, 4, 4)[(1 * 4 + 3) * 4], 7);
    m_Backend->CopyTexture(1, 2, TextureRegion{0, 0, 4, 4}, 0, 0);
    EXPECT_EQ(Read(2, 4, 4), Read(1, 4, 4));

    // Texture 3 is 16x16 with four samples; cleared blue and resolved into 4, its first texel must
    // read blue 255 and alpha 255.
    ASSERT_TRUE(m_Backend->CreateTexture(3, Target(16, 16, 4), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateTexture(4, Target(16, 16), nullptr, 0));
    testing::RenderingStream stream;
    stream.Clear(3, InvalidBackendId, {0.0f, 0.0f, 1.0f, 1.0f});
    stream.Add<BC_ResolveRenderTarget>({3, 4});
    Execute(stream);
    const std::vector<uint8_t> resolved = Read(4, 16, 16);
    EXPECT_EQ(resolved[2], 255);
    EXPECT_EQ(resolved[3], 255);
    // Two 4x4 RGBA8 textures at 64 bytes each, a 16x16 at 1024 bytes for each of its four samples,
    // and the single-sample 16x16 at 1024.
    EXPECT_EQ(m_Backend->GpuMemory().Of(GpuResourceKind::Textures).Current, 64u + 64u + 4u * 1024u + 1024u);
    EXPECT_TRUE(m_Log.Messages.empty());
}

TEST_F(Dx11BackendDeviceTest, DepthStencilsSamplersQueriesAndNamesWork)
{
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(1, DepthStencilDesc{64, 64, 4, 1}));
    ASSERT_TRUE(m_Backend->CreateSampler(2, SamplerDesc{2, 0, 1}));
    ASSERT_TRUE(m_Backend->CreateTexture(3, Target(64, 64), nullptr, 0));
    m_Backend->SetTextureDebugName(3, "MirzelTarget");
    m_Backend->SetDepthStencilTextureDebugName(1, "MirzelDepth");
    m_Backend->SetSamplerDebugName(2, "MirzelSampler");
    testing::RenderingStream stream;
    stream.RenderTarget(3, 1);
    stream.Clear(3, 1, {0, 0, 0, 0}, false, true, true, 1);
    stream.Slots(BC_SetPSSamplers, 0, {2});
    stream.Viewport(64, 64);
    stream.Scissor(false, 0, 0, 0, 0);
    // The timing query brackets the whole command run and is then polled up to 1000 times while it
    // is not ready.
    m_Backend->BeginTimingQuery(5);
    Execute(stream);
    m_Backend->EndTimingQuery(5);
    float milliseconds = -1;
    uint32_t result = RendererBackend::TimingNotReady;
    for (int attempt = 0; attempt < 1000 && result == RendererBackend::TimingNotReady; ++attempt)
        result = m_Backend->GetTimingQueryResult(5, &milliseconds);
    // Wine's timestamp queries may never turn ready (a query not ready stays
    // and can be asked again without a message), or answer the disjoint query
    // and then not the timestamps, which the back end reports once.
    if (result == RendererBackend::TimingReady) {
        // Only a ready answer carries a duration worth checking.
        EXPECT_GE(milliseconds, 0.0f);
    }
    EXPECT_EQ(m_Log.Messages.size(), result == RendererBackend::TimingUnavailable ? 1u : 0u);
}

} // namespace
} // namespace mirzel
