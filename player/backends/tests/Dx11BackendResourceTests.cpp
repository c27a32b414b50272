/*
 * Drives Dx11Backend against the fixture's recording device and checks three things: the device
 * calls it makes, written as text with objects shown as #n handles in creation order; the messages
 * it logs, looked up by level and text; and what each operation returns. Fields of m_Device such
 * as FailCreations, SucceedFirst, Level, QueryNotReadyCount, QueryDisjoint and ReadPitchPadding
 * make the device fail or answer differently before a step. ClearCalls before a step limits the
 * compared calls to that step, and Only narrows them to the named calls.
 */
#include "support/Dx11BackendFixture.h"

#include "stream/BackendResourceBuffer.h"

#include <gmock/gmock.h>

#include <cstring>

namespace mirzel {
namespace {

using testing::Dx11Texture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingDx11Device;

using Dx11BackendResourceTest = testing::Dx11BackendTest;

TEST_F(Dx11BackendResourceTest, ShaderSetIsCreatedInOrderWithLayoutsRasterizerAndDummySlots)
{
    Dx11BackendSettings settings;
    settings.LogHandler = &m_Log;
    settings.Device = &m_Device;
    // The fixture's backend is dropped and the call list cleared before a fresh one is built, so
    // the shader calls below start from an empty record.
    m_Backend.reset();
    m_Device.ClearCalls();
    m_Backend = std::make_unique<Dx11Backend>(settings);
    ASSERT_TRUE(m_Backend->CreateShaders(&testing::StandInShaderBlobs()));
    const std::vector<std::string> shaders = Only({"CreateShader"});
    // Nineteen shaders come out vertex first, pixel from index 6 and the compute shader last at
    // 18; their names run through the consecutive handles #27 to #45, one per shader.
    ASSERT_EQ(shaders.size(), 19u);
    EXPECT_EQ(shaders[0].substr(0, 16), "CreateShader VS ");
    EXPECT_EQ(shaders[6].substr(0, 16), "CreateShader PS ");
    EXPECT_EQ(shaders[18].substr(0, 16), "CreateShader CS ");
    const std::vector<std::string> names = Only({"SetDebugName"});
    ASSERT_EQ(names.size(), 19u);
    EXPECT_EQ(names[0], "SetDebugName #27 VyxStandardVS");
    EXPECT_EQ(names[18], "SetDebugName #45 ResolveCS");
    // Layouts against the standard, path, glyph and atlas-fill vertex bytecode.
    EXPECT_THAT(Only({"CreateInputLayout", "CreateRasterizerState", "SetShaderResources"}),
                ElementsAre("CreateInputLayout 0 100 -> #46", "CreateInputLayout 1 102 -> #47",
                            "CreateInputLayout 2 104 -> #48", "CreateInputLayout 3 105 -> #49",
                            "CreateRasterizerState -> #50", "SetShaderResources PS 0 [#52 #52 #52 #52 null]"));
}

TEST_F(Dx11BackendResourceTest, BelowLevel11TheShaderSetFails)
{
    m_Device.Level = 0xa100; // 10_1: no shader model 5.0
    Dx11BackendSettings settings;
    settings.Device = &m_Device;
    settings.LogHandler = &m_Log;
    m_Backend = std::make_unique<Dx11Backend>(settings);
    EXPECT_FALSE(m_Backend->CreateShaders(&testing::StandInShaderBlobs()));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create Compute Shader ResolveCS"));
    // The built-in set too.
    EXPECT_FALSE(m_Backend->CreateShaders());
    EXPECT_EQ(m_Log.Count("Unable to create Compute Shader ResolveCS"), 2u);
}

TEST_F(Dx11BackendResourceTest, PipelineStatesNeedAShaderPairAndShareTheirStates)
{
    // Desc(1) names a shader pair the backend refuses, so id 5 stays empty.
    EXPECT_FALSE(m_Backend->CreatePipelineState(Desc(1), 5));
    EXPECT_TRUE(m_Log.Contains(5, "Unsupported shaders!"));
    PipelineStateDesc other = Desc(47);
    other.StencilEnable = 1;
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 6));
    ASSERT_TRUE(m_Backend->CreatePipelineState(other, 7));
    // One blend state serves both pipelines, while the stencil change gives a second depth-stencil
    // state.
    EXPECT_EQ(m_Backend->BlendStateCount(), 1u);
    EXPECT_EQ(m_Backend->DepthStencilStateCount(), 2u);
    // The refused id stored nothing; path types take the instanced layout.
    m_Device.ClearCalls();
    testing::RenderingStream stream;
    stream.PipelineState(5);
    stream.PipelineState(7);
    Execute(stream);
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find PSO!"));
    // Binding 5 logs and sets nothing; binding 7, a path type, sets #21, an object made before the
    // call list was cleared.
    EXPECT_THAT(Only({"SetInputLayout"}), ElementsAre("SetInputLayout #21"));
}

