/*
 * Tests the OpenGL backend's command execution against a fake GL that records each call as a
 * string, and checks which calls a rendering stream produces. The fixture creates an 8x8 colour
 * texture and a depth-stencil texture, begins commands and then empties the record, so each test
 * sees only what its own stream issues. Tests that call Build with other settings create the
 * resources they use and call BeginCommands themselves. The cases cover state caches that suppress
 * repeated calls, bad or unknown commands being logged and skipped, clears that open and then
 * restore write masks, custom effect handlers, constant buffer updates, framebuffer lifetime and
 * allocation-free steady frames.
 */
#include "support/FakeBackendFixture.h"
#include "testing/StandardFrame.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::Call;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GLCommandSequenceTest : public testing::FakeBackendTest {
protected:
    // ASSERT_TRUE in SetUp returns from SetUp on failure, so a failed resource creation stops
    // before BeginCommands and the clearing of the record.
    void SetUp() override
    {
        FakeBackendTest::SetUp();
        ASSERT_TRUE(m_Backend->CreateTexture(Target, testing::Texture(8, 8, PixelFormat::RGBA8), nullptr, 0));
        ASSERT_TRUE(m_Backend->CreateDepthStencilTexture(Depth, DepthStencilDesc{ 8, 8, 1, 0 }));
        m_Backend->BeginCommands();
        // Emptied after BeginCommands, because BeginCommands itself issues state-reset calls (see
        // BeginCommandsMakesGLMatchTheResetCaches) that would otherwise precede every test's
        // expectations.
        m_GL.Clear();
    }

    // Ids 1 and 2 are shared by every test; the clear, stencil and framebuffer tests pass them as
    // colour and depth targets.
    static constexpr uint32_t Target = 1;
    static constexpr uint32_t Depth = 2;
};

// Five known but unimplemented commands plus one unknown id each log the same message once, and
// the following viewport still executes, so skipping does not lose the stream's place.
TEST_F(GLCommandSequenceTest, UnimplementedCommandsAreReportedOnceEachAndSkipped)
{
    testing::RenderingStream stream;
    stream.Add<BC_SetRenderTargetClearDeferResolve>({});
    stream.Add<BC_PerformDeferredResolve>({});
    stream.Add<BC_TransitionTexture>({});
    stream.Add<BC_TransitionDepthStencil>({});
    stream.Add<BC_ResolveAndCopyDepthStencil>({});
    // A command id the backend does not handle, with an 8-byte payload, so the unknown-id path is
    // exercised alongside the five named commands.
    stream.Stream().Append(999, "\0\0\0\0\0\0\0", 8, nullptr, 0);
    stream.Viewport(8, 8);
    Execute(stream);
    // Six is the five named commands plus the unknown id, one message each.
    EXPECT_EQ(m_Log.Count("Unimplemented command detected!"), 6u);
    EXPECT_TRUE(m_Log.Contains(5, "Unimplemented command detected!"));
    EXPECT_THAT(m_GL.Calls, ElementsAre(Call("glViewport", 0, 0, 8, 8)));
}

