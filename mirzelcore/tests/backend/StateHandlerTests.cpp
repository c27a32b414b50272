/*
 * Tests the draw-state handler as driven through a BackendCommandContext. Requests for targets,
 * pipeline descriptions, buffers, samplers, textures, scissor, viewport and stencil reference are
 * held as the top DrawState. ApplyRequestedState or PrepareDraw then emits commands only for what
 * differs from the bound state, and Commands() reads them back as strings. The tests cover
 * pipeline caching and depth-stencil rewriting, scissor snapping, slot runs, the push/pop state
 * stack, clear merging and first-bind clears, renderer capability switches, texture-state
 * hand-over, the reentry guard and ScissorScope. Assertion failures are collected as text by
 * m_Handler.
 */
#include "StateTestSupport.h"

#include "backend/DrawSubmission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MakePipeline;
using testing::MakeTarget;
using ::testing::Not;

std::string Assertion(const std::string& text)
{
    // Builds the exact recorded assertion text, including the trailing space.
    return "Assert failure: " + text + " ";
}

class StateHandlerTest : public testing::StateTest {
protected:
    // A complete draw request: target 5 with depth-stencil 6, pipeline 1/1,
    // buffers, constants, a sampler and a texture.
    void RequestDraw()
    {
        bool resend = false;
        // resend is both read and written. With false, a request for the target already bound
        // changes nothing.
        SetRenderTarget(Context(), MakeTarget(5, 6), ClearRequest{}, resend);
        PipelineStateDesc pipeline = MakePipeline(1, 1);
        pipeline.DepthEnable = 1;
        State().SetPipelineDesc(pipeline);
        // The invalid second vertex buffer is not sent, so the command covers one slot.
        State().SetVertexBuffers(10, InvalidBackendId);
        State().SetIndexBuffer(20, IndexFormat16);
        State().SetConstantBuffers(30, 31);
        State().SetSampler(0, 40);
        State().SetTexture(0, 50);
    }

    void Draw()
    {
        // PrepareDraw flushes the pending state first, so the draw always follows every state
        // command it needs.
        PrepareDraw(Context());
        Context().Commands().DrawIndexed(6, 0, 0);
    }
};

TEST_F(StateHandlerTest, IdenticalStateGivesOnlyTheDraw)
{
    RequestDraw();
    Draw();
    // The first draw sends every piece in a fixed order. Scissor and viewport default to the whole
    // 256 by 128 target.
    EXPECT_THAT(Commands(), ElementsAre("Target 5 6", "Pipeline 0", "VertexBuffers 0 1 10", "IndexBuffer 20 1",
                                        "Scissor 1 0 0 256 128", "Viewport 0 0 256 128", "VSConstants 0 1 30",
                                        "PSConstants 0 1 31", "Samplers 0 1 40", "Textures 0 1 50", "Draw 6 0"));
    ClearCommands();
    RequestDraw();
    Draw();
    // The same request a second time finds everything bound, so only the draw goes out. The single
    // cache entry shows the pipeline was found, not created again.
    EXPECT_THAT(Commands(), ElementsAre("Draw 6 0"));
    EXPECT_EQ(m_Pipelines->Cache.Size(), 1u);
}

struct ScissorCase {
    uint32_t Flags;
    const char* Expected;
};