TEST_F(Dx11BackendResourceTest, TextureCreationBuildsTheViewsItsFlagsAsk)
{
    TextureDesc target = Dx11Texture(64, 32, PixelFormat::RGBA8, 1, 4, true);
    target.UnorderedAccess = 1;
    ASSERT_TRUE(m_Backend->CreateTexture(1, target, nullptr, 0));
    // Views follow the flags in the order SRV, RTV, UAV; the sample count of 4 marks the SRV and
    // RTV as multisampled but not the UAV.
    EXPECT_THAT(m_Device.Calls, ElementsAre("CreateTexture 64x32 mips 1 samples 4 fmt28 srv rtv uav -> #27",
                                            "CreateSRV #27 fmt28 ms -> #28", "CreateRTV #27 fmt28 ms -> #29",
                                            "CreateUAV #27 fmt28 -> #30"));
    m_Device.ClearCalls();
    // RGB8 is refused with a detail at level 4 and a summary at level 5, and id 2 is never stored,
    // as GetNativeTexture shows.
    EXPECT_FALSE(m_Backend->CreateTexture(2, Dx11Texture(4, 4, PixelFormat::RGB8), nullptr, 0));
    EXPECT_TRUE(m_Log.Contains(4, "Unable to create Texture2D!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create Texture!"));
    TextureDesc plain = Dx11Texture(4, 4, PixelFormat::R8);
    ASSERT_TRUE(m_Backend->CreateTexture(3, plain, nullptr, 0));
    NativeTexture native{};
    EXPECT_FALSE(m_Backend->GetNativeTexture(2, native));
    EXPECT_TRUE(m_Backend->GetNativeTexture(3, native));
    // For R8 without render-target or unordered access, the third native object slot stays null.
    EXPECT_EQ(native.Objects[2], nullptr);
}

TEST_F(Dx11BackendResourceTest, FailedViewsKeepNothing)
{
    struct Case {
        bool RenderTarget;
        bool Unordered;
        uint32_t FailAfter; // creations that succeed first
        const char* Detail;
        const char* Summary;
    };
    const Case cases[] = {
        {false, false, 1, "Unable to create SRV!", "Unable to create shader resource view for texture"},
        {true, false, 2, "Unable to create RTV!", "Unable to create Render Target View!"},
        {true, true, 3, "Unable to create UAV!", "Unable to create unordered access view for texture"},
    };
    // With the creation order texture, SRV, RTV, UAV, FailAfter 1 fails the SRV, 2 the RTV and 3
    // the UAV; each case logs a detail and a summary.
    for (const Case& c : cases) {
        m_Log.Messages.clear();
        const uint32_t liveBefore = m_Device.LiveObjects();
        TextureDesc desc = Dx11Texture(8, 8, PixelFormat::RGBA8, 1, 1, c.RenderTarget);
        desc.UnorderedAccess = c.Unordered;
        m_Device.SucceedFirst = c.FailAfter;
        m_Device.FailCreations = 1;
        EXPECT_FALSE(m_Backend->CreateTexture(90, desc, nullptr, 0));
        EXPECT_TRUE(m_Log.Contains(4, c.Detail));
        EXPECT_TRUE(m_Log.Contains(5, c.Summary));
        // The live-object count back at its start value shows that every object made before the
        // failure was released.
        EXPECT_EQ(m_Device.LiveObjects(), liveBefore) << c.Detail;
        NativeTexture native{};
        EXPECT_FALSE(m_Backend->GetNativeTexture(90, native));
    }
}

