/*
 * Tests the clear paths that draw quads into the current target instead of recording a target
 * clear: ClearRects, a pending clear drawn by PrepareDraw, and ClearRectsWithScissor either on a
 * shared target or as a texture region update. The fixture builds a ClearGeometry from a scratch
 * buffer ring, a resource buffer and a FrameGeometry, registers it with the context and binds a
 * render target. The tests then read the recorded command strings, the created pipeline
 * descriptions, the draw records in the lists and the logged messages.
 */
#include "StateTestSupport.h"

#include "backend/DrawSubmission.h"
#include "geometry/ClearPasses.h"
#include "geometry/FrameGeometry.h"
#include "geometry/ScissorClears.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/ScratchBufferManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ClearPassTest : public testing::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // The scratch scope is entered before the lists exist and is left in TearDown only after
        // they are reset, so Enter and Leave stay paired around them.
        ThreadScratchScope::Enter();
        m_Lists.emplace();
        ASSERT_TRUE(m_Ring.Init(m_Ids, 64, 64, 1));
        m_Clear.Geometry = &m_Ring;
        m_Clear.Resources = &m_Resources;
        m_Clear.Lists = &*m_Lists;
        m_Clear.ClearPipeline = testing::MakePipeline(31, 31);
        m_Clear.ClearPipeline.ColorWriteMask = 0xF;
        // Registered only after every field of m_Clear is set.
        UseClearGeometry(Context(), &m_Clear);
        // Tests start on a bound target, and a stencil reference of 1 makes a clear value of 3
        // show up as its own StencilRef command.
        State().RequestRenderTarget(testing::MakeTarget(5, 9), ClearRequest{}, false);
        State().SetStencilReference(1);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order: the lists go first, and the ring's resources are
        // destroyed through m_Resources before that buffer is cleared and the scope is left.
        m_Lists.reset();
        m_Ring.DestroyResources(m_Resources);
        m_Ring = ScratchBufferManager{};
        m_Resources.Clear();
        ThreadScratchScope::Leave();
        ThreadScratchScope::DestroyFreeArenas();
        StateTest::TearDown();
    }
    std::vector<std::string> Without(const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& command : Commands()) {
            // rfind with position 0 only matches at the start, so this keeps the commands that do
            // not begin with the prefix.
            if (command.rfind(prefix, 0) != 0)
                out.push_back(command);
        }
        return out;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : m_Handler.Messages())
            out.push_back(m.Text);
        return out;
    }

    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Resources;
    ScratchBufferManager m_Ring;
    std::optional<FrameGeometry> m_Lists;
    ClearGeometry m_Clear;
};

TEST_F(ClearPassTest, StencilOnlyWritesNoColour)
{
    ClearRequest clear{};
    clear.ClearStencil = 1;
    clear.StencilValue = 3;
    const float scissor[4] = {10, 20, 30, 40};
    // ClearRects must restore the state stack to this depth.
    const uint32_t depth = State().Depth();
    ASSERT_TRUE(ClearRects(Context(), clear, scissor));
    EXPECT_EQ(State().Depth(), depth);
    const std::vector<PipelineStateDesc> created = testing::CreatedPipelines(m_Pipelines->Resources);
    ASSERT_EQ(created.size(), 1u);
    const PipelineStateDesc& desc = created[0];
    EXPECT_EQ(desc.ColorWriteMask, 0u);
    EXPECT_EQ(desc.StencilEnable, 1);
    EXPECT_EQ(desc.DepthEnable, 0);
    for (const uint32_t* face : {desc.FrontStencil, desc.BackStencil})
        EXPECT_THAT(std::vector<uint32_t>(face, face + 4), ElementsAre(2, 2, 2, 7));
    EXPECT_THAT(Commands(), Contains("StencilRef 3"));
    EXPECT_THAT(Commands(), Contains("Viewport 0 0 256 128"));
    EXPECT_THAT(Commands(), Contains("Scissor 1 10 20 30 40"));
    EXPECT_EQ(Commands().back(), "Draw 3 0");

    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_ClearQuads);
    EXPECT_EQ(m_Lists->DrawRecords[0].Second, UINT32_MAX);
}