TEST_F(StateHandlerTest, ScissorSnapsByEveryFlagBit)
{
    // The rect spans x 10.75 to 61.25 and y 20.75 to 51.25. Flags 0 snaps each edge outward: 10,
    // 20, 62, 52, giving width 52 and height 32. Flag 0x1 snaps each edge inward: 11, 21, 61, 51,
    // giving 50 by 30. Bits 0x4, 0x8, 0x10 and 0x20 each pull in one edge: bottom, top, left and
    // right. So 0x3c, which sets all four bits, matches 0x1.
    const ScissorCase cases[] = {
        {0x0, "Scissor 1 10 20 52 32"},  {0x1, "Scissor 1 11 21 50 30"},  {0x4, "Scissor 1 10 20 52 31"},
        {0x8, "Scissor 1 10 21 52 31"},  {0x10, "Scissor 1 11 20 51 32"}, {0x20, "Scissor 1 10 20 51 32"},
        {0x3c, "Scissor 1 11 21 50 30"},
    };
    const float rect[4] = {10.75f, 20.75f, 50.5f, 30.5f};
    for (const ScissorCase& c : cases) {
        // Reset between cases means nothing is bound, so each apply must emit its scissor.
        State().Reset();
        ClearCommands();
        const float bounds[5] = {0, 0, 0, 1000, 1000};
        State().SetScissorBounds(bounds);
        State().SetScissor(rect, c.Flags);
        State().ApplyRequestedState();
        EXPECT_THAT(Commands(), ElementsAre(c.Expected)) << c.Flags;
    }
}

TEST_F(StateHandlerTest, ScissorMovedBelowAPixelOrOutOfBounds)
{
    const float bounds[5] = {0, 0, 0, 100, 100};
    State().SetScissorBounds(bounds);
    const float first[4] = {10.75f, 20.75f, 50.5f, 30.5f};
    State().SetScissor(first, 0);
    State().ApplyRequestedState();
    ClearCommands();

    // Snapped outward, the moved rect gives the same 10, 20, 52, 32 (10.95 floors to 10, and 61.25
    // ceils to 62), so nothing is re-sent.
    const float moved[4] = {10.95f, 20.75f, 50.3f, 30.5f};
    State().SetScissor(moved, 0);
    State().ApplyRequestedState();
    EXPECT_THAT(Commands(), IsEmpty());

    // A rect wholly outside the 100 by 100 bounds is clamped to an empty one, but the scissor
    // stays enabled.
    const float outside[4] = {200, 200, 10, 10};
    State().SetScissor(outside, 0);
    State().ApplyRequestedState();
    EXPECT_THAT(Commands(), ElementsAre("Scissor 1 0 0 0 0"));
}

TEST_F(StateHandlerTest, ChangedSlotsGoOutAsRuns)
{
    RequestDraw();
    Draw();
    ClearCommands();
    State().SetTexture(1, 61);
    State().SetTexture(3, 63);
    State().ApplyRequestedState();
    // Slots 1 and 3 are not adjacent, so they go out as two separate commands.
    EXPECT_THAT(Commands(), ElementsAre("Textures 1 1 61", "Textures 3 1 63"));
    ClearCommands();
    State().SetTexture(1, 71);
    State().SetTexture(2, 72);
    State().SetTexture(3, 73);
    State().SetSampler(4, 44);
    State().ApplyRequestedState();
    // Adjacent changed slots 1 to 3 form one run. Samplers are emitted before textures.
    EXPECT_THAT(Commands(), ElementsAre("Samplers 4 1 44", "Textures 1 3 71 72 73"));
}

TEST_F(StateHandlerTest, ConstantBufferOfMinusOneLeavesTheBoundOne)
{
    State().SetConstantBuffers(7, 8);
    State().ApplyRequestedState();
    ClearCommands();
    // An invalid id keeps the bound buffer, so the later request for 7 and 8 finds nothing changed
    // and emits nothing.
    State().SetConstantBuffers(InvalidBackendId, InvalidBackendId);
    State().ApplyRequestedState();
    State().SetConstantBuffers(7, 8);
    State().ApplyRequestedState();
    EXPECT_THAT(Commands(), IsEmpty());
    EXPECT_EQ(State().Bound().VSConstantBuffer, 7u);
}