TEST_F(Dx11BackendResourceTest, InitialDataPerLevelAndZeroFillInWholeBlocks)
{
    // Four levels of 8x4 RGBA8: 128 + 32 + 8 + 4 = 172 bytes.
    std::vector<uint8_t> texels(8 * 4 * 4 + 4 * 2 * 4 + 2 * 1 * 4 + 4);
    ASSERT_TRUE(
        m_Backend->CreateTexture(1, Dx11Texture(8, 4, PixelFormat::RGBA8, 4), texels.data(), uint32_t(texels.size())));
    TextureDesc zeroed = Dx11Texture(6, 6, PixelFormat::BC1, 3);
    // With no data from the caller, flags 0x80 still brings per-level data to the device; with
    // 0x10 the 64 given bytes are not passed on.
    zeroed.Flags = 0x80;
    ASSERT_TRUE(m_Backend->CreateTexture(2, zeroed, nullptr, 0));
    TextureDesc skipped = Dx11Texture(4, 4, PixelFormat::RGBA8);
    skipped.Flags = 0x10;
    ASSERT_TRUE(m_Backend->CreateTexture(3, skipped, texels.data(), 64));
    // Each level shows row pitch / level size, from 8 * 4 = 32 / 128 at level 0 down to 4 / 4 at
    // 1x1; each texture also takes a handle for its view, hence #27, #29, #31.
    EXPECT_THAT(Only({"CreateTexture"}),
                ElementsAre("CreateTexture 8x4 mips 4 samples 1 fmt28 srv data 32/128 16/32 8/8 4/4 -> #27",
                            // 6x6, 3x3, 1x1 of BC1: two, one and one blocks across.
                            "CreateTexture 6x6 mips 3 samples 1 fmt71 srv data 16/32 8/8 8/8 -> #29",
                            "CreateTexture 4x4 mips 1 samples 1 fmt28 srv -> #31"));
    // One byte short of the 172-byte chain is refused; the message ends in the texture id 4.
    EXPECT_FALSE(m_Backend->CreateTexture(4, Dx11Texture(8, 4, PixelFormat::RGBA8, 4), texels.data(),
                                          uint32_t(texels.size()) - 1));
    EXPECT_TRUE(m_Log.Contains(5, "Texture data is shorter than its mip chain: 4"));
}

TEST_F(Dx11BackendResourceTest, UpdatesUseBlockPitchesAndRefuseUserTargets)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Dx11Texture(16, 16, PixelFormat::BC1), nullptr, 0));
    // Regions read left, top, right, bottom in the device strings, so {0,0,8,4} is 8 wide and 4
    // tall; the pitch is per block row of the region, two BC1 blocks of 8 bytes, 16.
    const TextureRegion regions[2] = {{0, 0, 8, 4}, {4, 4, 12, 12}};
    const uint8_t data[32] = {7};
    const void* pointers[2] = {data, nullptr};
    m_Device.ClearCalls();
    m_Backend->UpdateTexture(1, Dx11Texture(16, 16, PixelFormat::BC1), regions, pointers, 2, false);
    EXPECT_THAT(m_Device.Calls, ElementsAre("UpdateTexture #27 mip 0 (0,0)-(8,4) pitch 16",
                                            "UpdateTexture #27 mip 0 (4,4)-(12,12) pitch 16"));
    ASSERT_EQ(m_Device.Uploads.size(), 2u);
    // The null pointer for the second region uploads zeros: 8x8 texels are two block rows of 16
    // bytes, 32 bytes.
    EXPECT_EQ(m_Device.Uploads[1], std::vector<uint8_t>(32, 0));

    m_Backend->UpdateTexture(9, {}, regions, pointers, 1, false);
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find texture to update!"));
    ASSERT_TRUE(m_Backend->CreateTexture(2, Dx11Texture(4, 4, PixelFormat::RGBA16F), nullptr, 0));
    const TextureRegion texel{0, 0, 1, 1};
    m_Backend->UpdateTexture(2, {}, &texel, pointers, 1, false);
    EXPECT_TRUE(m_Log.Contains(5, "Can't update RGBA16F texture. Not supported"));
}