TEST_F(ClearPassTest, ZeroAreaScissorClearsTheWholeTarget)
{
    ClearRequest clear{};
    clear.ClearColor = 1;
    clear.ClearDepth = 1;
    clear.Depth = 0.5f;
    clear.Color[0] = 0.25f;
    clear.Color[3] = 1.0f;
    // A zero width makes the area zero, which widens the scissor to the whole 256x128 target, as
    // checked below.
    const float scissor[4] = {7, 7, 0, 100};
    ASSERT_TRUE(ClearRects(Context(), clear, scissor));
    const PipelineStateDesc desc = testing::CreatedPipelines(m_Pipelines->Resources).at(0);
    EXPECT_EQ(desc.ColorWriteMask, 0xFu);
    EXPECT_EQ(desc.DepthEnable, 1);
    EXPECT_EQ(desc.DepthWrite, 1);
    EXPECT_EQ(desc.DepthComparison, 7u);
    EXPECT_EQ(desc.StencilEnable, 0);
    EXPECT_THAT(Commands(), Contains("Viewport 0 0 256 128"));
    EXPECT_THAT(Commands(), Contains("Scissor 1 0 0 256 128"));
    const GeometryDrawRecord& record = m_Lists->DrawRecords[0];
    EXPECT_EQ(record.Value, 0.5f);
    float words[4];
    std::memcpy(words, record.Words, sizeof(words));
    // Record order, alpha first: the generator reverses the words into red,
    // green, blue, alpha.
    EXPECT_THAT(std::vector<float>(words, words + 4), ElementsAre(1.0f, 0, 0, 0.25f));
}

TEST_F(ClearPassTest, RefusalsLeaveTheStackAsItWas)
{
    const float scissor[4] = {};
    EXPECT_FALSE(ClearRects(Context(), ClearRequest{}, scissor));
    EXPECT_THAT(Texts(), Contains(HasSubstr("Will not clear anything!")));

    m_Ring = ScratchBufferManager{}; // no ring: the reservation fails
    ClearRequest clear{};
    clear.ClearColor = 1;
    // A failed reservation must leave the depth unchanged, record no draw and issue no draw
    // command.
    const uint32_t depth = State().Depth();
    EXPECT_FALSE(ClearRects(Context(), clear, scissor));
    EXPECT_EQ(State().Depth(), depth);
    EXPECT_THAT(Texts(), Contains("Unable to allocate vb/ib for rects!"));
    EXPECT_TRUE(m_Lists->Draws.Empty());
    EXPECT_THAT(Commands(), ::testing::Not(Contains(HasSubstr("Draw"))));
}

TEST_F(ClearPassTest, PendingClearIsDrawnBeforeTheDraw)
{
    RendererCaps caps{};
    // With ClearsWithQuads set, the colour clear given to SetRenderTarget stays pending instead of
    // becoming a TargetClear command, and PrepareDraw draws it before the real draw.
    caps.ClearsWithQuads = 1;
    Context().TakeCaps(caps);
    UseClearGeometry(Context(), &m_Clear);
    bool resend = false;
    ClearRequest clear{};
    clear.ClearColor = 1;
    clear.Color[1] = 1.0f;
    SetRenderTarget(Context(), testing::MakeTarget(5), clear, resend);
    // A clipped draw: the clear's own scissor must still pass the guard.
    const float clip[4] = {1, 1, 8, 8};
    State().SetScissor(clip, ScissorEnabled);
    State().SetScissorGuard(true);
    State().SetPipelineDesc(testing::MakePipeline(1, 1));
    PrepareDraw(Context());
    Context().Commands().DrawIndexed(6, 0, 0);
    State().SetScissorGuard(false);

    // Dropping the scissor commands leaves the clear's three-vertex draw before the indexed draw
    // of six.
    const std::vector<std::string> draws = Without("Scissor");
    EXPECT_THAT(draws, Contains("Draw 3 0"));
    EXPECT_EQ(draws.back(), "Draw 6 0");
    EXPECT_THAT(Commands(), ::testing::Not(Contains(HasSubstr("TargetClear"))));
    EXPECT_THAT(Texts(), ::testing::Not(Contains(HasSubstr("DisableAASwitchGuard"))));
    // Once drawn, the pending clear is reset on the top state so it is not drawn again.
    EXPECT_EQ(State().Top()->PendingClear.ClearColor, 0);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_ClearQuads);
}

