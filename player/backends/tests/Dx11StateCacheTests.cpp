/*
 * Tests the cache that turns a PipelineStateDesc into Direct3D 11 blend and depth-stencil state
 * objects. It uses a recording device that logs each creation call, can be set to fail creations
 * and counts live objects. Blend and depth-stencil states are looked up separately from the same
 * description, each keyed only on its own fields. Failed creations are logged and not cached, and
 * the cache releases its objects when it is destroyed.
 */
#include "d3d11/Dx11StateCache.h"
#include "testing/RecordingDx11Device.h"

#include "support/BackendTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace mirzel::dx11 {
namespace {

using ::testing::ElementsAre;

class Dx11StateCacheTest : public ::testing::Test {
protected:
    void SetUp() override { StandardBackendLogger::Instance().SetTarget(&m_Log); }
    void TearDown() override { StandardBackendLogger::Instance().SetTarget(nullptr); }

    // Premultiplied-alpha blending with all four colour channels written; the translation test
    // shows these blend numbers passed to the device unchanged.
    static PipelineStateDesc Premultiplied()
    {
        PipelineStateDesc desc{};
        desc.BlendEnable = 1;
        desc.SrcColorBlend = 2;  // one
        desc.DestColorBlend = 6; // inverse source alpha
        desc.ColorBlendOp = 1;   // add
        desc.SrcAlphaBlend = 2;
        desc.DestAlphaBlend = 6;
        desc.AlphaBlendOp = 1;
        desc.ColorWriteMask = 15;
        desc.DepthComparison = 7;
        return desc;
    }

    mirzel::testing::BackendLogRecorder m_Log;
    mirzel::testing::RecordingDx11Device m_Device;
};

TEST_F(Dx11StateCacheTest, RefusedStatesAreReportedAndNotCached)
{
    Dx11StateCache cache(m_Device);
    // With two creations set to fail, both lookups return null. The third lookup then succeeds,
    // which shows the failure was not cached.
    m_Device.FailCreations = 2;
    EXPECT_EQ(cache.BlendState(Premultiplied()), nullptr);
    EXPECT_EQ(cache.DepthStencilState(Premultiplied()), nullptr);
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create blend state!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create depth stencil state!"));
    EXPECT_EQ(cache.BlendStateCount(), 0u);
    EXPECT_NE(cache.BlendState(Premultiplied()), nullptr);
}

TEST_F(Dx11StateCacheTest, EqualPartsShareOneStateWhateverTheRestOfTheDescription)
{
    Dx11StateCache cache(m_Device);
    PipelineStateDesc first = Premultiplied();
    PipelineStateDesc second = Premultiplied();
    second.VertexShader = 5; // not part of either state
    second.CullEnable = 1;
    EXPECT_EQ(cache.BlendState(first), cache.BlendState(second));
    EXPECT_EQ(cache.DepthStencilState(first), cache.DepthStencilState(second));
    // One object of each kind: fields outside a state's own part do not split the cache.
    EXPECT_EQ(cache.BlendStateCount(), 1u);
    EXPECT_EQ(cache.DepthStencilStateCount(), 1u);

    struct Case {
        const char* Name;
        void (*Change)(PipelineStateDesc&);
        bool Blend;
    };
    const Case cases[] = {
        {"write mask", [](PipelineStateDesc& d) { d.ColorWriteMask = 7; }, true},
        {"blend constant", [](PipelineStateDesc& d) { d.BlendConstants[3] = 0.5f; }, true},
        {"alpha operation", [](PipelineStateDesc& d) { d.AlphaBlendOp = 2; }, true},
        {"stencil reference mask", [](PipelineStateDesc& d) { d.StencilReadMask = 1; }, false},
        {"back face", [](PipelineStateDesc& d) { d.BackStencil[2] = 2; }, false},
        {"depth range", [](PipelineStateDesc& d) { d.DepthRangeFar = 1.0f; }, false},
    };
    for (const Case& c : cases) {
        PipelineStateDesc changed = Premultiplied();
        c.Change(changed);
        if (c.Blend)
            EXPECT_NE(cache.BlendState(changed), cache.BlendState(first)) << c.Name;
        else
            EXPECT_NE(cache.DepthStencilState(changed), cache.DepthStencilState(first)) << c.Name;
    }
    // One shared state plus three changed ones of each kind gives 1 + 3 = 4, so every changed
    // field produced its own object.
    EXPECT_EQ(cache.BlendStateCount(), 4u);
    EXPECT_EQ(cache.DepthStencilStateCount(), 4u);
}

TEST_F(Dx11StateCacheTest, DescriptionsAreTranslatedForTheDevice)
{
    Dx11StateCache cache(m_Device);
    PipelineStateDesc desc = Premultiplied();
    desc.DepthEnable = 1;
    desc.DepthWrite = 1;
    desc.DepthComparison = 2; // less-equal
    desc.StencilEnable = 1;
    desc.StencilReadMask = 0xff;
    desc.StencilWriteMask = 0x0f;
    const uint32_t front[4] = {0, 1, 2, 5}; // keep, zero, replace; equal
    const uint32_t back[4] = {3, 6, 7, 9};  // invert, increment, decrement; always
    std::copy(front, front + 4, desc.FrontStencil);
    std::copy(back, back + 4, desc.BackStencil);
    cache.BlendState(desc);
    cache.DepthStencilState(desc);
    // Expected numbers are Direct3D 11 enum values. Depth less-equal becomes 4. Stencil ops keep,
    // zero and replace become 1, 2, 3, and invert, increment and decrement become 6, 7, 8.
    // Comparisons equal and always become 3 and 8. Blend one, inverse source alpha and add already
    // match at 2, 6 and 1.
    EXPECT_THAT(m_Device.Calls,
                ElementsAre("CreateBlendState 1 2 6 1 2 6 1 mask 15 -> #1",
                            "CreateDepthStencilState depth 1 write 1 func 4 stencil 1 masks 255/15 front 1,2,3,3 back "
                            "6,7,8,8 -> #2"));
    EXPECT_TRUE(m_Log.Messages.empty());
}

TEST_F(Dx11StateCacheTest, StatesLiveUntilTheCacheGoes)
{
    {
        Dx11StateCache cache(m_Device);
        cache.BlendState(Premultiplied());
        cache.DepthStencilState(Premultiplied());
        // Each cached state is one live device object until the cache is destroyed at the end of
        // this block.
        EXPECT_EQ(m_Device.LiveObjects(), 2u);
    }
    EXPECT_EQ(m_Device.LiveObjects(), 0u);
}

} // namespace
} // namespace mirzel::dx11