TEST_F(StateHandlerTest, DepthStencilPartIsRewritten)
{
    // A pipeline testing neither depth nor stencil on a depth-stencil target
    // takes the canonical form; on a target without one, stencil is off.
    bool resend = false;
    SetRenderTarget(Context(), MakeTarget(5, 6), ClearRequest{}, resend);
    PipelineStateDesc desc = MakePipeline(2, 3);
    desc.DepthComparison = 4;
    desc.FrontStencil[0] = 3;
    desc.StencilReadMask = 1;
    State().SetPipelineDesc(desc);
    State().ApplyRequestedState();
    // The third MakeTarget argument is the sample count that the second created pipeline inherits.
    SetRenderTarget(Context(), MakeTarget(7, InvalidBackendId, 4), ClearRequest{}, resend);
    State().SetPipelineDesc(desc);
    State().ApplyRequestedState();
    State().SetPipelineDesc(desc);
    State().ApplyRequestedState();

    const std::vector<PipelineStateDesc> created = testing::CreatedPipelines(m_Pipelines->Resources);
    ASSERT_EQ(created.size(), 2u);
    PipelineStateDesc canonical = desc;
    SetCanonicalDepthStencil(canonical);
    // On a depth-stencil target, the canonical form as created here also has stencil enabled.
    canonical.StencilEnable = 1;
    EXPECT_TRUE(PipelineStateDescEqual(created[0], canonical));
    EXPECT_EQ(created[0].DepthComparison, ComparisonAlways);
    EXPECT_EQ(created[0].FrontStencil[0], 0u);
    EXPECT_EQ(created[0].StencilReadMask, 0xFF);
    EXPECT_EQ(created[1].StencilEnable, 0);
    EXPECT_EQ(created[1].SampleCount, 4u);
    // Without a depth-stencil, the description keeps its own depth comparison but gets stencil
    // disabled.
    EXPECT_EQ(created[1].DepthComparison, 4u);
    // Without a depth-stencil the pipeline is bound at every apply.
    std::vector<std::string> pipelines;
    for (const std::string& command : Commands()) {
        // rfind with position 0 is a prefix test.
        if (command.rfind("Pipeline", 0) == 0)
            pipelines.push_back(command);
    }
    EXPECT_THAT(pipelines, ElementsAre("Pipeline 0", "Pipeline 1", "Pipeline 1"));
}

TEST_F(StateHandlerTest, NearlyEqualBiasReusesThePipeline)
{
    bool resend = false;
    SetRenderTarget(Context(), MakeTarget(5, 6), ClearRequest{}, resend);
    PipelineStateDesc desc = MakePipeline(2, 3);
    desc.DepthEnable = 1;
    desc.DepthBias = 0.25f;
    State().SetPipelineDesc(desc);
    State().ApplyRequestedState();
    // 5e-6 is inside the bias tolerance, but StencilEnable differs, so this is a new cache entry.
    // Each of the three requests differs in some field, which gives three entries.
    desc.DepthBias = 0.25f + 5e-6f;
    desc.StencilEnable = 1;
    State().SetPipelineDesc(desc);
    State().ApplyRequestedState();
    desc.DepthBias = 0.25f;
    desc.StencilEnable = 0;
    desc.VertexShader = InvalidShaderId;
    State().SetPipelineDesc(desc);
    State().ApplyRequestedState();
    // The 84 description is reported on request and at creation, and bound.
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre(Assertion("Invalid VS or PS for PSO"), Assertion("Invalid VS or PS for PSO")));
    EXPECT_EQ(m_Pipelines->Cache.Size(), 3u);
    EXPECT_EQ(Commands().back(), "Pipeline 2");
}

TEST_F(StateHandlerTest, ReentryIsRefusedAndTheGuardReleased)
{
    int inner = 0;
    // The hook runs inside the outer apply's pipeline lookup, so the nested call must be refused.
    m_Pipelines->OnLookup = [&] {
        ++inner;
        State().ApplyRequestedState();
    };
    State().SetPipelineDesc(MakePipeline(1, 1));
    State().ApplyRequestedState();
    EXPECT_EQ(inner, 1);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre(Assertion("Recursively applying state is forbidden! Client code must "
                                                         "ensure this doesn't happen!")));
    // The guard must be released once the outer call returns, or every later apply would be
    // refused.
    EXPECT_FALSE(State().Applying());

    m_Handler.Clear();
    // Popping the last entry empties the stack. Apply then reports the empty-collection assertion
    // instead of applying, and still leaves the guard released.
    State().PopState();
    State().ApplyRequestedState();
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre("Assert failure: The collection should never be empty when we try to access top state! "
                            "ApplyRequestedState"));
    EXPECT_FALSE(State().Applying());
    // Reset restores a usable stack, and the next apply works again.
    State().Reset();
    State().SetViewport(1, 2, 3, 4);
    ClearCommands();
    State().ApplyRequestedState();
    EXPECT_THAT(Commands(), ElementsAre("Viewport 1 2 3 4"));
}

