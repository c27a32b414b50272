/*
 * Checks how encoded pipeline keys decode into PipelineStateDesc values, on top of a
 * PipelineDescTable. In the fixture every shader type maps to its own index. As the keys are built
 * here, the low seven bits pick the table entry, bits 7 to 10 a blend row, and the bits from 11 up
 * a clip value. DecodeBatchPipeline and DecodeEncodedPipeline (in Standalone or Dispatcher form)
 * must set the stencil, colour-write and blend fields that follow from those parts. Fields the key
 * does not touch keep the table entry's values, and bad keys are logged.
 */
#include "ScratchTestSupport.h"

#include "backend/PipelineDescTable.h"
#include "prepass/PipelineDecoding.h"

#include <gtest/gtest.h>

namespace mirzel {
namespace {

using testing::ScratchMemoryTest;

class PipelineDecodingTest : public ScratchMemoryTest {
protected:
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        // The identity mapping makes each entry's shaders equal its type index.
        uint32_t ids[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            ids[i] = i;
        m_Table.ApplyShaderMapping(ids, ids);
    }

    PipelineDescTable m_Table;
};

TEST_F(PipelineDecodingTest, StencilFieldsPerClipValue)
{
    struct Case {
        uint32_t Clip;
        uint32_t Pass;
        uint32_t Comparison;
        const char* Message;
    };
    const Case cases[] = {
        {0, 2, 7, nullptr},
        {1, 1, 5, nullptr},
        {2, 6, 5, nullptr},
        {3, 2, 7, nullptr},
        {4, 0, 0, "Invalid encoded pipeline! Unable to decode, using default for shader type."},
        {5, 0, 0, "Unknown clip value passed!"},
        {7, 0, 0, "Unknown clip value passed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Clip);
        m_Log.Clear();
        // Entry 9, with all four bits 7 to 10 set (0x780), and the case's clip value shifted to
        // bit 11. For clip 2 this gives 9 + 1920 + 4096 = 6025.
        const uint32_t key = 9 | 0x780 | (c.Clip << 11);
        const PipelineStateDesc batch = DecodeBatchPipeline(m_Table, key, false, true, 52, false);
        // Values the decoding does not set stay the table's.
        const PipelineStateDesc& own = m_Table.Get(9);
        // A rejected clip value leaves the stencil pass and comparison as entry 9 has them in the
        // table, so the expected values are read from there.
        const uint32_t pass = c.Message ? own.FrontStencil[2] : c.Pass;
        const uint32_t comparison = c.Message ? own.FrontStencil[3] : c.Comparison;
        EXPECT_EQ(batch.FrontStencil[2], pass);
        EXPECT_EQ(batch.FrontStencil[3], comparison);
        EXPECT_EQ(batch.BackStencil[2], pass);
        EXPECT_EQ(batch.BackStencil[3], comparison);
        // The render-target format is expected to come from the fifth argument, 52, and the colour
        // writes to be switched off even for rejected clip values.
        EXPECT_EQ(batch.StencilEnable, 1);
        EXPECT_EQ(batch.RenderTargetFormat, 52u);
        EXPECT_EQ(batch.ColorWriteMask, 0u);
        if (c.Message)
            EXPECT_TRUE(Logged(c.Message));
        else
            EXPECT_TRUE(m_Log.Texts().empty()) << ::testing::PrintToString(m_Log.Texts());

        // Anti-aliased clipping leaves the stencil alone.
        const PipelineStateDesc aa = DecodeBatchPipeline(m_Table, key, true, false, 1, true);
        EXPECT_EQ(aa.FrontStencil[2], m_Table.Get(9).FrontStencil[2]);
        EXPECT_EQ(aa.ColorWriteMask, 15u);
    }
}

TEST_F(PipelineDecodingTest, StandaloneFormSwitchesStencilAndColourWrites)
{
    const PipelineStateDesc stencil =
        DecodeEncodedPipeline(m_Table, 9 | 0x780 | (1 << 11), false, ClipDecoding::Standalone);
    EXPECT_EQ(stencil.StencilEnable, 1);
    EXPECT_EQ(stencil.ColorWriteMask, 0u);
    const PipelineStateDesc aa = DecodeEncodedPipeline(m_Table, 9 | 0x780 | (1 << 11), true, ClipDecoding::Standalone);
    EXPECT_EQ(aa.StencilEnable, 0);
    EXPECT_EQ(aa.ColorWriteMask, 15u);
}

TEST_F(PipelineDecodingTest, BlendRowsReplaceTheBlock)
{
    struct Case {
        uint32_t Row;
        uint32_t Src, Dst, AlphaSrc, AlphaDst;
    };
    // Rows 0 to 7 are expected to use the same colour and alpha factors. Row 13 is the listed row
    // whose colour factors (5, 6) differ from its alpha factors (2, 6).
    const Case cases[] = {{0, 1, 1, 1, 1}, {3, 2, 6, 2, 6}, {6, 1, 5, 1, 5}, {7, 2, 2, 2, 2}, {13, 5, 6, 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        // A clip value of 4 beside a blend row is not looked at.
        const PipelineStateDesc d =
            DecodeEncodedPipeline(m_Table, 3 | (c.Row << 7) | (4u << 11), false, ClipDecoding::Dispatcher);
        EXPECT_EQ(d.BlendEnable, 1);
        EXPECT_EQ(d.SrcColorBlend, c.Src);
        EXPECT_EQ(d.DestColorBlend, c.Dst);
        EXPECT_EQ(d.SrcAlphaBlend, c.AlphaSrc);
        EXPECT_EQ(d.DestAlphaBlend, c.AlphaDst);
        EXPECT_EQ(d.ColorBlendOp, 1u);
        EXPECT_FLOAT_EQ(d.BlendConstants[3], 1.0f);
    }
    // The log is checked only after the loop: no row in the list may log anything.
    EXPECT_TRUE(m_Log.Texts().empty());
}

TEST_F(PipelineDecodingTest, IndexPastTheTableDecodesToTheFirstEntry)
{
    uint32_t vertex[ShaderTypeCount];
    uint32_t pixel[ShaderTypeCount];
    for (uint32_t i = 0; i < ShaderTypeCount; ++i)
        vertex[i] = pixel[i] = i + 1;
    m_Table.ApplyShaderMapping(vertex, pixel);
    // Index 100 with row 3 and clip 4 (0x2180) lies past the table. It is expected to fall back to
    // entry 0 and log the invalid-pipeline message.
    const PipelineStateDesc d = DecodeEncodedPipeline(m_Table, 100 | 0x2180, false, ClipDecoding::Dispatcher);
    EXPECT_EQ(d.VertexShader, 1u);
    EXPECT_TRUE(Logged("Invalid encoded pipeline! Unable to decode, using default for shader type."));
    m_Log.Clear();
    // Index 83 given to the batch decoder is expected to log the shader message instead of the
    // invalid-pipeline one.
    DecodeBatchPipeline(m_Table, 83 | 0x2180, false, false, 1, true);
    EXPECT_TRUE(Logged("Invalid VS or PS for PSO"));
}

} // namespace
} // namespace mirzel