TEST_F(Dx11BackendResourceTest, UpdatesOutsideTheTextureAndOversizedTexturesNeverReachTheDevice)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Dx11Texture(16, 16, PixelFormat::RGBA8), nullptr, 0));
    m_Device.ClearCalls();
    // Right 17 and bottom 17 pass the 16x16 edge, left 5 past right 4 and top 3 past bottom 1 are
    // inverted, and the last reaches the largest unsigned value; each is refused with the texture
    // id.
    const TextureRegion outside[] = {
        {0, 0, 17, 1}, {0, 0, 1, 17}, {0, 5, 4, 1}, {3, 0, 1, 1}, {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const TextureRegion& region : outside)
        m_Backend->UpdateTexture(1, {}, &region, nullptr, 1, false);
    EXPECT_EQ(m_Log.Count("Texture update region outside the texture: 1"), 5u);
    // 65536 x 65536 with a zero fill would be 16 GiB of zeros.
    TextureDesc huge = Dx11Texture(65536, 65536, PixelFormat::RGBA32F);
    huge.Flags = 0x80;
    EXPECT_FALSE(m_Backend->CreateTexture(2, huge, nullptr, 0));
    EXPECT_TRUE(m_Log.Contains(4, "Unable to create Texture2D!"));
    // The oversized texture is refused before any device call.
    EXPECT_THAT(m_Device.Calls, IsEmpty());
}

TEST_F(Dx11BackendResourceTest, ReadBackCopiesWholeBlocksPerLevelTightlyPacked)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Dx11Texture(16, 16, PixelFormat::BC1), nullptr, 0));
    m_Device.ClearCalls();
    uint8_t out[16];
    std::memset(out, 0xAB, sizeof(out));
    // The request spans texels 5 to 8; the copy widens it to the whole block (4,4)-(8,8), while
    // the staging texture takes the 3x3 size of the request.
    ASSERT_TRUE(m_Backend->ReadTexture(1, TextureRegion{5, 5, 8, 8}, out));
    EXPECT_THAT(Only({"CreateTexture", "CopyTextureRegion"}),
                ElementsAre("CreateTexture 3x3 mips 1 samples 1 fmt71 staging -> #29",
                            "CopyTextureRegion #29 mip 0 at 0,0 from #27 mip 0 (4,4)-(8,8)"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 1) << i;
    EXPECT_EQ(out[8], 0xAB); // one block row of 8 bytes, nothing more

    // A padded driver pitch is copied row by row, per level.
    m_Device.ReadPitchPadding = 12;
    ASSERT_TRUE(m_Backend->CreateTexture(2, Dx11Texture(4, 4, PixelFormat::RGBA8, 3), nullptr, 0));
    // Levels of 4x4, 2x2 and 1x1: 64 + 16 + 4 = 84 bytes.
    std::vector<uint8_t> levels(4 * 4 * 4 + 2 * 2 * 4 + 4, 0xAB);
    ASSERT_TRUE(m_Backend->ReadTexture(2, TextureRegion{0, 0, 4, 4}, levels.data()));
    EXPECT_EQ(levels[0], 1);
    EXPECT_EQ(levels[15], 1);
    // Row 1 starts at byte 16, right after row 0's 16 bytes, so the padding of 12 is dropped;
    // level 1 starts at 64 with 8-byte rows, level 2 at 80.
    EXPECT_EQ(levels[16], 2);
    EXPECT_EQ(levels[63], 4);
    EXPECT_EQ(levels[64], 17);
    EXPECT_EQ(levels[72], 18);
    EXPECT_EQ(levels[80], 33);
    // No 0xEE byte may reach the output.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 0xEE), 0);

    EXPECT_FALSE(m_Backend->ReadTexture(7, TextureRegion{0, 0, 1, 1}, out));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find texture to read!"));
}