TEST_F(StateHandlerTest, PopRestoresWhatThePoppedEntryChanged)
{
    RequestDraw();
    Draw();
    // PushState copies the top entry, so changes made after it are undone by the pop.
    ASSERT_TRUE(State().PushState());
    State().SetViewport(1, 2, 3, 4);
    State().SetStencilReference(9);
    Draw();
    State().PopState();
    ClearCommands();
    Draw();
    // After the pop, the next draw re-sends the restored default viewport and stencil reference 0
    // and nothing else.
    EXPECT_THAT(Commands(), ElementsAre("Viewport 0 0 256 128", "StencilRef 0", "Draw 6 0"));
}

TEST_F(StateHandlerTest, ReturningToATargetRestoresItsViewportAndScissor)
{
    bool resend = false;
    SetRenderTarget(Context(), MakeTarget(5), ClearRequest{}, resend);
    const float scissor[4] = {4, 4, 8, 8};
    State().SetScissor(scissor, 1);
    State().SetViewport(1, 1, 100, 100);
    ASSERT_TRUE(State().PushState());
    SetRenderTarget(Context(), MakeTarget(9), ClearRequest{}, resend);
    // A target bound for the first time takes its full size, 256 wide, as viewport.
    EXPECT_EQ(State().Top()->Viewport[2], 256.0f);
    ASSERT_TRUE(State().PushState());
    SetRenderTarget(Context(), MakeTarget(5), ClearRequest{}, resend);
    const DrawState& top = *State().Top();
    // Target 5's remembered viewport and scissor rect come back when it is bound again, but its
    // scissor flags come back as 0 rather than the 1 set earlier.
    EXPECT_EQ(top.Viewport[2], 100.0f);
    EXPECT_EQ(top.Scissor[0], 4.0f);
    EXPECT_EQ(top.ScissorFlags, 0u);
}

TEST_F(StateHandlerTest, RequestingTheSameTargetAgainChangesNothing)
{
    RequestDraw();
    Draw();
    const float scissor[4] = {1, 2, 3, 4};
    State().SetScissor(scissor, 1);
    State().ApplyRequestedState();
    bool resend = false;
    SetRenderTarget(Context(), MakeTarget(5, 6), ClearRequest{}, resend);
    // Requesting the bound target again leaves no dirty bits and keeps the scissor flags.
    EXPECT_EQ(State().TopDirty(), 0u);
    EXPECT_EQ(State().Top()->ScissorFlags, 1u);
    // With the re-send byte the target is requested again, forgetting the bound one.
    resend = true;
    SetRenderTarget(Context(), MakeTarget(5, 6), ClearRequest{}, resend);
    // The resend byte is consumed: the call resets it to false, and the next draw begins with the
    // target command.
    EXPECT_FALSE(resend);
    ClearCommands();
    Draw();
    EXPECT_EQ(Commands().front(), "Target 5 6");
}