// Both descriptions use Desc(0), so switching from 10 to 11 keeps the program (one glUseProgram)
// and only the blend state is reissued.
TEST_F(GLCommandSequenceTest, SameProgramWithAnotherBlendChangesOnlyTheBlend)
{
    PipelineStateDesc opaque = Desc(0);
    PipelineStateDesc blended = Desc(0);
    blended.BlendEnable = 1;
    blended.SrcColorBlend = 2;  // one
    blended.DestColorBlend = 6; // one minus source alpha
    blended.ColorBlendOp = 1;
    blended.SrcAlphaBlend = 2;
    blended.DestAlphaBlend = 6;
    blended.AlphaBlendOp = 1;
    // Only the alpha constant is set, which shows up as the fourth glBlendColor argument.
    blended.BlendConstants[3] = 0.5f;
    ASSERT_TRUE(m_Backend->CreatePipelineState(opaque, 10));
    ASSERT_TRUE(m_Backend->CreatePipelineState(blended, 11));
    testing::RenderingStream stream;
    stream.PipelineState(10);
    stream.PipelineState(11);
    Execute(stream);
    EXPECT_EQ(m_GL.Count("glUseProgram"), 1u);
    // Keeps only the last four calls, the ones issued when switching to pipeline 11.
    m_GL.Calls.erase(m_GL.Calls.begin(), m_GL.Calls.end() - 4);
    EXPECT_THAT(m_GL.Calls,
                ElementsAre(Call("glEnable", GL_BLEND), Call("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD),
                            Call("glBlendFuncSeparate", GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA),
                            Call("glBlendColor", 0.0f, 0.0f, 0.0f, 0.5f)));
}

// The flags select a depth-only clear; the colour payload is ignored and the depth clears to 1.0.
TEST_F(GLCommandSequenceTest, DepthOnlyClearUsesOneWhateverThePayloadSays)
{
    testing::RenderingStream stream;
    stream.Clear(Target, Depth, { 0.1f, 0.2f, 0.3f, 0.4f }, false, true, false);
    Execute(stream);
    // No glDepthMask is expected because BeginCommands leaves the depth mask open, so the cached
    // value already allows the depth write.
    EXPECT_THAT(m_GL.Only({ "glClear", "glClearDepth", "glClearColor", "glDepthMask" }),
                ElementsAre(Call("glClearDepth", 1.0), Call("glClear", GL_DEPTH_BUFFER_BIT)));
}

TEST_F(GLCommandSequenceTest, ClearColourIsRedFirstAsWritten)
{
    testing::RenderingStream stream;
    stream.Clear(Target, InvalidBackendId, { 0.1f, 0.2f, 0.3f, 0.4f });
    Execute(stream);
    EXPECT_THAT(m_GL.Only({ "glClear", "glClearColor" }),
                ElementsAre(Call("glClearColor", 0.1f, 0.2f, 0.3f, 0.4f), Call("glClear", GL_COLOR_BUFFER_BIT)));
}

// Pipeline 12 leaves both depth and stencil writes closed, so a depth-plus-stencil clear must open
// both masks, clear, then restore them to the pipeline's zeros.
TEST_F(GLCommandSequenceTest, StencilClearAfterAMaskOfZeroOpensAndRestoresTheMasks)
{
    PipelineStateDesc stencilOnly = Desc(9);
    stencilOnly.StencilEnable = 1;
    stencilOnly.StencilWriteMask = 0;
    stencilOnly.DepthWrite = 0;
    stencilOnly.DepthEnable = 1;
    ASSERT_TRUE(m_Backend->CreatePipelineState(stencilOnly, 12));
    testing::RenderingStream stream;
    stream.RenderTarget(Target, Depth);
    stream.PipelineState(12);
    // Flags request depth and stencil; 7 is the stencil clear value that reaches glClearStencil.
    stream.Clear(Target, Depth, { 0, 0, 0, 0 }, false, true, true, 7);
    Execute(stream);
    const auto calls = m_GL.Only({ "glStencilMask", "glDepthMask", "glClear", "glClearStencil" });
    // Checked before taking the last six so that calls.end() - 6 never goes past the start.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(calls.end() - 6, calls.end()),
                ElementsAre(Call("glDepthMask", 1), Call("glClearStencil", 7), Call("glStencilMask", 255),
                            Call("glClear", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT), Call("glDepthMask", 0),
                            Call("glStencilMask", 0)));
}

