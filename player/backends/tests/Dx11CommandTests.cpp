/*
 * Runs command streams built with testing::RenderingStream through the fixture's Dx11 back end and
 * compares the recorded device calls in order. SetUp creates two colour textures, a depth stencil
 * and pipeline 10, then opens the frame with BeginCommands and clears the recording, so each test
 * sees only what its own stream produces. The tests cover several behaviours: which repeated binds
 * are filtered, how a texture that is both sampled and a target is handled, scissor arithmetic,
 * clears and draws, slot limits, failed id lookups, and constant-buffer updates. They also cover
 * deferred and stencil resolves, custom effects and malformed buffer views.
 */
#include "support/Dx11BackendFixture.h"

#include <gmock/gmock.h>

#include <cstring>

namespace mirzel {
namespace {

using testing::Dx11Texture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Objects of the fixture's back end: shaders #1-#19, layouts #20-#23,
// rasterizer #24, dummy texture #25 and its view #26. Set up here: target
// texture #27 (view #28, render-target view #29), second texture #30 (#31,
// #32), depth stencil #33 (view #34), pipeline 10's blend #35 and
// depth-stencil state #36.
class Dx11CommandTest : public testing::Dx11BackendTest {
protected:
    void SetUp() override
    {
        Dx11BackendTest::SetUp();
        ASSERT_TRUE(
            m_Backend->CreateTexture(Target, Dx11Texture(1280, 720, PixelFormat::RGBA8, 1, 1, true), nullptr, 0));
        ASSERT_TRUE(m_Backend->CreateTexture(Other, Dx11Texture(64, 64, PixelFormat::RGBA8, 1, 1, true), nullptr, 0));
        ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(Depth, DepthStencilDesc{1280, 720, 1, 0}));
        ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 10));
        // BeginCommands opens the frame event, and clearing the calls afterwards hides it and
        // every creation call from the tests.
        m_Backend->BeginCommands();
        m_Device.ClearCalls();
    }

    static constexpr uint32_t Target = 1;
    static constexpr uint32_t Other = 2;
    static constexpr uint32_t Depth = 3;
};

TEST_F(Dx11CommandTest, RepeatedPipelineStatesSetTheirObjectsOnce)
{
    PipelineStateDesc stencil = Desc(9);
    stencil.StencilEnable = 1;
    // Desc(9) with stencil on needs another pixel shader (#10) and a new depth-stencil state
    // (#37), so only these differ from pipeline 10.
    ASSERT_TRUE(m_Backend->CreatePipelineState(stencil, 11));
    m_Device.ClearCalls();
    testing::RenderingStream stream;
    stream.PipelineState(10);
    // The second set of pipeline 10 matches the bound state and issues nothing.
    stream.PipelineState(10);
    // A stencil reference is applied by re-setting the current depth-stencil state with the new
    // value, and a repeat of the same value is dropped.
    stream.Add<BC_SetStencilReference>({3, {}});
    stream.Add<BC_SetStencilReference>({3, {}});
    // The reference of 3 carries over to the new pipeline's depth-stencil state.
    stream.PipelineState(11);
    Execute(stream);
    EXPECT_THAT(m_Device.Calls, ElementsAre("SetShader VS #1", "SetShader PS #7", "SetInputLayout #20",
                                            "SetBlendState #35", "SetRasterizerState #24",
                                            "SetDepthStencilState #36 ref 0", "SetDepthStencilState #36 ref 3",
                                            // Same vertex shader, layout and blend: only what changed.
                                            "SetShader PS #10", "SetDepthStencilState #37 ref 3"));
}

// Only pipeline objects, topology and stencil reference are filtered: targets,
// viewports, scissors, samplers, textures and constant, vertex and index
// buffers reach the device at every command, repeated or not.
TEST_F(Dx11CommandTest, RepeatedBindsOfEverythingElseReachTheDeviceAgain)
{
    ASSERT_TRUE(m_Backend->CreateSampler(40, SamplerDesc{0, 2, 2}));
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 4, 41, true));
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 6, 42, true));
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, 43, 64));
    m_Device.ClearCalls();
    testing::RenderingStream stream;
    for (int pass = 0; pass < 2; ++pass) {
        stream.RenderTarget(Target, Depth);
        stream.Viewport(16, 16);
        stream.Scissor(true, 0, 0, 8, 8);
        stream.Slots(BC_SetPSSamplers, 0, {40});
        stream.Slots(BC_SetPSTextures, 0, {Other});
        stream.Slots(BC_SetVSConstantBuffers, 0, {43});
        stream.Slots(BC_SetPSConstantBuffers, 0, {43});
        stream.Slots(BC_SetVertexBuffers, 0, {41});
        stream.Add<BC_SetIndexBuffer>({42, 1});
    }
    Execute(stream);
    // Each of the nine commands in a pass makes exactly one call, and the second pass repeats the
    // first call for call.
    ASSERT_EQ(m_Device.Calls.size(), 18u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(m_Device.Calls[i + 9], m_Device.Calls[i]);
}