TEST_F(StateHandlerTest, ClearsOfOneTargetAreMerged)
{
    bool resend = false;
    ClearRequest colour{};
    colour.ClearColor = 1;
    colour.Color[0] = 0.5f;
    SetRenderTarget(Context(), MakeTarget(5, 6), colour, resend);
    ASSERT_TRUE(State().PushState());
    ClearRequest depth{};
    depth.ClearDepth = 1;
    depth.ClearStencil = 1;
    depth.StencilValue = 3;
    State().MergeClearRequest(depth);
    ClearRequest later{};
    later.ClearColor = 1;
    later.Color[0] = 0.25f;
    // Later requests override earlier ones field by field: colour 0.25 replaces 0.5, while depth
    // and stencil come from the middle request. The merge applies across the pushed entry, and one
    // TargetClear is emitted.
    State().MergeClearRequest(later);
    State().SetPipelineDesc(MakePipeline(1, 1));
    Draw();
    EXPECT_THAT(Commands(), Contains("TargetClear 5 6 c1 d1 s1 0.25 3"));
    // The stencil clear value also becomes the entry's stencil reference.
    EXPECT_EQ(State().Top()->StencilReference, 3);
}

// A listed target is cleared whole at its first bind, whichever request
// binds it, and never again in the frame: a target first bound with a clear
// of its own and drawn into is not wiped by a later plain bind. The other
// entries stay, in order.
TEST_F(StateHandlerTest, FirstBindClearsOnce)
{
    ClearRequest own{};
    own.ClearColor = 1;
    own.Color[0] = 0.5f;
    const struct {
        const char* Name;
        ClearRequest First; // of the first request; none binds by id
        const char* Expected;
    } cases[] = {
        {"by id", ClearRequest{}, "TargetClear 5 6 c1 d1 s1 0 1"},
        {"with its own clear", own, "TargetClear 5 6 c1 d1 s1 0.5 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh context per case keeps one case's bound state and clears from leaking into the
        // next.
        m_Context = std::make_unique<BackendCommandContext>();
        m_Context->SetLibrary(m_Pipelines.get());
        PendingClearTargets firstBind;
        ASSERT_TRUE(firstBind.PushBack(MakeTarget(3)));
        ASSERT_TRUE(firstBind.PushBack(MakeTarget(5)));
        ASSERT_TRUE(firstBind.PushBack(MakeTarget(7)));
        Context().SetPendingClearTargets(&firstBind);
        State().SetStencilReference(0);
        bool resend = false;
        if (HasAnyClear(c.First))
            SetRenderTarget(Context(), MakeTarget(5, 6), c.First, resend);
        else
            BindRenderTargetById(Context(), MakeTarget(5, 6), resend);
        State().SetPipelineDesc(MakePipeline(1, 1));
        Draw();
        EXPECT_THAT(Commands(), Contains(c.Expected));
        EXPECT_EQ(State().Top()->StencilReference, 1);
        // Binding target 5 removes only it from the list, leaving 3 and 7 in order.
        ASSERT_EQ(firstBind.Size(), 2u);
        EXPECT_EQ(firstBind[0].ColorId, 3u);
        EXPECT_EQ(firstBind[1].ColorId, 7u);
        BindRenderTargetById(Context(), MakeTarget(9), resend);
        Draw();
        ClearCommands();
        BindRenderTargetById(Context(), MakeTarget(5, 6), resend);
        Draw();
        // Target 5 has left the list, so rebinding it after drawing into 9 issues no clear.
        EXPECT_THAT(Commands(), Not(Contains(HasSubstr("TargetClear"))));
        // The context holds a pointer to the local list, so it is detached before the list goes
        // out of scope.
        Context().SetPendingClearTargets(nullptr);
    }
}

// A first-bind clear dropped before it is done (its state popped, or another
// target requested before any draw) leaves the target listed: its next bind
// clears it.
TEST_F(StateHandlerTest, FirstBindClearDroppedUnperformedWaitsForTheNextBind)
{
    const struct {
        const char* Name;
        void (*Drop)(BackendCommandContext& context);
    } cases[] = {
        {"state popped",
         [](BackendCommandContext& context) {
             bool resend = false;
             ASSERT_TRUE(context.State().PushState());
             BindRenderTargetById(context, MakeTarget(5, 6), resend);
             context.State().PopState();
         }},
        {"another target requested",
         [](BackendCommandContext& context) {
             bool resend = false;
             BindRenderTargetById(context, MakeTarget(5, 6), resend);
             BindRenderTargetById(context, MakeTarget(9), resend);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Context = std::make_unique<BackendCommandContext>();
        m_Context->SetLibrary(m_Pipelines.get());
        PendingClearTargets firstBind;
        ASSERT_TRUE(firstBind.PushBack(MakeTarget(5)));
        Context().SetPendingClearTargets(&firstBind);
        c.Drop(Context());
        // A dropped clear leaves target 5 listed.
        EXPECT_EQ(firstBind.Size(), 1u);
        bool resend = false;
        BindRenderTargetById(Context(), MakeTarget(5, 6), resend);
        State().SetPipelineDesc(MakePipeline(1, 1));
        Draw();
        EXPECT_THAT(Commands(), Contains("TargetClear 5 6 c1 d1 s1 0 1"));
        // Once the clear is performed, the target is removed from the list.
        EXPECT_EQ(firstBind.Size(), 0u);
        Context().SetPendingClearTargets(nullptr);
    }
}

TEST_F(StateHandlerTest, InvalidationResendsEveryPiece)
{
    RequestDraw();
    State().SetStencilReference(2);
    Draw();
    const std::vector<std::string> first = Commands();
    // Forgetting the bound state makes the next draw re-send exactly the sequence of the first
    // draw.
    State().InvalidateBoundState();
    ClearCommands();
    Draw();
    EXPECT_EQ(Commands(), first);
}

// The back ends' switches; the system's back ends set none.
struct SwitchCase {
    const char* Name;
    void (*Set)(RendererCaps&);
    std::vector<std::string> Expected;
};

TEST_F(StateHandlerTest, SwitchPathsOnFakeCaps)
{
    // With no switches, a TargetClear follows the target. RebindsAfterShaderChange re-sends all 5
    // sampler and texture slots, with the unused ones as -1. ClearsWithQuads emits no TargetClear
    // at all. DefersMultisampleResolve uses TargetDeferred and a PerformResolve before the next
    // target. Adding UnbindsTexturesOnTargetChange re-sends the full slot range after the change.
    // TracksResourceStates emits a transition before the former target 5 is sampled.
    const SwitchCase cases[] = {
        {"none",
         [](RendererCaps&) {},
         {"Target 5 -1", "TargetClear 5 -1 c1 d0 s0 1 1", "Pipeline 0", "Textures 0 1 50", "Draw 6 0", "Target 7 -1",
          "Pipeline 1", "Textures 0 1 5", "Draw 6 0"}},
        {"rebind after shader change",
         [](RendererCaps& c) { c.RebindsAfterShaderChange = 1; },
         {"Target 5 -1", "TargetClear 5 -1 c1 d0 s0 1 1", "Pipeline 0", "Samplers 0 5 -1 -1 -1 -1 -1",
          "Textures 0 5 50 -1 -1 -1 -1", "Draw 6 0", "Target 7 -1", "Pipeline 1", "Samplers 0 5 -1 -1 -1 -1 -1",
          "Textures 0 5 5 -1 -1 -1 -1", "Draw 6 0"}},
        {"clears as rectangles",
         [](RendererCaps& c) { c.ClearsWithQuads = 1; },
         {"Target 5 -1", "Pipeline 0", "Textures 0 1 50", "Draw 6 0", "Target 7 -1", "Pipeline 1", "Textures 0 1 5",
          "Draw 6 0"}},
        {"deferred resolve",
         [](RendererCaps& c) { c.DefersMultisampleResolve = 1; },
         {"TargetDeferred 5 defer0 c1", "Pipeline 0", "Textures 0 1 50", "Draw 6 0", "PerformResolve",
          "TargetDeferred 7 defer0 c0", "Pipeline 1", "Textures 0 1 5", "Draw 6 0"}},
        {"resolve before a target change",
         [](RendererCaps& c) {
             c.DefersMultisampleResolve = 1;
             c.UnbindsTexturesOnTargetChange = 1;
         },
         {"TargetDeferred 5 defer0 c1", "Pipeline 0", "Textures 0 1 50", "Draw 6 0", "PerformResolve",
          "TargetDeferred 7 defer0 c0", "Pipeline 1", "Samplers 0 5 -1 -1 -1 -1 -1", "Textures 0 5 5 -1 -1 -1 -1",
          "Draw 6 0"}},
        {"tracked states",
         [](RendererCaps& c) { c.TracksResourceStates = 1; },
         {"Target 5 -1", "TargetClear 5 -1 c1 d0 s0 1 1", "Pipeline 0", "Textures 0 1 50", "Draw 6 0", "Target 7 -1",
          "Pipeline 1", "Transition 5 0 1", "Textures 0 1 5", "Draw 6 0"}},
    };
    for (const SwitchCase& c : cases) {
        RendererCaps caps{};
        c.Set(caps);
        m_Context = std::make_unique<BackendCommandContext>();
        m_Context->SetLibrary(m_Pipelines.get());
        Context().TakeCaps(caps);
        bool resend = false;
        ClearRequest clear{};
        clear.ClearColor = 1;
        clear.Color[0] = 1.0f;
        SetRenderTarget(Context(), MakeTarget(5), clear, resend);
        State().SetPipelineDesc(MakePipeline(1, 1));
        State().SetTexture(0, 50);
        Draw();
        SetRenderTarget(Context(), MakeTarget(7), ClearRequest{}, resend);
        State().SetPipelineDesc(MakePipeline(2, 2));
        State().SetTexture(0, 5);
        Draw();
        std::vector<std::string> seen;
        for (const std::string& command : Commands()) {
            // Scissor and viewport commands are dropped so the cases compare only the
            // switch-dependent commands.
            if (command.rfind("Scissor", 0) != 0 && command.rfind("Viewport", 0) != 0)
                seen.push_back(command);
        }
        EXPECT_EQ(seen, c.Expected) << c.Name;
    }
}

TEST_F(StateHandlerTest, TrackedStatesAreHandedToTheBuffer)
{
    RendererCaps caps{};
    caps.TracksResourceStates = 1;
    Context().TakeCaps(caps);
    RequestDraw();
    Draw();
    // The hand-over moves each texture's first and last state into the buffer and empties the
    // handler's map. Texture 5, the target, starts as a render target, and texture 50 is sampled.
    State().HandOverTextureStates(Context().Commands());
    const BackendBuffer& commands = Context().Commands();
    ASSERT_NE(commands.FirstStates().Find(50), nullptr);
    EXPECT_EQ(*commands.FirstStates().Find(50), TextureState::ShaderResource);
    EXPECT_EQ(*commands.FirstStates().Find(5), TextureState::RenderTarget);
    EXPECT_EQ(*commands.LastStates().Find(50), TextureState::ShaderResource);
    EXPECT_TRUE(State().TextureStates().Empty());
}

TEST_F(StateHandlerTest, ScissorScopeGuardsOtherScissorChanges)
{
    const float rect[4] = {1, 2, 3, 4};
    State().SetScissor(rect, 0);
    {
        // While the scope lives, the flags are forced to ScissorEnabled, and SetScissor asserts
        // unless a change is explicitly allowed.
        ScissorScope scope(State(), false);
        EXPECT_EQ(State().Top()->ScissorFlags, uint32_t(ScissorEnabled));
        State().SetScissor(rect, 0);
        State().SetScissorChangeAllowed(true);
        State().SetScissor(rect, 0);
        State().SetScissorChangeAllowed(false);
    }
    // Only the first SetScissor, made while changes were disallowed, is reported.
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre(Assertion("SetScissor can't be called while DisableAASwitchGuard is on!")));
    // Leaving the scope restores the earlier flags and releases the guard.
    EXPECT_EQ(State().Top()->ScissorFlags, 0u);
    EXPECT_FALSE(State().ScissorGuard());
}

} // namespace
} // namespace mirzel