TEST_F(Dx11BackendResourceTest, CopiesNeedSingleLevelTexturesWithObjects)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Dx11Texture(8, 8, PixelFormat::RGBA8), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateTexture(2, Dx11Texture(8, 8, PixelFormat::RGBA8), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateTexture(3, Dx11Texture(8, 8, PixelFormat::RGBA8, 2), nullptr, 0));
    m_Device.ClearCalls();
    // The region is sent as (2,1)-(6,5), and the destination 3.9, 0.5 becomes 3,0, cut toward
    // zero.
    m_Backend->CopyTexture(1, 2, TextureRegion{1, 2, 6, 5}, 3.9f, 0.5f);
    EXPECT_THAT(m_Device.Calls, ElementsAre("CopyTextureRegion #29 mip 0 at 3,0 from #27 mip 0 (2,1)-(6,5)"));
    m_Backend->CopyTexture(1, 3, TextureRegion{0, 0, 1, 1}, 0, 0);
    m_Backend->CopyTexture(9, 2, TextureRegion{0, 0, 1, 1}, 0, 0);
    m_Backend->CopyTexture(1, 9, TextureRegion{0, 0, 1, 1}, 0, 0);
    m_Backend->CopyTexture(1, 2, TextureRegion{0, 0, 1, 1}, -1.0f, 0);
    EXPECT_TRUE(m_Log.Contains(5, "Unable to copy textures with multiple mips!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find texture to copy!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find destination texture!"));
    EXPECT_TRUE(m_Log.Contains(5, "Texture copy destination is outside the texture!"));
    // Texture 3 has two levels, 9 exists as neither source nor destination, and -1 puts the
    // destination outside; none of these four reaches the device.
    EXPECT_EQ(m_Device.Calls.size(), 1u);
}

TEST_F(Dx11BackendResourceTest, WrappedUserTargetsBindAndReadButRefuseTheRest)
{
    // The host's target: a texture with its render-target view.
    auto* hostTexture = m_Device.CreateTexture(
        {8, 8, 1, 1, dx11::DxgiFormat::R8G8B8A8Unorm, false, true, false, false, false}, nullptr);
    // The host objects take #27 for the texture, #28 for its render-target view and #29 for the
    // depth view, as the calls below show.
    auto* hostView = m_Device.CreateRenderTargetView(hostTexture, dx11::DxgiFormat::R8G8B8A8Unorm, false);
    auto* hostDepth = m_Device.CreateDepthStencilView(hostTexture, false);
    ASSERT_TRUE(m_Backend->CreateTexture(2, Dx11Texture(8, 8, PixelFormat::RGBA8), nullptr, 0));
    m_Device.ClearCalls();
    const DepthStencilDesc depth{8, 8, 1, 0};
    m_Backend->WrapUserRenderTarget(hostView, Dx11Texture(8, 8, PixelFormat::RGBA8), 1, hostDepth, &depth, 3);
    // Wrapping asks the view for its texture, builds shader view #32 on it, then releases #27 and
    // keeps references to the host view and depth view.
    EXPECT_THAT(m_Device.Calls, ElementsAre("TextureOfView #28 -> #27", "CreateSRV #27 fmt28 -> #32", "Release #27",
                                            "AddReference #28", "AddReference #29"));
    m_Backend->UpdateTexture(1, {}, nullptr, nullptr, 0, false);
    m_Backend->CopyTexture(1, 2, TextureRegion{0, 0, 1, 1}, 0, 0);
    m_Backend->SetTextureDebugName(1, "target");
    m_Backend->SetDepthStencilTextureDebugName(3, "depth");
    NativeTexture native{};
    EXPECT_FALSE(m_Backend->GetNativeTexture(1, native));
    testing::RenderingStream stream;
    stream.Add<BC_ResolveRenderTarget>({1, 2});
    stream.RenderTarget(1, 3);
    stream.Slots(BC_SetPSTextures, 0, {1});
    Execute(stream);
    for (const char* message :
         {"Trying to update a user RT texture!", "Trying to copy user RT textures!",
          "Trying to set a debug name for a user RT texture!", "Trying to set debug name of user DS textures!",
          "Trying to get native user RT texture!", "Trying to resolve user RT textures!"})
        EXPECT_TRUE(m_Log.Contains(5, message)) << message;
    // Only binding works: the resolve is refused, the target binds the host views #28 and #29, and
    // slot 0 gets the wrapped shader view #32.
    EXPECT_THAT(Only({"SetRenderTarget", "SetShaderResources"}),
                ElementsAre("SetRenderTarget #28 #29", "SetShaderResources PS 0 [#32]"));
    m_Device.ClearCalls();
    uint8_t texel[4] = {};
    EXPECT_TRUE(m_Backend->ReadTexture(1, TextureRegion{0, 0, 1, 1}, texel));
    // Reading goes through one more view-to-texture lookup.
    EXPECT_EQ(Only({"TextureOfView"}).size(), 1u);
    // The backend is destroyed before the host releases its own three objects.
    m_Backend.reset();
    for (auto* object : {hostDepth, hostView, hostTexture})
        m_Device.Release(object);
}

