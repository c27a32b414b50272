/*
 * Tests SetUpLayerTarget, which requests a layer's render target, its pending clear and its
 * scissor bounds and returns the layer matrix, and ApplyUndrawnTargetClear, which sends a clear
 * that is still pending. m_Cleared lasts for the whole test, so repeated Layer calls show that
 * each target is cleared once per level. ClearsOf counts the clear commands sent for one colour
 * target.
 */
#include "StateTestSupport.h"

#include "backend/PipelineDescTable.h"
#include "dispatch/LayerDispatchSetup.h"
#include "dispatch/LayerExecutionChecks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirzel {
namespace {

class LayerDispatchSetupTest : public testing::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // Pushes a state if the base fixture left the stack empty, so State().Top() can be read.
        if (State().Depth() == 0)
            State().PushState();
        uint32_t ids[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            ids[i] = i;
        m_Table.ApplyShaderMapping(ids, ids);
    }

    Matrix4 Layer(uint32_t color, uint32_t level, bool compositionBounds = false)
    {
        // The region at (40, 30) and the content at (10, 10), both 100 x 50; the matrix moves
        // content by their difference.
        const LayerTargetSetup layer(testing::MakeTarget(color), level, Rect{40, 30, 0, 100, 50},
                                     Rect{10, 10, 0, 100, 50}, compositionBounds);
        return SetUpLayerTarget(Context(), layer, m_Table, 99, m_Cleared, m_Resend);
    }

    size_t ClearsOf(uint32_t color) const
    {
        const std::vector<std::string> commands = Commands();
        // The trailing space keeps colour 7 from matching colour 70; rfind at position 0 is a
        // starts-with test.
        const std::string prefix = "TargetClear " + std::to_string(color) + " ";
        return size_t(std::count_if(commands.begin(), commands.end(),
                                    [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    PipelineDescTable m_Table;
    ClearedLevelTargets m_Cleared;
    bool m_Resend = false;
};

TEST_F(LayerDispatchSetupTest, SharedTargetClearedOncePerLevel)
{
    Layer(7, 1);
    // The first layer at level 1 requests a clear of target 7, and applying it sends exactly one.
    EXPECT_EQ(State().Top()->PendingClear.ClearColor, 1);
    ApplyUndrawnTargetClear(Context());
    EXPECT_EQ(ClearsOf(7), 1u);

    // The same target at the same level is already claimed in m_Cleared, so no clear is requested
    // and the count stays 1.
    Layer(7, 1);
    ApplyUndrawnTargetClear(Context());
    EXPECT_EQ(ClearsOf(7), 1u);
    EXPECT_EQ(State().Top()->PendingClear.ClearColor, 0);

    // A new level claims the target again and requests another clear.
    Layer(7, 2);
    EXPECT_EQ(State().Top()->PendingClear.ClearColor, 1);
    EXPECT_EQ(State().Top()->StencilReference, 1);
}

TEST_F(LayerDispatchSetupTest, ContentMovedIntoItsRegion)
{
    const Matrix4 m = Layer(5, 1);
    // 40 - 10 = 30 and 30 - 10 = 20: the region minus the content offset.
    EXPECT_FLOAT_EQ(m.M[3], 30.0f);
    EXPECT_FLOAT_EQ(m.M[7], 20.0f);
    EXPECT_FLOAT_EQ(State().Top()->ScissorBounds[0], 40.0f);
    EXPECT_FLOAT_EQ(State().Top()->ScissorBounds[3], 100.0f);

    // At level 0 the region is ignored and the bounds cover the whole 256 x 128 target.
    Layer(6, 0);
    EXPECT_FLOAT_EQ(State().Top()->ScissorBounds[0], 0.0f);
    EXPECT_FLOAT_EQ(State().Top()->ScissorBounds[3], 256.0f);
    EXPECT_FLOAT_EQ(State().Top()->ScissorBounds[4], 128.0f);
}

TEST_F(LayerDispatchSetupTest, EmptyStackReportsAndSkips)
{
    // With the stack empty, applying the clear has no top state to read, so it reports an error
    // naming the function and skips the clear.
    while (State().Depth() > 0)
        State().PopState();
    ApplyUndrawnTargetClear(Context());
    const std::vector<std::string> texts = m_Handler.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("The collection should never be empty when we try to access top state!") != std::string::npos &&
               t.find("WillApplyingDrawStateChangeRenderTarget") != std::string::npos;
    }));
}

} // namespace
} // namespace mirzel
