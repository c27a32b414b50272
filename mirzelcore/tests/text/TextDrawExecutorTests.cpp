/*
 * Tests ExecuteDrawText, which turns one text draw entry of glyph runs into glyph-quad draws. The
 * fixture builds a bitmap-kind typeface and runs whose quads are already packed, files one
 * TextDrawEntry pointing at every run, executes it and flushes the pending draw, then reads the
 * draw lists, the draw state and the log. Runs and quad arrays live in deques, so the addresses
 * AddRun hands out and m_Pointers stores stay valid as more runs are added.
 */
#include "ExecutorTestSupport.h"

#include "text/GlyphRun.h"
#include "text/TextDrawExecutor.h"
#include "text/Typeface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class TextDrawExecutorTest : public testing::ExecutorTest {
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        TypefaceDescription description{};
        description.Kind = 0; // described bitmaps: shader 17, slot 1
        description.FamilyName = "Described";
        description.EmSize = 32;
        m_Font = std::make_unique<Typeface>(nullptr, nullptr, 1, description);
        // One sampler per filter index: the tests expect filter 1 to bind 41 and an unknown filter
        // 42.
        m_Inputs.Samplers[0] = 40;
        m_Inputs.Samplers[1] = 41;
        m_Inputs.Samplers[2] = 42;
    }
    void TearDown() override
    {
        m_Font.reset();
        ExecutorTest::TearDown();
    }

    // The run points into its own quad vector; alpha is stored in Color[0].
    GlyphRun& AddRun(int32_t texture, uint32_t glyphs, float alpha = 1.0f)
    {
        // As filing leaves a run: its glyphs packed.
        auto& quads = m_Quads.emplace_back(glyphs, GlyphQuadSource{});
        GlyphRun& run = m_Runs.emplace_back();
        run.Quads = quads.data();
        run.QuadCount = glyphs;
        run.AtlasTextureId = texture;
        run.AtlasWidth = run.AtlasHeight = 256;
        run.Font = m_Font.get();
        run.Size = 16;
        run.Color[0] = alpha;
        run.Color[1] = 1;
        return run;
    }
    void Draw()
    {
        // Rebuilt on each Draw, so the entry lists every run added so far, in order.
        m_Pointers.clear();
        for (GlyphRun& run : m_Runs)
            m_Pointers.push_back(&run);
        ASSERT_TRUE(m_Lists->TextDraws.PushBack(
            TextDrawEntry{m_Pointers.data(), uint32_t(m_Pointers.size()), uint32_t(m_Pointers.size()), 0}));
        StartFrame();
        ExecutorTarget target = Target();
        // Size() - 1 is the entry just pushed.
        ExecuteDrawText(target, m_Inputs, m_Lists->TextDraws.Size() - 1);
        FlushPendingDraw(Context(), m_Pending);
    }

    std::unique_ptr<Typeface> m_Font;
    TextDrawInputs m_Inputs;
    std::deque<std::vector<GlyphQuadSource>> m_Quads;
    std::deque<GlyphRun> m_Runs;
    std::vector<GlyphRun*> m_Pointers;
};

// Runs of one draw in one texture share one reservation; a run in another
// texture starts a group of its own, bound to that texture (they would
// otherwise sample the first run's atlas).
TEST_F(TextDrawExecutorTest, ARunInAnotherTextureStartsAGroupBoundToIt)
{
    // Runs in 5, 5, 9 give two draws: the first covers runs 0 and 1 (ItemCount 2) and the second
    // starts at run 2. Both index counts are 18: three quads × 6 indices, from 2 + 1 glyphs and
    // from 3 glyphs.
    AddRun(5, 2);
    AddRun(5, 1);
    AddRun(9, 3);
    Draw();
    ASSERT_EQ(m_Lists->Draws.Size(), 2u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_GlyphQuads);
    EXPECT_EQ(m_Lists->DrawRecords[0].First, 0u);
    EXPECT_EQ(m_Lists->DrawRecords[1].First, 2u);
    EXPECT_EQ(m_Lists->DrawRecords[1].Second, 0u);
    EXPECT_EQ(m_Lists->Ranges[m_Lists->Draws[0].FirstRange].ItemCount, 2u);
    EXPECT_EQ(m_Lists->Ranges[m_Lists->Draws[0].FirstRange].IndexCount, 18u);
    EXPECT_EQ(m_Lists->Ranges[m_Lists->Draws[1].FirstRange].IndexCount, 18u);
    const std::vector<std::string> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    const DrawState* top = State().Top();
    ASSERT_NE(top, nullptr);
    // Texture 9 is on top because the second group binds its own atlas last.
    EXPECT_EQ(top->Textures[1], 9u);
    EXPECT_EQ(top->Samplers[1], 41u); // the typeface's filter 1
    // Shader 17, one shared colour entry.
    EXPECT_EQ(m_Runs[0].DrawWord >> 24, 17u);
    EXPECT_EQ(m_Runs[0].DrawWord, m_Runs[1].DrawWord);
    EXPECT_EQ(m_Runs[2].DrawWord >> 24, 17u);
}

// 16383 glyphs are addressable, 16384 are refused and leave the other
// groups drawn.
TEST_F(TextDrawExecutorTest, RunsPastSixteenBitIndicesAreRefused)
{
    // 16384 glyphs × 4 vertices pass 0xFFFF, so the texture-5 group is refused with a log line,
    // while the texture-9 run of 16383 is still drawn as the only draw, starting at run 1.
    AddRun(5, 16384);
    AddRun(9, 16383);
    Draw();
    EXPECT_THAT(Texts(), Contains(::testing::HasSubstr(
                             "Glyphs rendering contains vertices that cannot be addressed with 16-bit indices!")));
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->DrawRecords[0].First, 1u);
}

TEST_F(TextDrawExecutorTest, AnUnknownSamplingFilterTakesTheLinearSampler)
{
    // Filter 7 matches no known filter: the draw logs it and binds sampler 42.
    m_Font->SetSamplingFilter(7);
    AddRun(5, 1);
    Draw();
    EXPECT_THAT(Texts(), Contains(::testing::HasSubstr("Unknown sampling filter!")));
    EXPECT_EQ(State().Top()->Samplers[1], 42u);
}

} // namespace
} // namespace mirzel