TEST_F(Dx11BackendResourceTest, DepthStencilsAndSamplers)
{
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(1, DepthStencilDesc{32, 16, 4, 1}));
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(2, DepthStencilDesc{8, 8, 1, 0}));
    // A fourth DepthStencilDesc field of 1 adds a shader view, made after the depth view; with 0
    // only the texture and depth view exist.
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("CreateTexture 32x16 mips 1 samples 4 fmt44 srv dsv -> #27", "CreateDSV #27 ms -> #28",
                            "CreateSRV #27 fmt47 ms -> #29", "CreateTexture 8x8 mips 1 samples 1 fmt44 dsv -> #30",
                            "CreateDSV #30 -> #31"));
    m_Device.ClearCalls();
    ASSERT_TRUE(m_Backend->CreateSampler(5, SamplerDesc{2, 0, 1}));
    ASSERT_TRUE(m_Backend->CreateSampler(6, SamplerDesc{9, 7, 2}));
    // Reusing id 5 creates #34 before #32 is released; unknown filter and address values still
    // make a sampler, with filter 0 and address 3,3.
    ASSERT_TRUE(m_Backend->CreateSampler(5, SamplerDesc{1, 2, 2}));
    EXPECT_TRUE(m_Log.Contains(5, "Unknown filter"));
    EXPECT_TRUE(m_Log.Contains(5, "Unknown addressing mode"));
    m_Backend->DestroySampler(5);
    m_Backend->DestroySampler(5); // silent
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("CreateSampler filter 21 address 1,2 -> #32", "CreateSampler filter 0 address 3,3 -> #33",
                            "CreateSampler filter 20 address 3,3 -> #34", "Release #32", "Release #34"));
    m_Backend->SetSamplerDebugName(5, "gone");
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find sampler to set debug name!"));
    m_Device.FailCreations = 1;
    EXPECT_FALSE(m_Backend->CreateDepthStencilTexture(3, DepthStencilDesc{8, 8, 1, 0}));
    // With creations failing, the depth texture is refused with a level-5 message.
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create Depth Texture!"));
}

TEST_F(Dx11BackendResourceTest, DebugNamesReachEveryObjectOfTheResource)
{
    ASSERT_TRUE(m_Backend->CreateTexture(1, Dx11Texture(8, 8, PixelFormat::RGBA8, 1, 1, true), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(2, DepthStencilDesc{8, 8, 1, 1}));
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(1, 3, 64));
    m_Device.ClearCalls();
    m_Backend->SetTextureDebugName(1, "Atlas");
    m_Backend->SetDepthStencilTextureDebugName(2, "Depth");
    m_Backend->SetConstantBufferDebugName(3, "CB");
    m_Backend->SetPipelineStateDebugName(3, "nothing");
    // The render-target texture passes its name to the texture and both views, #27 to #29; the
    // depth resource names #30 and #31, the constant buffer #33, and the pipeline name makes no
    // call.
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("SetDebugName #27 Atlas", "SetDebugName #28 Atlas", "SetDebugName #29 Atlas",
                            "SetDebugName #30 Depth", "SetDebugName #31 Depth", "SetDebugName #33 CB"));
    m_Backend->SetTextureDebugName(9, "x");
    m_Backend->SetDepthStencilTextureDebugName(9, "x");
    m_Backend->SetVertexBufferDebugName(9, "x");
    m_Backend->SetIndexBufferDebugName(9, "x");
    m_Backend->SetConstantBufferDebugName(9, "x");
    for (const char* message :
         {"Unable to find texture to set debug name!", "Unable to find DepthStencil texture to set debug name!",
          "Unable to find vertex buffer to set debug name!", "Unable to find index buffer to set debug name!",
          "Unable to find constant buffer to set debug name!"})
        EXPECT_TRUE(m_Log.Contains(5, message)) << message;
}