// Pipeline 13 turns the stencil test off, so its 0xFF mask is not applied and GL keeps the 0 that
// pipeline 12 set; the clear must still open the mask to 255 and put back 0.
TEST_F(GLCommandSequenceTest, StencilClearOpensTheMaskThatAnEarlierPipelineLeft)
{
    PipelineStateDesc writesNothing = Desc(9);
    writesNothing.StencilEnable = 1;
    writesNothing.StencilWriteMask = 0;
    PipelineStateDesc testOff = Desc(0);
    testOff.StencilWriteMask = 0xFF; // not applied: the test is off
    ASSERT_TRUE(m_Backend->CreatePipelineState(writesNothing, 12));
    ASSERT_TRUE(m_Backend->CreatePipelineState(testOff, 13));
    testing::RenderingStream stream;
    stream.RenderTarget(Target, Depth);
    stream.PipelineState(12);
    stream.PipelineState(13);
    stream.Clear(Target, Depth, { 0, 0, 0, 0 }, false, false, true, 1);
    Execute(stream);
    const auto calls = m_GL.Only({ "glStencilMask", "glClear" });
    ASSERT_GE(calls.size(), 3u);
    EXPECT_THAT(
        std::vector<std::string>(calls.end() - 3, calls.end()),
        ElementsAre(Call("glStencilMask", 255), Call("glClear", GL_STENCIL_BUFFER_BIT), Call("glStencilMask", 0)));
}

// Coordinates are truncated: 1.7 and 1.2 both give x = 1, so the second scissor matches the cache
// and issues nothing. Re-enabling with the same rectangle issues only glEnable, because the
// rectangle cache survives the disable.
TEST_F(GLCommandSequenceTest, UnchangedScissorIssuesNoCall)
{
    testing::RenderingStream stream;
    stream.Scissor(true, 1.7f, 2, 3, 4);
    stream.Scissor(true, 1.2f, 2, 3, 4);
    stream.Scissor(false, 0, 0, 0, 0);
    stream.Scissor(true, 1, 2, 3, 4);
    Execute(stream);
    EXPECT_THAT(m_GL.Calls, ElementsAre(Call("glEnable", GL_SCISSOR_TEST), Call("glScissor", 1, 2, 3, 4),
                                        Call("glDisable", GL_SCISSOR_TEST), Call("glEnable", GL_SCISSOR_TEST)));
}

// Index format 3 draws nothing, while format 1 draws with GL_UNSIGNED_SHORT. In Draw(6, 3, 4) a
// base vertex of 4 with stride 32 shifts the attribute offsets by 128 (0 to 128, 16 to 144), and a
// start index of 3 at 2 bytes each gives the offset 6.
TEST_F(GLCommandSequenceTest, IndexFormat3DrawsNothingAndBaseVertexShiftsTheAttributes)
{
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 64, 20, true));
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 64, 21, true));
    // Drops the calls made while creating the buffers, so only the stream's calls are matched.
    m_GL.Clear();
    testing::RenderingStream stream;
    stream.Slots(BC_SetVertexBuffers, 0, { 20 });
    stream.Add<BC_SetIndexBuffer>({ 21, 3 });
    stream.Draw(6);
    stream.Add<BC_SetIndexBuffer>({ 21, 1 });
    stream.Draw(6, 3, 4);
    Execute(stream);
    EXPECT_EQ(m_GL.Count("glDrawElements"), 1u);
    EXPECT_THAT(m_GL.Only({ "glVertexAttribPointer", "glDrawElements" }),
                ElementsAre(Call("glVertexAttribPointer", 0, 3, GL_FLOAT, 0, 32, (const void*)0),
                            Call("glVertexAttribPointer", 2, 4, GL_FLOAT, 0, 32, (const void*)16),
                            Call("glVertexAttribPointer", 0, 3, GL_FLOAT, 0, 32, (const void*)128),
                            Call("glVertexAttribPointer", 2, 4, GL_FLOAT, 0, 32, (const void*)144),
                            Call("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (const void*)6)));
}

// Without a handler the effect is only logged, and the caches stay valid: re-selecting pipeline 10
// issues no second glUseProgram.
TEST_F(GLCommandSequenceTest, CustomEffectWithoutHandlerIsReportedAndKeepsTheCaches)
{
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 10));
    testing::RenderingStream stream;
    stream.PipelineState(10);
    stream.Add<BC_ExecuteCustomEffect>(CustomEffectRecord{});
    stream.PipelineState(10);
    Execute(stream);
    EXPECT_TRUE(m_Log.Contains(5, "Missing custom effect handler!"));
    EXPECT_EQ(m_GL.Count("glUseProgram"), 1u);
}