TEST_F(Dx11CommandTest, BeginCommandsForgetsTheBoundStateAndOpensTheFrameEvent)
{
    testing::RenderingStream stream;
    stream.PipelineState(10);
    Execute(stream);
    m_Backend->EndCommands();
    m_Backend->BeginCommands();
    m_Device.ClearCalls();
    Execute(stream);
    // After EndCommands and BeginCommands, pipeline 10 is treated as unbound again, so all six of
    // its objects are set.
    EXPECT_EQ(m_Device.Calls.size(), 6u);
    m_Backend->EndCommands();
    EXPECT_EQ(m_Device.Calls.back(), "EndEvent");

    // With the device's Annotation flag off, the rebuilt back end records neither the frame event
    // nor the debug group's events.
    m_Device.Annotation = false;
    Build(Dx11BackendSettings{});
    m_Backend->BeginCommands();
    testing::RenderingStream group;
    group.PushDebugGroup("Layer");
    group.Add<BC_PopDebugGroup>({});
    Execute(group);
    m_Backend->EndCommands();
    EXPECT_THAT(m_Device.Calls, IsEmpty());
}

TEST_F(Dx11CommandTest, DebugGroupsCarryTheirTextWithoutTheTerminator)
{
    m_Backend->BeginCommands();
    testing::RenderingStream stream;
    stream.PushDebugGroup("Layer 7");
    stream.Add<BC_PopDebugGroup>({});
    Execute(stream);
    // The extra BeginCommands records the frame event again, and the group name arrives without
    // its trailing null.
    EXPECT_THAT(m_Device.Calls, ElementsAre("BeginEvent Mirzel Commands", "BeginEvent Layer 7", "EndEvent"));
}

TEST_F(Dx11CommandTest, ATargetBoundForSamplingIsReplacedByTheDummyFirst)
{
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSTextures, 1, {Other, Target});
    stream.RenderTarget(Target, Depth);
    Execute(stream);
    // Target is sampled in slot 2, so the dummy view #26 replaces it there before Target becomes
    // the render target.
    EXPECT_THAT(m_Device.Calls, ElementsAre("SetShaderResources PS 1 [#31 #28]", "SetShaderResources PS 2 [#26]",
                                            "SetRenderTarget #29 #34"));
    // Slot 2 is forgotten: binding the other texture as target clears slot 1 only.
    m_Device.ClearCalls();
    stream = {};
    stream.RenderTarget(Other);
    // Ids 9 are unknown, and both views are bound as null.
    stream.RenderTarget(9, 9);
    Execute(stream);
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("SetShaderResources PS 1 [#26]", "SetRenderTarget #32 null", "SetRenderTarget null null"));
}

TEST_F(Dx11CommandTest, ScissorOffCoversTheLastBoundTarget)
{
    testing::RenderingStream stream;
    stream.Scissor(false, 0, 0, 0, 0);
    stream.RenderTarget(Target, Depth);
    stream.Scissor(false, 5, 5, 5, 5);
    stream.Scissor(true, 10.7f, 20.2f, 100.5f, 50.9f);
    stream.Scissor(true, 1e20f, -1e20f, 1, 1);
    Execute(stream);
    // Rect = (x, y, x + w, y + h) truncated. For example, 10.7 + 100.5 = 111.2 gives 111 and 20.2
    // + 50.9 = 71.1 gives 71. Values past the int range clamp to 2147483647 and -2147483648, and
    // scissor off uses the bound target's 1280 × 720 or 0,0,0,0 when none is bound.
    EXPECT_THAT(Only({"SetScissor"}),
                ElementsAre("SetScissor 0,0,0,0", "SetScissor 0,0,1280,720", "SetScissor 10,20,111,71",
                            "SetScissor 2147483647,-2147483648,2147483647,-2147483648"));
}