TEST_F(Dx11BackendResourceTest, TimingQueriesWaitForTheGpuAndReuseTheirTriples)
{
    m_Backend->BeginTimingQuery(1);
    m_Backend->EndTimingQuery(1);
    // Each timing query takes three device queries.
    EXPECT_EQ(Only({"CreateQuery"}).size(), 3u);
    m_Device.QueryNotReadyCount = 1;
    float milliseconds = -1;
    EXPECT_EQ(m_Backend->GetTimingQueryResult(1, &milliseconds), RendererBackend::TimingNotReady);
    EXPECT_EQ(m_Backend->GetTimingQueryResult(1, &milliseconds), RendererBackend::TimingReady);
    EXPECT_FLOAT_EQ(milliseconds, 0.5f); // 500 ticks at 1 MHz
    // A result is handed out once: the third poll finds no query and logs at level 4.
    EXPECT_EQ(m_Backend->GetTimingQueryResult(1, &milliseconds), RendererBackend::TimingUnavailable);
    EXPECT_TRUE(m_Log.Contains(4, "Trying to get results of a performance query that is missing!"));

    m_Device.ClearCalls();
    m_Backend->BeginTimingQuery(2);
    m_Backend->EndTimingQuery(2);
    EXPECT_THAT(Only({"CreateQuery"}), IsEmpty()); // from the pool
    m_Device.QueryDisjoint = true;
    EXPECT_EQ(m_Backend->GetTimingQueryResult(2, &milliseconds), RendererBackend::TimingUnavailable);
    m_Backend->EndTimingQuery(3);
    EXPECT_TRUE(m_Log.Contains(4, "Trying to end a performance query that is missing!"));
    // Ending id 3, never begun, logs; with creation failing, beginning a query logs that its
    // disjoint query could not be made.
    m_Device.FailCreations = 1;
    m_Backend->BeginTimingQuery(4);
    m_Backend->BeginTimingQuery(5);
    EXPECT_TRUE(m_Log.Contains(4, "Unable to create disjoint query for performance measurement!"));
}

TEST_F(Dx11BackendResourceTest, CapsFollowTheFeatureLevel)
{
    // Levels use D3D_FEATURE_LEVEL's values, 0xb100 being 11_1 and 0x9100 9_1: 16384 texels for
    // 11, 8192 for 10, 4096 for 9_3 and 2048 for 9_1, while the other caps stay fixed.
    const std::pair<uint32_t, uint32_t> levels[] = {
        {0xb100, 16384}, {0xb000, 16384}, {0xa100, 8192}, {0xa000, 8192}, {0x9300, 4096}, {0x9100, 2048},
    };
    for (auto [level, extent] : levels) {
        m_Device.Level = level;
        RendererCaps caps{};
        m_Backend->FillCaps(caps);
        EXPECT_EQ(caps.MaxTextureWidth, extent) << std::hex << level;
        EXPECT_EQ(caps.MaxTextureHeight, extent);
        EXPECT_EQ(caps.SupportsStencilResolveCopy, 1);
        EXPECT_EQ(caps.ConstantBufferRingLength, 1u);
        EXPECT_EQ(caps.VertexConstantBufferRegisters, 512u);
        EXPECT_EQ(caps.PixelConstantBufferRegisters, 2048u);
    }
}