// Records each execute and finish call with its data and context pointers, and keeps the backend
// it was given.
class RecordingEffectHandler final : public ICustomEffectHandler {
public:
    void SetBackend(RendererBackend* backend) override { Backend = backend; }
    void ExecuteEffect(const void* data, void* context) override { Calls.push_back({ "execute", data, context }); }
    void FinishEffect(const void* data, void* context) override { Calls.push_back({ "finish", data, context }); }
    struct Entry {
        std::string Name;
        const void* Data;
        void* Context;
    };
    RendererBackend* Backend = nullptr;
    std::vector<Entry> Calls;
};

// With a handler present, the backend forgets every cached binding after the effect, so
// re-selecting the same target, pipeline, constant buffer and scissor each issue their GL calls a
// second time.
TEST_F(GLCommandSequenceTest, CustomEffectWithHandlerForgetsEveryBinding)
{
    RecordingEffectHandler handler;
    OpenGLBackendSettings settings;
    settings.CustomEffectHandler = &handler;
    Build(settings);
    // Build hands the backend to the handler through SetBackend.
    EXPECT_EQ(handler.Backend, m_Backend.get());
    ASSERT_TRUE(m_Backend->CreateTexture(Target, testing::Texture(8, 8, PixelFormat::RGBA8), nullptr, 0));
    ASSERT_TRUE(m_Backend->CreatePipelineState(Desc(0), 10));
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(1, 30, 64));
    m_Backend->BeginCommands();
    const float constants[16] = {};
    // The update makes constant buffer 30 eligible for binding this frame; without it, no
    // glBindBufferBase would be issued at all (see
    // ConstantBufferIsBoundOnlyAfterAnUpdateThisFrame).
    const ConstantBufferUpdate update{ 30, 0, constants, sizeof(constants) };
    CustomEffectRecord record{};
    record.FrameValue = 77;
    testing::RenderingStream stream;
    stream.RenderTarget(Target);
    stream.PipelineState(10);
    stream.Slots(BC_SetPSConstantBuffers, 0, { 30 });
    stream.Scissor(true, 0, 0, 4, 4);
    stream.Add<BC_ExecuteCustomEffect>(record);
    stream.RenderTarget(Target);
    stream.PipelineState(10);
    stream.Slots(BC_SetPSConstantBuffers, 0, { 30 });
    stream.Scissor(true, 0, 0, 4, 4);
    m_GL.Clear();
    Execute(stream, &update, 1);
    ASSERT_EQ(handler.Calls.size(), 2u);
    EXPECT_EQ(handler.Calls[0].Name, "execute");
    EXPECT_EQ(handler.Calls[1].Name, "finish");
    // Execute and finish receive the same data pointer, and the context is null.
    EXPECT_EQ(handler.Calls[0].Data, handler.Calls[1].Data);
    EXPECT_EQ(handler.Calls[0].Context, nullptr);
    CustomEffectRecord seen;
    // The data handed to the handler holds the record's bytes, so the 77 written into FrameValue
    // reads back.
    std::memcpy(&seen, handler.Calls[0].Data, sizeof(seen));
    EXPECT_EQ(seen.FrameValue, 77u);
    EXPECT_EQ(m_GL.Count("glUseProgram"), 2u);
    EXPECT_EQ(m_GL.Count("glBindFramebuffer"), 2u);
    EXPECT_EQ(m_GL.Count("glBindBufferBase"), 2u);
    EXPECT_EQ(m_GL.Count("glScissor"), 2u);
}