TEST_F(Dx11CommandTest, ClearingLeavesTheBoundTargetsAlone)
{
    testing::RenderingStream stream;
    stream.Clear(Target, Depth, {0.1f, 0.2f, 0.3f, 0.4f}, true, true, true, 7);
    stream.Clear(Target, Depth, {1, 1, 1, 1}, false, false, true, 1);
    // Unknown ids clear nothing, and no clear rebinds a target.
    stream.Clear(9, 9, {1, 1, 1, 1}, true, true, true, 1);
    Execute(stream);
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("ClearRenderTarget #29 0.1 0.2 0.3 0.4", "ClearDepthStencil #34 depth stencil 0.25 7",
                            "ClearDepthStencil #34 stencil 0.25 1"));
}

TEST_F(Dx11CommandTest, UnknownTopologyReportsUntilAnotherIsSet)
{
    testing::RenderingStream stream;
    stream.Add<BC_DrawIndexed>({6, 0, 0, 1});
    stream.Add<BC_DrawIndexed>({6, 0, 0, 1});
    stream.Draw(3);
    stream.Draw(3, 3, -2);
    stream.Add<BC_DrawIndexedInstanced>({6, 0, 4, 3, 1, 1});
    Execute(stream);
    // Both BC_DrawIndexed commands still draw, each reporting the unset topology. Draw(3) sets the
    // triangle list, which silences the report from then on.
    EXPECT_EQ(m_Log.Count("Unknown primitive topology!"), 2u);
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("DrawIndexed 6 0 0", "DrawIndexed 6 0 0", "SetTriangleListTopology", "DrawIndexed 3 0 0",
                            "DrawIndexed 3 3 -2", "DrawIndexedInstanced 6 x3 0 4 1"));
}

TEST_F(Dx11CommandTest, TexturesNamingAMissingIdBindNothingAndKeepTheEarlierIds)
{
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSTextures, 0, {Other, InvalidBackendId});
    Execute(stream);
    m_Backend->DestroyTexture(Target);
    m_Device.ClearCalls();
    stream = {};
    stream.Slots(BC_SetPSTextures, 0, {Target});
    stream.RenderTarget(Other);
    stream.Slots(BC_SetPSTextures, 0, {});
    Execute(stream);
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find texture!"));
    // No failed lookup reaches the device. Other, listed before the missing id in the first
    // command, stays tracked at slot 0, so binding it as the target still swaps the dummy #26 in
    // first.
    EXPECT_THAT(m_Device.Calls, ElementsAre("SetShaderResources PS 0 [#26]", "SetRenderTarget #32 null",
                                            "SetShaderResources PS 0 [#26 #26 #26 #26 null]"));
}

TEST_F(Dx11CommandTest, TexturesBindTheirCurrentViewAfterBeingDestroyedOrReplaced)
{
    const auto bind = [this](uint32_t id) {
        testing::RenderingStream stream;
        stream.Slots(BC_SetPSTextures, 0, {id});
        Execute(stream);
    };
    bind(Target);
    m_Backend->DestroyTexture(Target);
    // The destroyed id logs and binds nothing, and no stale view #28 is sent.
    bind(Target);
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find texture!"));
    // Recreated under its id (#37-#39), then the other one bound and
    // replaced in place (#40-#42).
    ASSERT_TRUE(m_Backend->CreateTexture(Target, Dx11Texture(1280, 720, PixelFormat::RGBA8, 1, 1, true), nullptr, 0));
    bind(Target);
    bind(Other);
    ASSERT_TRUE(m_Backend->CreateTexture(Other, Dx11Texture(64, 64, PixelFormat::RGBA8, 1, 1, true), nullptr, 0));
    bind(Other);
    // Each bind reads the texture's current view: #38 after recreation and #41 after Other was
    // replaced in place.
    EXPECT_THAT(Only({"SetShaderResources"}),
                ElementsAre("SetShaderResources PS 0 [#28]", "SetShaderResources PS 0 [#38]",
                            "SetShaderResources PS 0 [#31]", "SetShaderResources PS 0 [#41]"));
}