TEST_F(ClearPassTest, ScissorClearsDrawnIntoASharedTarget)
{
    struct Row {
        const char* Name;
        float Rect[4];
        const char* Scissor;
    };
    const Row rows[] = {
        {"stencil only", {4, 4, 16, 16}, "Scissor 1 4 4 16 16"},
        {"zero area", {4, 4, 0, 16}, "Scissor 1 0 0 256 128"},
    };
    for (const Row& row : rows) {
        // Each row starts from an empty command list, so the target binding can only appear for
        // the first row.
        ClearCommands();
        ClearRequest clear{};
        clear.ClearStencil = 1;
        const uint32_t depth = State().Depth();
        ASSERT_TRUE(
            ClearRectsWithScissor(Context(), testing::MakeTarget(6, 9), true, row.Rect, clear, nullptr, nullptr))
            << row.Name;
        // Each scissor clear must restore the state stack to the depth it had before.
        EXPECT_EQ(State().Depth(), depth) << row.Name;
        if (&row == rows) { // bound once
            EXPECT_THAT(Commands(), Contains("Target 6 9"));
        }
        EXPECT_THAT(Commands(), Contains(row.Scissor)) << row.Name;
        EXPECT_EQ(testing::CreatedPipelines(m_Pipelines->Resources).back().ColorWriteMask, 0u) << row.Name;
    }
}

TEST_F(ClearPassTest, ScissorClearAsARegionUpdate)
{
    RendererCaps caps{};
    // With TracksResourceStates set, the clear becomes a texture update bracketed by two
    // transitions, and nothing is added to the lists.
    caps.TracksResourceStates = 1;
    Context().TakeCaps(caps);
    PendingRegionClear pending;
    ClearRequest clear{};
    clear.ClearColor = 1;
    const float rect[4] = {4.4f, 8, 16, 24};
    ASSERT_TRUE(ClearRectsWithScissor(Context(), testing::MakeTarget(6), false, rect, clear, &pending, nullptr));
    // The rect is left, top, width, height: 4.4 truncates to 4, right is 4.4 + 16 = 20.4, which
    // gives 20, and bottom is 8 + 24 = 32.
    EXPECT_EQ(pending.Region.Left, 4u);
    EXPECT_EQ(pending.Region.Top, 8u);
    EXPECT_EQ(pending.Region.Right, 20u);
    EXPECT_EQ(pending.Region.Bottom, 32u);
    EXPECT_EQ(pending.Update.Regions, &pending.Region);
    EXPECT_EQ(pending.Update.RegionCount, 1u);
    EXPECT_EQ(pending.Data, nullptr);
    const BackendBufferView view = Context().Resources().View();
    ASSERT_EQ(view.CommandCount, 3u);
    EXPECT_EQ(CommandHeaderType(view.Headers[0]), uint32_t(BRC_TransitionTexture));
    EXPECT_EQ(CommandHeaderType(view.Headers[1]), uint32_t(BRC_UpdateTexture));
    EXPECT_EQ(CommandHeaderType(view.Headers[2]), uint32_t(BRC_TransitionTexture));
    EXPECT_TRUE(m_Lists->Draws.Empty());
}

} // namespace
} // namespace mirzel