TEST_F(Dx11BackendResourceTest, GpuMemoryIsCountedPerKindInWholeBlocks)
{
    Dx11BackendSettings settings;
    settings.TrackGpuMemory = true;
    Build(settings);
    ASSERT_TRUE(m_Backend->CreateTexture(1, Dx11Texture(4, 4, PixelFormat::RGBA8, 3), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateTexture(2, Dx11Texture(6, 6, PixelFormat::BC1, 1, 2), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(3, DepthStencilDesc{4, 4, 2, 0}));
    const auto& textures = m_Backend->GpuMemory().Of(GpuResourceKind::Textures);
    // 4x4 RGBA8 with three levels is 64 + 16 + 4; 6x6 BC1 is 2x2 blocks of 8 bytes, 32, times 2
    // samples.
    EXPECT_EQ(textures.Current, 64u + 16u + 4u + 2u * 32u);
    m_Backend->DestroyTexture(1);
    EXPECT_EQ(textures.Current, 64u);
    // Destroying texture 1 drops Current to the BC1's 64 while Peak keeps 148.
    EXPECT_EQ(textures.Peak, 148u);
    // A 4x4 depth-stencil at 4 bytes per texel with 2 samples: 128.
    EXPECT_EQ(m_Backend->GpuMemory().Of(GpuResourceKind::DepthStencils).Current, 128u);
    m_Backend->DestroyDepthStencilTexture(3);
    EXPECT_EQ(m_Backend->GpuMemory().Of(GpuResourceKind::DepthStencils).Current, 0u);
}

TEST_F(Dx11BackendResourceTest, BuffersReadBackThroughAStagingCopy)
{
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(2, 4, 1, false));
    auto* vertices = static_cast<uint8_t*>(m_Backend->MapVertexBuffer(1));
    ASSERT_NE(vertices, nullptr);
    for (int i = 0; i < 16; ++i)
        vertices[i] = uint8_t(i * 3);
    m_Backend->UnmapVertexBuffer(1, 4);
    uint8_t out[16] = {};
    ASSERT_TRUE(m_Backend->ReadVertexBuffer(1, out));
    // The 16 written bytes come back through the staging read; out[15] is 15 * 3 = 45.
    EXPECT_EQ(out[15], 45);
    // Index buffer 1 was never made: the read fails and, as the empty log shows, says nothing.
    EXPECT_FALSE(m_Backend->ReadIndexBuffer(1, out));
    EXPECT_THAT(m_Log.Messages, IsEmpty());
    m_Device.FailCreations = 1;
    // A failing staging buffer makes the read fail with a level-5 message.
    EXPECT_FALSE(m_Backend->ReadVertexBuffer(1, out));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create buffer for reading!"));
}

TEST_F(Dx11BackendResourceTest, ResourceStreamsReachTheOperationsThroughTheVirtualTable)
{
    BackendResourceBuffer resources(256, 0, 8);
    resources.CreateVertexBuffer(0, 4, 1, true);
    resources.CreateIndexBuffer(1, 6, 2, false);
    resources.CreateConstantBuffer(1, 3, 128);
    resources.CreateSampler(4, SamplerDesc{1, 2, 2});
    resources.CreateTexture(5, Dx11Texture(4, 4, PixelFormat::R8));
    resources.SetTextureName(5, "mask");
    resources.SetPipelineStateName(9, "pso");
    resources.TransitionTexture(5, TextureState(0), TextureState(1));
    resources.DestroyTexture(5);
    const BackendBufferView view = resources.View();
    // The queued commands run as one buffer; the vertex, index and constant buffers each make one
    // CreateBuffer, and the transition and destroy log nothing.
    m_Backend->ExecuteResourceCommands(&view, 1, 0);
    EXPECT_EQ(Only({"CreateBuffer"}).size(), 3u);
    EXPECT_EQ(Only({"CreateSampler"}).size(), 1u);
    EXPECT_EQ(Only({"CreateTexture"}).size(), 1u);
    EXPECT_EQ(Only({"SetDebugName"}).size(), 2u); // texture and view; the pipeline name is skipped
    EXPECT_THAT(m_Log.Messages, IsEmpty());
}

} // namespace
} // namespace mirzel