TEST_F(Dx11CommandTest, SlotCountsPastTheDeviceLimitsAreRefused)
{
    ASSERT_TRUE(m_Backend->CreateSampler(4, SamplerDesc{}));
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, 5, 16));
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 3, 6, false));
    m_Device.ClearCalls();
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSTextures, 4, {Other, Other});
    // A start of 0xFFFFFFFF plus one slot must be refused rather than wrapping to slot 0.
    stream.Slots(BC_SetPSTextures, 0xFFFFFFFFu, {Other});
    stream.Slots(BC_SetPSSamplers, 15, {4, 4});
    stream.Slots(BC_SetVSConstantBuffers, 13, {5, 5});
    stream.Slots(BC_SetPSConstantBuffers, 14, {5});
    stream.Slots(BC_SetVertexBuffers, 0, std::vector<uint32_t>(33, 6));
    stream.Slots(BC_SetPSSamplers, 15, {4});
    stream.Slots(BC_SetPSConstantBuffers, 13, {5});
    // Accepted: sampler slot 15 alone, constant-buffer slot 13 alone and 32 vertex buffers. The
    // refused 15 + 2, 13 + 2, 14 + 1 and 33 each go one past these limits.
    stream.Slots(BC_SetVertexBuffers, 0, std::vector<uint32_t>(32, 6));
    Execute(stream);
    EXPECT_EQ(m_Log.Count("Out of bounds for ps textures!"), 2u);
    EXPECT_EQ(m_Log.Count("Out of bounds for ps samplers!"), 1u);
    EXPECT_EQ(m_Log.Count("Out of bounds for vertex constant buffers!"), 1u);
    EXPECT_EQ(m_Log.Count("Out of bounds for pixel constant buffers!"), 1u);
    EXPECT_EQ(m_Log.Count("Out of bounds for vertex buffers!"), 1u);
    EXPECT_TRUE(m_Log.Contains(5, "Out of bounds for vertex buffers!"));
    ASSERT_EQ(m_Device.Calls.size(), 3u);
    EXPECT_EQ(m_Device.Calls[0], "SetSamplers 15 [#37]");
    EXPECT_EQ(m_Device.Calls[1], "SetConstantBuffers PS 13 [#38]");
    // Only the first 27 characters are compared, because the 32-entry list is long.
    EXPECT_EQ(m_Device.Calls[2].substr(0, 27), "SetVertexBuffers [#39 #39 #");
}

TEST_F(Dx11CommandTest, LookupsThatFailBindWhatTheirCommandAllows)
{
    ASSERT_TRUE(m_Backend->CreateSampler(4, SamplerDesc{}));
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, 5, 16));
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 6, 7, false));
    m_Device.ClearCalls();
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSSamplers, 0, {4, InvalidBackendId, 9});
    // For samplers, InvalidBackendId becomes a null slot, while the unknown id 9 above makes the
    // whole command bind nothing.
    stream.Slots(BC_SetPSSamplers, 0, {4, InvalidBackendId});
    // The constant-buffer lookup stops at the first unknown id: the rest stay empty.
    stream.Slots(BC_SetVSConstantBuffers, 0, {5, 9, 5});
    stream.Slots(BC_SetVertexBuffers, 0, {9});
    stream.Add<BC_SetIndexBuffer>({9, 1});
    stream.Add<BC_SetIndexBuffer>({7, 1});
    stream.Add<BC_SetIndexBuffer>({7, 2});
    // Index types 1 and 2 bind with different formats, and type 0 hits the "Not reached!" report
    // and binds nothing.
    stream.Add<BC_SetIndexBuffer>({7, 0});
    Execute(stream);
    for (const char* message : {"Unable to find sampler!", "Unable to find constant buffer!",
                                "Unable to find vertex buffer!", "Unable to find index buffer!", "Not reached!"})
        EXPECT_TRUE(m_Log.Contains(5, message)) << message;
    EXPECT_THAT(m_Device.Calls, ElementsAre("SetSamplers 0 [#37 null]", "SetConstantBuffers VS 0 [#38 null null]",
                                            "SetIndexBuffer #39 fmt57", "SetIndexBuffer #39 fmt42"));
}

