#include "SceneTestSupport.h"
#include "StateTestSupport.h"

#include "recording/RecordedStructureCommands.h"
#include "scene/FrameDrawLists.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

// Command buffers drawn by other buffers: their layers follow the frame's
// own and are drawn where the referencing command stands.

namespace mirzel {
namespace {

using testing::CapturedTargetTest;
using ::testing::ElementsAre;
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

const char* const DrawsItself = "A command buffer cannot draw itself! Skipping it.";

class NestedCommandBufferTest : public CapturedTargetTest {
protected:
    void SetUp() override
    {
        CapturedTargetTest::SetUp();
        AttachTarget(&m_NativeTarget);
    }

    // A buffer filling one 4 x 4 rectangle at x.
    CommandBufferImpl* WithRect(float x)
    {
        CommandBufferImpl* buffer = Make();
        buffer->FillRect(Rect{x, 0, 0, 4, 4}, Paint{});
        return buffer;
    }

    // The x of every rectangle the frame drew, in drawing order.
    static std::vector<float> RectXs(SceneBackendBuffers* frame)
    {
        std::vector<float> xs;
        for (const TexturedQuad& quad : frame->FrameLists[0]->Geometry.Rects)
            xs.push_back(quad.X);
        return xs;
    }

    int m_NativeTarget = 0;
};

// The later rectangle of the parent draws over the first referenced copy:
// each reference is drawn at its own place, from its own layer record.
TEST_F(NestedCommandBufferTest, ABufferReferencedTwiceIsDrawnAtEachPlace)
{
    CommandBufferImpl* nested = WithRect(100);
    CommandBufferImpl* parent = WithRect(1);
    parent->DrawCommandBuffer(nested);
    parent->FillRect(Rect{2, 0, 0, 4, 4}, Paint{});
    parent->DrawCommandBuffer(nested);
    SceneBackendBuffers* frame = Process({parent});
    EXPECT_THAT(RectXs(frame), ElementsAre(1.0f, 100.0f, 2.0f, 100.0f));
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    EXPECT_EQ(m_Layers.Buffers[0].size(), 3u);
    EXPECT_EQ(m_Layers.NestedRanges[0][0], (Ranges{{1, 1}, {2, 1}}));
    EXPECT_TRUE(m_Log.Texts().empty());
    frame->Release();
}

// The second level is found by a second pass over the records the first
// pass appended.
TEST_F(NestedCommandBufferTest, BuffersNestedTwoDeepAreDrawnInsideEachOther)
{
    CommandBufferImpl* deepest = WithRect(20);
    CommandBufferImpl* middle = WithRect(10);
    middle->DrawCommandBuffer(deepest);
    middle->FillRect(Rect{11, 0, 0, 4, 4}, Paint{});
    CommandBufferImpl* root = WithRect(1);
    root->DrawCommandBuffer(middle);
    root->FillRect(Rect{2, 0, 0, 4, 4}, Paint{});
    SceneBackendBuffers* frame = Process({root});
    EXPECT_THAT(RectXs(frame), ElementsAre(1.0f, 10.0f, 20.0f, 11.0f, 2.0f));
    ASSERT_EQ(m_Layers.NestedRanges.size(), 1u);
    EXPECT_EQ(m_Layers.NestedRanges[0], (std::vector<Ranges>{{{1, 1}}, {{2, 1}}, {}}));
    EXPECT_TRUE(m_Log.Texts().empty());
    frame->Release();
}

// A referenced buffer's sublayer gets its own record, placed before the
// buffer (deepest first), its own scratch target and is composed into it.
TEST_F(NestedCommandBufferTest, AReferencedBuffersSublayerIsDrawnIntoIt)
{
    CommandBufferImpl* nested = WithRect(30);
    CommandBuffer* child = nested->CreateSubBuffer(64, SublayerDesc{}, false);
    child->FillRect(Rect{40, 0, 0, 4, 4}, Paint{});
    child->EndSublayer(Matrix4{});
    CommandBufferImpl* parent = WithRect(1);
    parent->DrawCommandBuffer(nested);
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    const std::vector<LayerRecord>& layers = m_Layers.Buffers[0];
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(m_Layers.NestedRanges[0][0], (Ranges{{1, 2}}));
    EXPECT_EQ(layers[1].NestingDepth, 1);
    EXPECT_EQ(layers[2].Buffer, nested);
    EXPECT_NE(layers[1].Target.ColorId, layers[0].Target.ColorId);
    // The sublayer's quad composed into the nested buffer comes last.
    EXPECT_THAT(RectXs(frame), ElementsAre(1.0f, 40.0f, 30.0f, 40.0f));
    // The three rectangles and that quad.
    const std::vector<std::string> stream = testing::Describe(frame->FrameLists[0]->Commands);
    EXPECT_EQ(std::count_if(stream.begin(), stream.end(),
                            [](const std::string& line) { return line.rfind("Draw ", 0) == 0; }),
              4);
    EXPECT_TRUE(m_Log.Texts().empty());
    frame->Release();
}

// An inline sublayer is also in its parent's nested-buffer list: its
// reference draws it into its own target, the sublayer draw composes it.
TEST_F(NestedCommandBufferTest, AnInlineSublayerDrawsWithoutReports)
{
    CommandBufferImpl* parent = WithRect(1);
    CommandBuffer* child = parent->CreateSubBuffer(64, SublayerDesc{}, true);
    child->FillRect(Rect{40, 0, 0, 4, 4}, Paint{});
    child->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(m_Layers.NestedRanges.size(), 1u);
    // Deepest first: the child, the parent, then the referenced copy.
    EXPECT_EQ(m_Layers.NestedRanges[0][1], (Ranges{{2, 1}}));
    EXPECT_THAT(RectXs(frame), ElementsAre(40.0f, 1.0f, 40.0f, 40.0f));
    EXPECT_TRUE(m_Log.Texts().empty());
    frame->Release();
}

// A chain of sublayers alternating inline and plain: every buffer has its
// frame layer, and each inline sublayer with its plain child gets one more,
// which every layer of its parent shares, so the records grow with the
// chain, not with its square. The deepest sublayer is composed into each
// level on the way up.
TEST_F(NestedCommandBufferTest, AChainOfInlineAndPlainSublayersCollectsEachBufferOnce)
{
    constexpr int Levels = 2000;
    CommandBufferImpl* root = WithRect(1);
    std::vector<CommandBuffer*> chain{root};
    for (int level = 1; level <= Levels; ++level) {
        CommandBuffer* child = chain.back()->CreateSubBuffer(64, SublayerDesc{}, level % 2 == 0);
        ASSERT_NE(child, nullptr);
        child->FillRect(Rect{float(level % 100), 0, 0, 4, 4}, Paint{});
        chain.push_back(child);
    }
    for (size_t i = chain.size() - 1; i > 0; --i)
        chain[i]->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({root});
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    // 2001 frame layers; 999 inline sublayers with their plain child and the
    // last one alone.
    EXPECT_EQ(m_Layers.Buffers[0].size(), size_t(Levels + 1 + 999 * 2 + 1));
    EXPECT_TRUE(m_Log.Texts().empty()) << m_Log.Texts()[0];
    frame->Release();
}

// An empty buffer gets its record and draws nothing; a buffer that would
// draw itself, directly or through another, is skipped with a report, and
// everything else still draws.
TEST_F(NestedCommandBufferTest, EmptyAndSelfDrawingReferences)
{
    struct Case {
        const char* Name;
        std::function<CommandBufferImpl*()> Build;
        std::vector<float> Xs;
        size_t Reports;
    };
    const std::vector<Case> cases = {
        {"empty",
         [&] {
             CommandBufferImpl* parent = WithRect(1);
             parent->DrawCommandBuffer(Make());
             return parent;
         },
         {1.0f},
         0},
        {"itself",
         [&] {
             CommandBufferImpl* parent = WithRect(1);
             parent->DrawCommandBuffer(parent);
             parent->FillRect(Rect{2, 0, 0, 4, 4}, Paint{});
             return parent;
         },
         {1.0f, 2.0f},
         1},
        {"through another",
         [&] {
             CommandBufferImpl* parent = WithRect(1);
             CommandBufferImpl* other = WithRect(50);
             parent->DrawCommandBuffer(other);
             other->DrawCommandBuffer(parent);
             return parent;
         },
         {1.0f, 50.0f},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Log.Clear();
        SceneBackendBuffers* frame = Process({c.Build()});
        EXPECT_EQ(RectXs(frame), c.Xs);
        EXPECT_EQ(CountLogged(DrawsItself), c.Reports);
        EXPECT_EQ(m_Log.Texts().size(), c.Reports);
        frame->Release();
    }
}

// An index past the layer's ranges draws nothing.
TEST_F(NestedCommandBufferTest, AnIndexPastTheRangesIsReported)
{
    RenderContext* context = ObtainRenderContext(nullptr, 256, 8, 1);
    ASSERT_NE(context, nullptr);
    LayerRecord layer = MakeLayerRecord();
    DrawCommandBufferCommand command;
    command.NestedBufferIndex = 0;
    context->ExecuteDrawCommandBuffer(command, layer);
    EXPECT_THAT(m_Log.Texts(),
                ElementsAre(::testing::HasSubstr("Unable to find layer to draw in batches! Aborting draw!")));
    context->Release();
}

} // namespace
} // namespace mirzel