// After an effect the backend must re-bind the vertex array and the previously selected index
// buffer, keeping its 16-bit format, even though the stream only re-selects the vertex buffer.
TEST_F(GLCommandSequenceTest, CustomEffectKeepsTheSelectedIndexBufferAndFormat)
{
    RecordingEffectHandler handler;
    OpenGLBackendSettings settings;
    settings.CustomEffectHandler = &handler;
    Build(settings);
    ASSERT_TRUE(m_Backend->CreateVertexBuffer(0, 64, 20, true));
    ASSERT_TRUE(m_Backend->CreateIndexBuffer(1, 64, 21, true));
    // The last glBindBuffer during creation binds index buffer 21; after the effect the same call
    // string is expected again.
    const std::string indexBinding = m_GL.Only({"glBindBuffer"}).back();
    m_Backend->BeginCommands();
    testing::RenderingStream stream;
    stream.Add<BC_SetIndexBuffer>({21, 1});
    stream.Slots(BC_SetVertexBuffers, 0, {20});
    stream.Draw(6);
    stream.Add<BC_ExecuteCustomEffect>(CustomEffectRecord{});
    // The handler may have bound its own vertex array: the stream selects the
    // vertex buffer again, but not the index buffer.
    stream.Slots(BC_SetVertexBuffers, 0, {20});
    stream.Draw(6);
    m_GL.Clear();
    Execute(stream);
    const auto calls = m_GL.Only({"glBindVertexArray", "glBindBuffer", "glDrawElements"});
    // Finds the first draw, the one before the effect; the four calls after it belong to the
    // second draw's setup and the draw itself.
    const auto effect = std::find(calls.begin(), calls.end(),
                                  Call("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (const void*)0));
    ASSERT_NE(effect, calls.end());
    const std::vector<std::string> after(effect + 1, calls.end());
    // The third entry after the draw is left unchecked; only the vertex array, index rebinding and
    // final draw are pinned.
    ASSERT_EQ(after.size(), 4u);
    EXPECT_THAT(after[0], ::testing::StartsWith("glBindVertexArray("));
    EXPECT_EQ(after[1], indexBinding);
    EXPECT_EQ(after[3], Call("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (const void*)0));
}

// The pipeline enables blending and narrows the colour mask, so BeginCommands really has to reset
// them; it disables each listed capability, opens colour and depth masks, closes the stencil mask
// and binds framebuffer 0.
TEST_F(GLCommandSequenceTest, BeginCommandsMakesGLMatchTheResetCaches)
{
    PipelineStateDesc blended = Desc(0);
    blended.BlendEnable = 1;
    blended.SrcColorBlend = blended.SrcAlphaBlend = 2;
    blended.DestColorBlend = blended.DestAlphaBlend = 6;
    blended.ColorBlendOp = blended.AlphaBlendOp = 1;
    blended.ColorWriteMask = 1;
    ASSERT_TRUE(m_Backend->CreatePipelineState(blended, 10));
    testing::RenderingStream stream;
    stream.PipelineState(10);
    Execute(stream);
    m_GL.Clear();
    m_Backend->BeginCommands();
    EXPECT_THAT(
        m_GL.Only({ "glDisable", "glColorMask", "glDepthMask", "glStencilMask", "glBindFramebuffer" }),
        ElementsAre(Call("glDisable", GL_CULL_FACE), Call("glDisable", GL_DEPTH_TEST), Call("glDisable", GL_DITHER),
                    Call("glDisable", GL_STENCIL_TEST), Call("glDisable", GL_SCISSOR_TEST), Call("glDisable", GL_BLEND),
                    Call("glDisable", GL_POLYGON_OFFSET_FILL), Call("glColorMask", 1, 1, 1, 1), Call("glDepthMask", 1),
                    Call("glStencilMask", 0), Call("glBindFramebuffer", GL_FRAMEBUFFER, 0)));
}

// Three updates against a 32-byte buffer: 16 bytes copy and map only 16 bytes, null data is
// skipped, and unknown id 99 is logged.
TEST_F(GLCommandSequenceTest, ConstantUpdatesCopyAtMostTheSmallerSizeAndSkipNullData)
{
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, 30, 32));
    // Filling with 0xEE shows that bytes beyond the copied 16 stay untouched.
    std::fill(m_GL.MappedBlock.begin(), m_GL.MappedBlock.end(), uint8_t(0xEE));
    const uint8_t small[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    const ConstantBufferUpdate updates[] = { { 30, 0, small, sizeof(small) },
                                             { 30, 0, nullptr, 32 },
                                             { 99, 0, small, 16 } };
    m_GL.Clear();
    m_Backend->ExecuteRenderingCommands(nullptr, 0, updates, 3);
    EXPECT_EQ(m_GL.MappedBlock[15], 16);
    EXPECT_EQ(m_GL.MappedBlock[16], 0xEE);
    // Mapping the whole buffer would invalidate the bytes the update leaves.
    EXPECT_THAT(m_GL.Only({"glMapBufferRange"}),
                ElementsAre(Call("glMapBufferRange", GL_UNIFORM_BUFFER, GLintptr(0), GLsizeiptr(16), GLbitfield(0x26))));
    // Two messages: one at level 5, first, and the unknown-id report at level 4.
    EXPECT_EQ(m_Log.Messages.size(), 2u);
    EXPECT_TRUE(m_Log.Contains(4, "Unknown cbuffer update requested!"));
    EXPECT_EQ(m_Log.Messages[0].first, 5u);
}

// Selecting buffer 30 before any update binds nothing. After an update it binds once, and the
// third execution, without an update, adds no further bind.
TEST_F(GLCommandSequenceTest, ConstantBufferIsBoundOnlyAfterAnUpdateThisFrame)
{
    ASSERT_TRUE(m_Backend->CreateConstantBuffer(0, 30, 32));
    testing::RenderingStream stream;
    stream.Slots(BC_SetVSConstantBuffers, 0, { 30 });
    Execute(stream);
    EXPECT_EQ(m_GL.Count("glBindBufferBase"), 0u);
    const float data[8] = {};
    const ConstantBufferUpdate update{ 30, 0, data, sizeof(data) };
    Execute(stream, &update, 1);
    Execute(stream);
    EXPECT_THAT(m_GL.Only({ "glBindBufferBase" }),
                ElementsAre(Call("glBindBufferBase", GL_UNIFORM_BUFFER, 0, 1 + 2 + 13 * 3)));
}

// Each command is either out of slot range or names an unknown id; all are reported and none
// reaches a GL bind or blit call.
TEST_F(GLCommandSequenceTest, SlotRangesAndUnknownIdsAreReportedAndBindNothing)
{
    testing::RenderingStream stream;
    stream.Slots(BC_SetPSTextures, 4, { Target, Target });
    stream.Slots(BC_SetPSSamplers, 0, { 55 });
    stream.Add<BC_SetIndexBuffer>({ 56, 1 });
    stream.Slots(BC_SetVertexBuffers, 0, { 57 });
    stream.Add<BC_ResolveRenderTarget>({ Target, 58 });
    stream.Slots(BC_SetVSConstantBuffers, 1, { 59, 60 });
    stream.RenderTarget(Target);
    // The resolve is issued again after a render target is bound, and it is still rejected for the
    // unknown destination.
    stream.Add<BC_ResolveRenderTarget>({ Target, 58 });
    Execute(stream);
    EXPECT_TRUE(m_Log.Contains(5, "Out of bounds for ps textures!"));
    EXPECT_TRUE(m_Log.Contains(5, "Cannot find sampler to bind: 55"));
    EXPECT_TRUE(m_Log.Contains(5, "Cannot find IB to bind: 56"));
    EXPECT_TRUE(m_Log.Contains(5, "Cannot find VB to bind: 57"));
    EXPECT_TRUE(m_Log.Contains(5, "Cannot find resolve destination texture: 58"));
    EXPECT_TRUE(m_Log.Contains(5, "Out of bounds for vertex constant buffers!"));
    EXPECT_TRUE(m_Log.Contains(5, "There is only 1 Vertex constant buffer!"));
    EXPECT_TRUE(m_Log.Contains(5, "Too many CBs"));
    EXPECT_EQ(m_GL.Count("glBindSampler") + m_GL.Count("glBindVertexArray") + m_GL.Count("glBlitFramebuffer") +
                  m_GL.Count("glBindBuffer"),
              0u);
}

// Framebuffers are cached per colour/depth pair: the third RenderTarget repeats the first pair, so
// only two are generated. Destroying either texture deletes each framebuffer that uses it.
TEST_F(GLCommandSequenceTest, FramebuffersAreCachedPerPairAndDroppedWithTheirTextures)
{
    testing::RenderingStream stream;
    stream.RenderTarget(Target, Depth);
    stream.RenderTarget(Target);
    stream.RenderTarget(Target, Depth);
    Execute(stream);
    EXPECT_EQ(m_GL.Count("glGenFramebuffers"), 2u);
    EXPECT_EQ(m_Backend->FramebufferCount(), 2u);
    m_Backend->DestroyDepthStencilTexture(Depth);
    EXPECT_EQ(m_Backend->FramebufferCount(), 1u);
    m_Backend->DestroyTexture(Target);
    EXPECT_EQ(m_Backend->FramebufferCount(), 0u);
    EXPECT_EQ(m_GL.Count("glDeleteFramebuffers"), 2u);
}

// "frame" is passed with length 5, leaving out the terminating null.
TEST_F(GLCommandSequenceTest, DebugGroupsPassTheTextWithoutItsTerminator)
{
    testing::RenderingStream stream;
    stream.PushDebugGroup("frame");
    stream.Add<BC_PopDebugGroup>({});
    Execute(stream);
    EXPECT_THAT(m_GL.Calls, ElementsAre(Call("glPushDebugGroup", GL_DEBUG_SOURCE_APPLICATION, 0, 5, "frame"),
                                        Call("glPopDebugGroup")));
}

// The stream's payload for Viewport(4, 4) is kept while its headers are replaced by three. Exactly
// one glViewport results, and two messages are logged in all.
TEST_F(GLCommandSequenceTest, MalformedViewsAreSkipped)
{
    testing::RenderingStream stream;
    stream.Viewport(4, 4);
    BackendBufferView view = stream.View();
    const uint64_t headers[] = { MakeCommandHeader(BC_SetViewport, 4096), MakeCommandHeader(BC_SetViewport, 0),
                                 MakeCommandHeader(BC_SetPSTextures, 8) };
    view.Headers = headers;
    view.CommandCount = 3;
    m_Backend->ExecuteRenderingCommands(&view, 1, nullptr, 0);
    EXPECT_THAT(m_GL.Calls, ElementsAre(Call("glViewport", 0, 0, 4, 4)));
    EXPECT_EQ(m_Log.Messages.size(), 2u);
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

// Counts Allocate calls; aligned allocations go through Allocate, so they are counted too, and
// their alignment is ignored.
class CountingBackendAllocator final : public IBackendAllocator {
public:
    void* Allocate(uint64_t size) override
    {
        ++Allocations;
        return std::malloc(size_t(size));
    }
    void Deallocate(void* memory) override { std::free(memory); }
    void* AlignedAllocate(uint64_t, uint64_t size) override { return Allocate(size); }
    void AlignedDeallocate(void* memory) override { std::free(memory); }
    uint64_t Allocations = 0;
};

// The first frame may allocate while caches fill; frames 1 and 2, which run the same stream and
// updates, must not allocate.
TEST_F(GLCommandSequenceTest, SteadyStateFramesAllocateNothing)
{
    CountingBackendAllocator allocator;
    OpenGLBackendSettings settings;
    settings.Allocator = &allocator;
    Build(settings);
    testing::CreateFrameResources(*m_Backend);
    testing::RenderingStream stream;
    testing::WriteFrame(stream, 64, true);
    const float constants[64] = {};
    const ConstantBufferUpdate updates[2] = { { 30, 0, constants, sizeof(constants) },
                                              { 31, 0, constants, sizeof(constants) } };
    for (int frame = 0; frame < 3; ++frame) {
        const uint64_t before = allocator.Allocations;
        m_Backend->BeginCommands();
        Execute(stream, updates, 2);
        m_Backend->EndCommands();
        if (frame > 0) {
            EXPECT_EQ(allocator.Allocations, before) << "frame " << frame;
        }
    }
    EXPECT_TRUE(m_Log.Messages.empty());
    // The backend releases memory through the local allocator, so it is destroyed here, before the
    // allocator goes out of scope.
    m_Backend.reset();
}

} // namespace
} // namespace mirzel