TEST_F(Dx11CommandTest, ConstantBufferUpdatesComeBeforeTheFirstCommand)
{
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, 5, 16));
    m_Device.ClearCalls();
    const float values[4] = {1, 2, 3, 4};
    const ConstantBufferUpdate updates[] = {
        {5, 0, values, 16},
        {9, 0, values, 16},
        {5, 0, nullptr, 16},
        {5, 0, values, 0},
        {5, 0, values, 12}, // the device reads 16 bytes: padded
    };
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSConstantBuffers, 0, {5});
    // The updates are applied before the first command of the stream, which is why both uploads
    // precede SetConstantBuffers.
    Execute(stream, updates, 5);
    EXPECT_THAT(m_Device.Calls, ElementsAre("UpdateWholeBuffer #37 16", "UpdateWholeBuffer #37 16",
                                            "SetConstantBuffers PS 0 [#37]"));
    // An unknown id is reported at level 4 with its number, and the remaining updates go on.
    EXPECT_TRUE(m_Log.Contains(4, "Unknown constant buffer update requested! CB id 9"));
    // Null data and zero size are each rejected, which makes two reports.
    EXPECT_EQ(m_Log.Count("Missing data for constant buffer update!"), 2u);
    std::vector<uint8_t> padded(16, 0);
    std::memcpy(padded.data(), values, 12);
    EXPECT_EQ(m_Device.LastUpload, padded);
}

TEST_F(Dx11CommandTest, UnimplementedCommandsAreReportedAndTheWalkGoesOn)
{
    testing::RenderingStream stream;
    stream.Add<BC_TransitionTexture>({});
    stream.Add<BC_TransitionDepthStencil>({});
    // Seven explicit zero bytes plus the literal's terminator make the 8-byte payload of an
    // unknown command 999.
    stream.Stream().Append(999, "\0\0\0\0\0\0\0", 8, nullptr, 0);
    stream.Viewport(64, 32);
    Execute(stream);
    EXPECT_EQ(m_Log.Count("Unimplemented command detected!"), 3u);
    // Every unimplemented command is logged and skipped, and the viewport after them still runs.
    EXPECT_THAT(m_Device.Calls, ElementsAre("SetViewport 0 0 64 32"));
}

TEST_F(Dx11CommandTest, DeferredResolvesWaitAcrossBatches)
{
    ASSERT_TRUE(m_Backend->CreateTexture(4, Dx11Texture(64, 64, PixelFormat::RGBA8, 1, 4, true), nullptr, 0));
    m_Device.ClearCalls();
    SetRenderTargetClearDeferResolvePayload bind{};
    bind.ColorTextureId = 4;
    bind.ResolveTextureId = Other;
    bind.DepthStencilId = Depth;
    bind.ClearColor[0] = 0.5f;
    bind.ClearColor[3] = 1.0f;
    bind.StencilValue = 2;
    bind.ClearDepth = 0.75f;
    bind.DeferResolve = 1;
    bind.ClearColorFlag = 1;
    bind.ClearStencilFlag = 1;
    testing::RenderingStream first;
    first.Add<BC_SetRenderTargetClearDeferResolve>(bind);
    Execute(first);
    testing::RenderingStream second;
    second.Add<BC_PerformDeferredResolve>({});
    second.Add<BC_PerformDeferredResolve>({});
    // The pending resolve survives the end of the first Execute and is used up by the first
    // BC_PerformDeferredResolve, so the second issues no call.
    Execute(second);
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("SetRenderTarget #39 #34", "ClearRenderTarget #39 0.5 0 0 1",
                            "ClearDepthStencil #34 stencil 0.75 2", "ResolveTexture #30 from #37 fmt28"));
}

TEST_F(Dx11CommandTest, StencilResolveCopyRebindsTheTargetsAroundTheDispatch)
{
    ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(5, DepthStencilDesc{64, 64, 4, 1}));
    TextureDesc mask = Dx11Texture(64, 64, PixelFormat::R8);
    mask.UnorderedAccess = 1;
    ASSERT_TRUE(m_Backend->CreateTexture(6, mask, nullptr, 0));
    testing::RenderingStream bind;
    bind.RenderTarget(Target, Depth);
    Execute(bind);
    m_Device.ClearCalls();
    testing::RenderingStream stream;
    stream.Add<BC_ResolveAndCopyDepthStencil>({5, 6, 16, 32, 48, 40});
    stream.Add<BC_ResolveAndCopyDepthStencil>({5, Other, 0, 0, 16, 16});
    stream.Add<BC_ResolveAndCopyDepthStencil>({9, 6, 0, 0, 16, 16});
    Execute(stream);
    // The constant buffer is created at first use. The bound targets are fetched, unbound around
    // the dispatch, restored afterwards, and the references from GetRenderTarget are released.
    // Dispatch uses 48/16 = 3 by 40/16 = 2 groups.
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("CreateBuffer constant 16 default -> #43", "UpdateWholeBuffer #43 16",
                            "GetRenderTarget -> #29 #34", "SetRenderTarget null null", "SetShader CS #19",
                            "SetConstantBuffers CS 0 [#43]", "SetShaderResources CS 0 [#39]",
                            "SetUnorderedAccessView #42", "Dispatch 3 2 1", "SetShaderResources CS 0 [null]",
                            "SetUnorderedAccessView null", "SetRenderTarget #29 #34", "Release #29", "Release #34"));
    // The uploaded parameters are the region's x and y, then the source's 4 samples.
    const uint32_t info[4] = {16, 32, 4, 0};
    EXPECT_EQ(0, std::memcmp(m_Device.LastUpload.data(), info, sizeof(info)));
    EXPECT_TRUE(m_Log.Contains(5, "ResolveAndCopyDepthStencil region dimensions must be multiples of 16"));
    EXPECT_TRUE(m_Log.Contains(5, "Destination texture must be UAV!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to find textures for solving!"));
}

