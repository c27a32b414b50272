/*
 * Tests BlurPass::Run, which blurs a 40 × 30 rectangle of target 70 through scratch targets 71, 72
 * and 73, and the blur effect executor's missing-image path. SetUp maps every shader type to
 * itself, so a quad's pixel shader reads back as a type index. Passes() rebuilds each draw's
 * destination, source texture and pixel shader from the command log. Restart tears down and
 * re-runs SetUp, which lets one test run several rows on a fresh frame each.
 */
#include "BackendStreamTestSupport.h"
#include "ImageExecutorTestSupport.h"

#include "backend/PipelineDescTable.h"
#include "execution/BlurEffectExecutor.h"
#include "execution/BlurPass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// What one drawn pass shows: the target it drew into, the texture it read,
// its pixel shader and its shared block.
struct DrawnPass {
    uint32_t Target = 0;
    uint32_t Source = 0;
    uint32_t PixelShader = 0;
};

class BlurPassTest : public testing::ImageExecutorTest {
protected:
    void SetUp() override
    {
        testing::ImageExecutorTest::SetUp();
        uint32_t types[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            types[i] = i;
        // With the identity mapping, the pixel shader numbers in the expected rows are shader type
        // indices.
        m_Table.ApplyShaderMapping(types, types);
        m_Images.Pipelines = &m_Table;
        m_Target = testing::MakeTarget(70);
        // The three scratch regions start at (4, 8), (0, 0) and (16, 0), so the quad's position
        // shows which region a pass drew into.
        m_Scratch[0] = Scratch(71, 4, 8);
        m_Scratch[1] = Scratch(72, 0, 0);
        m_Scratch[2] = Scratch(73, 16, 0);
        StartFrame();
        ClearCommands();
    }
    static BlurScratch Scratch(uint32_t id, float x, float y)
    {
        BlurScratch scratch;
        scratch.Target = testing::MakeTarget(id);
        scratch.Region = Rect{x, y, 0, 1, 1};
        return scratch;
    }
    static BlurScratch Missing()
    {
        BlurScratch scratch;
        // An invalid color id is how a scratch is marked as not allocated.
        scratch.Target.ColorId = InvalidBackendId;
        return scratch;
    }
    void Blur(float x, float y, const BlurScratch& s1, const BlurScratch& s2, const BlurScratch& s3)
    {
        ExecutorTarget target = ImageTarget();
        BlurPass::Run(target, m_Environment, m_Target, Rect{10, 20, 0, 40, 30}, x, y, s1, s2, s3, false);
    }
    void Restart()
    {
        TearDown();
        SetUp();
    }
    void Blur(float x, float y) { Blur(x, y, m_Scratch[0], m_Scratch[1], m_Scratch[2]); }

    // The drawn textured quads in order, with the target each drew into.
    std::vector<DrawnPass> Passes()
    {
        std::vector<DrawnPass> out;
        uint32_t target = 0;
        uint32_t source = 0;
        uint32_t item = 0;
        for (const std::string& command : Commands()) {
            uint32_t a = 0;
            uint32_t count = 0;
            int32_t first = 0;
            // The last Target command sets the destination for the draws that follow it.
            if (std::sscanf(command.c_str(), "Target %u", &a) == 1)
                target = a;
            // Only a slot-0 binding with a non-negative first texture updates the source.
            if (std::sscanf(command.c_str(), "Textures %u %u %d", &a, &count, &first) == 3 && a == 0 && first >= 0)
                source = uint32_t(first);
            // Each Draw command is matched, in order, to the next quad in the lists, which assumes
            // one quad per draw.
            if (command.rfind("Draw", 0) == 0) {
                DrawnPass pass{target, source, CBPixelShader(m_Lists->Rects[item].CBIndices)};
                out.push_back(pass);
                ++item;
            }
        }
        return out;
    }

    PipelineDescTable m_Table;
    RenderTextureDesc m_Target{};
    BlurScratch m_Scratch[3];
    BlurPassEnvironment m_Environment;
};

bool operator==(const DrawnPass& a, const DrawnPass& b)
{
    return a.Target == b.Target && a.Source == b.Source && a.PixelShader == b.PixelShader;
}

void PrintTo(const DrawnPass& pass, std::ostream* out)
{
    *out << "{target " << pass.Target << ", source " << pass.Source << ", ps " << pass.PixelShader << "}";
}

TEST_F(BlurPassTest, PassesAlternateBetweenTheTargetAndItsScratch)
{
    struct Row {
        const char* Name;
        float X, Y;
        std::vector<DrawnPass> Passes;
    };
    const Row rows[] = {
        // Full size, both directions: there and back, ending in the target.
        {"3 both", 3, 3, {{71, 70, 6}, {70, 71, 6}}},
        // One direction ends in the scratch: copied back into the target.
        {"3 across", 3, 0.5f, {{71, 70, 6}, {70, 71, 3}}},
        {"3 down", 0.5f, 3, {{71, 70, 6}, {70, 71, 3}}},
        // Half size: down into intermediate 1, passes between the two, up again.
        {"8 both", 8, 8, {{72, 70, 3}, {73, 72, 6}, {72, 73, 6}, {70, 72, 3}}},
        // Different widths: a set of passes per direction.
        {"8 by 4", 8, 4, {{72, 70, 3}, {73, 72, 6}, {72, 73, 3}, {73, 72, 6}, {72, 73, 3}, {70, 72, 3}}},
        // Too narrow to blur: nothing at all.
        {"0.9", 0.9f, 0.9f, {}},
        // Half size halves both widths: 8 and 1 leave one direction.
        {"8 across", 8, 1, {{72, 70, 3}, {73, 72, 6}, {72, 73, 3}, {70, 72, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const uint32_t depth = State().Depth();
        Blur(row.X, row.Y);
        EXPECT_THAT(Passes(), ElementsAreArray(row.Passes));
        // Whatever the row, the pass pops all the state it pushed and reports nothing.
        EXPECT_EQ(State().Depth(), depth);
        EXPECT_THAT(Texts(), IsEmpty());
        Restart();
    }
}

TEST_F(BlurPassTest, APassCarriesItsKernelInTextureSteps)
{
    Blur(3, 0.5f);
    ASSERT_GE(m_Lists->Rects.Size(), 1u);
    const TexturedQuad& quad = m_Lists->Rects[0];
    // Into the scratch region at its corner, reading the target's rectangle.
    EXPECT_THAT(std::vector<float>({quad.X, quad.Y, quad.Width, quad.Height}), ElementsAre(4, 8, 40, 30));
    EXPECT_THAT(std::vector<float>({quad.U, quad.V, quad.TexWidth, quad.TexHeight}),
                ElementsAre(10.0f / 256, 20.0f / 128, 40.0f / 256, 30.0f / 128));
    BlurKernel kernel;
    const uint32_t taps = ComputeBlurKernel(kernel, 3);
    const std::vector<float> block = PixelFloats(48);
    // Row 0: the source rectangle pulled in by half a texel; row 1 the taps.
    EXPECT_THAT(std::vector<float>(block.begin(), block.begin() + 5),
                ElementsAre(10.5f / 256, 20.5f / 128, 39.0f / 256, 29.0f / 128, float(taps)));
    for (uint32_t t = 0; t < BlurMaxTaps; ++t) {
        // Weights start at float 12. Offsets start at float 24 as x, y pairs, scaled by the
        // 256-wide texture. Y is 0 because this first pass runs across.
        EXPECT_FLOAT_EQ(block[12 + t], kernel.Weights[t]);
        EXPECT_FLOAT_EQ(block[24 + 2 * t], kernel.Offsets[t][0] / 256);
        EXPECT_FLOAT_EQ(block[25 + 2 * t], 0.0f);
    }
}

TEST_F(BlurPassTest, AMissingScratchEndsTheBlurWithTheStatePopped)
{
    struct Row {
        float Width;
        int Present; // scratch regions given, from the first
        const char* Text;
    };
    const Row rows[] = {
        {3, 0, "Unable to allocate scratch texture for blur (full size)!"},
        {8, 1, "Unable to allocate scratch texture for blur (half size, intermediate 1 of 2)!"},
        {8, 2, "Unable to allocate scratch texture for blur (half size, intermediate 2 of 2)!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text);
        // No scratch textures to place regions in.
        const BlurScratch s2 = row.Present >= 2 ? m_Scratch[1] : Missing();
        const uint32_t depth = State().Depth();
        const size_t before = m_Handler.Messages().size();
        // A full-size blur needs the first scratch. A half-size blur draws first into the second
        // scratch and then the third, so which one is missing decides whether intermediate 1 or 2
        // is reported.
        Blur(row.Width, row.Width, Missing(), s2, Missing());
        EXPECT_THAT(Draws(), IsEmpty());
        EXPECT_EQ(State().Depth(), depth);
        // Nothing is bound as texture -1.
        for (const std::string& command : Commands())
            EXPECT_NE(command.rfind("Target -1", 0), 0u) << command;
        ASSERT_EQ(m_Handler.Messages().size(), before + 1);
        EXPECT_EQ(m_Handler.Messages()[before].Text, row.Text);
        // Each missing scratch is reported once, with assert-failure severity.
        EXPECT_EQ(m_Handler.Messages()[before].Severity, Logging::AssertFailure);
        Restart();
    }
}

TEST_F(BlurPassTest, ScratchInTheTargetsTextureIsNotUsed)
{
    BlurScratch same = m_Scratch[0];
    // A scratch sharing the target's color id counts as missing, and the full-size message is
    // reported.
    same.Target.ColorId = m_Target.ColorId;
    Blur(3, 3, same, Missing(), Missing());
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_THAT(Texts(), ElementsAre("Unable to allocate scratch texture for blur (full size)!"));
}

TEST_F(BlurPassTest, WidthsAboveTheMaximumAreClamped)
{
    m_Environment.MaxBlurWidth = 24;
    // Half size: 60 becomes 30 per pass set, clamped to the 24 row (3 passes
    // per direction).
    Blur(60, 60);
    const std::vector<DrawnPass> passes = Passes();
    // Half size turns 60 into 30, clamped to the row for 24: 16, 16 and 8, three passes. Over two
    // directions that is 6 quads with shader 6.
    EXPECT_EQ(std::count_if(passes.begin(), passes.end(), [](const DrawnPass& p) { return p.PixelShader == 6; }),
              6);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].rfind("Maximum blur radius exceeded! Clamping to: ", 0), 0u);
}

class BlurEffectTest : public BlurPassTest {};

TEST_F(BlurEffectTest, AMissingImageDrawsNothing)
{
    ExecutorTarget target = ImageTarget();
    ApplyBlurEffectCommand command;
    command.Blur = 3;
    // No image 7 was added, so the lookup fails and the id appears in the message.
    ExecuteApplyBlurEffect(target, m_Environment, BlurEffectLayer{7, ImageRectLayer{}}, command);
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_THAT(Texts(), ElementsAre("Unable to find image for blur: 7"));
}

} // namespace
} // namespace mirzel