// Keeps the back end it is handed and records each effect call in order.
class RecordingEffectHandler final : public ICustomEffectHandler {
public:
    void SetBackend(RendererBackend* backend) override { Backend = backend; }
    void ExecuteEffect(const void*, void*) override { Calls.push_back("execute"); }
    void FinishEffect(const void*, void*) override { Calls.push_back("finish"); }
    RendererBackend* Backend = nullptr;
    std::vector<std::string> Calls;
};

TEST_F(Dx11CommandTest, CustomEffectsResetTheBoundStateAndRebindTheTextures)
{
    testing::RenderingStream effect;
    effect.Add<BC_ExecuteCustomEffect>(CustomEffectRecord{});
    Execute(effect);
    // Without a handler, the effect is only reported.
    EXPECT_TRUE(m_Log.Contains(5, "Missing custom effect handler!"));

    // The rebuilt back end's objects are numbered on from #36.
    RecordingEffectHandler handler;
    Dx11BackendSettings settings;
    settings.CustomEffectHandler = &handler;
    Build(settings);
    // Build hands the new back end to the handler through SetBackend.
    EXPECT_EQ(handler.Backend, m_Backend.get());
    ASSERT_TRUE(m_Backend->CreateTexture(Target, Dx11Texture(1280, 720, PixelFormat::RGBA8, 1, 1, true), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 10));
    m_Backend->BeginCommands();
    testing::RenderingStream before;
    before.RenderTarget(Target);
    before.Slots(BC_SetPSTextures, 3, {Target});
    before.PipelineState(10);
    before.Add<BC_SetStencilReference>({4, {}});
    Execute(before);
    m_Device.ClearCalls();
    testing::RenderingStream after;
    after.Add<BC_ExecuteCustomEffect>(CustomEffectRecord{});
    after.PipelineState(10);
    after.Scissor(false, 0, 0, 0, 0);
    Execute(after);
    EXPECT_THAT(handler.Calls, ElementsAre("execute", "finish"));
    // After the effect, the tracked textures are rebound (Target's view in slot 3) and pipeline 10
    // is set in full with the stencil reference back at 0. Scissor off gives 0,0,0,0, so the
    // remembered target size is dropped too.
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("SetShaderResources PS 0 [null null null #64 null]", "SetShader VS #37", "SetShader PS #43",
                            "SetInputLayout #56", "SetBlendState #66", "SetRasterizerState #60",
                            "SetDepthStencilState #67 ref 0", "SetScissor 0,0,0,0"));
}

TEST_F(Dx11CommandTest, MalformedViewsAreWalkedWithoutReadingOutside)
{
    testing::RenderingStream stream;
    stream.Viewport(8, 8);
    BackendBufferView view = stream.View();
    // The viewport payload no longer fits in the stated length, so the command must not be read.
    view.PayloadLength = 4; // the payload no longer fits
    m_Backend->ExecuteRenderingCommands(&view, 1, nullptr, 0);
    BackendBufferView empty{};
    // A view with no payload that still claims three commands.
    empty.CommandCount = 3;
    m_Backend->ExecuteRenderingCommands(&empty, 1, nullptr, 0);
    m_Backend->ExecuteResourceCommands(&empty, 1, 0);
    EXPECT_THAT(m_Device.Calls, IsEmpty());
    // Each malformed view is reported, and nothing reaches the device.
    EXPECT_FALSE(m_Log.Messages.empty());
}

} // namespace
} // namespace mirzel
