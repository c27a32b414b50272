/*
 * Tests the glyph-run helpers: splitting positioned glyphs into pieces by atlas texture and by a
 * glyph cap, dropping hidden glyphs in place, finding a run's bounds, choosing text shaders and
 * packing draw words, choosing a rendering method and its smoothing, and writing outline data.
 * Split takes its pieces from a ThreadScratchScope arena and copies them into a std::vector before
 * the scope ends, so the GlyphRunSplit fixture can check that the scratch arenas come back.
 * KeepVisibleGlyphs is checked against ComputeGlyphRunBounds, so its one-pass bounds must match
 * the separate computation bit for bit.
 */
#include "ScratchTestSupport.h"

#include "memory/ThreadScratchScope.h"
#include "text/GlyphRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirzel {
namespace {

// Builds a glyph from the empty atlas placement, setting only the colour texture id and X; every
// other field keeps what Empty() and value-initialisation give it, and the bounds tests set their
// own sizes.
PositionedGlyph GlyphIn(uint32_t texture, float x = 0.0f)
{
    PositionedGlyph glyph{};
    glyph.Record = GlyphAtlasPlacement::Empty();
    glyph.Record.Target.ColorId = texture;
    glyph.X = x;
    return glyph;
}

std::vector<GlyphRunPiece> Split(const std::vector<PositionedGlyph>& glyphs, int32_t texture)
{
    // The scope must outlive the pieces array, whose storage comes from its arena; the return
    // copies the pieces out before either is destroyed.
    ThreadScratchScope scope;
    pyq::dyn_array_vector<GlyphRunPiece, ScopeArenaMemory> pieces;
    // The texture is either one id for the whole run or MixedAtlasTextures, which asks for a cut
    // wherever the glyph texture changes.
    EXPECT_TRUE(SplitGlyphRun(glyphs.data(), uint32_t(glyphs.size()), texture, pieces));
    return {pieces.Data(), pieces.Data() + pieces.Size()};
}

// Pieces are scratch memory: the fixture gives the arenas back and checks
// that nothing is left.
class GlyphRunSplit : public testing::ScratchMemoryTest {};

// Textures 5, 5, 9, 5 give pieces [0,2) in 5, [2,3) in 9 and [3,4) in 5: a texture seen earlier
// still starts a new piece instead of joining the first one.
TEST_F(GlyphRunSplit, MixedTexturesStartAPieceAtEveryChange)
{
    const std::vector<PositionedGlyph> glyphs{GlyphIn(5), GlyphIn(5), GlyphIn(9), GlyphIn(5)};
    const std::vector<GlyphRunPiece> pieces = Split(glyphs, MixedAtlasTextures);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].First, 0u);
    EXPECT_EQ(pieces[0].Count, 2u);
    EXPECT_EQ(pieces[0].AtlasTextureId, 5);
    EXPECT_EQ(pieces[1].First, 2u);
    EXPECT_EQ(pieces[1].Count, 1u);
    EXPECT_EQ(pieces[1].AtlasTextureId, 9);
    EXPECT_EQ(pieces[2].First, 3u);
    EXPECT_EQ(pieces[2].Count, 1u);
    EXPECT_EQ(pieces[2].AtlasTextureId, 5);
}

// Each glyph is a quad of four vertices under 16-bit indices, so a piece holds at most 16383
// glyphs (16383 × 4 = 65532 fits 0xFFFF, 16384 × 4 = 65536 does not). 40000 glyphs give 16383 +
// 16383 + 7234, exactly 16383 give one piece, 16384 leave a one-glyph tail, and zero glyphs give
// no piece.
TEST_F(GlyphRunSplit, LongRunsAreCutSoEveryQuadStaysAddressable)
{
    struct Case {
        uint32_t Glyphs;
        int32_t RunTexture;
        std::vector<uint32_t> Counts;
    };
    const Case cases[] = {
        {40000, 3, {16383, 16383, 7234}},
        {40000, MixedAtlasTextures, {16383, 16383, 7234}},
        {16383, 3, {16383}},
        {16384, 3, {16383, 1}},
        {0, 3, {}},
    };
    for (const Case& c : cases) {
        const std::vector<PositionedGlyph> glyphs(c.Glyphs, GlyphIn(3));
        const std::vector<GlyphRunPiece> pieces = Split(glyphs, c.RunTexture);
        ASSERT_EQ(pieces.size(), c.Counts.size()) << c.Glyphs;
        uint32_t first = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].Count, c.Counts[i]);
            EXPECT_EQ(pieces[i].First, first);
            EXPECT_EQ(pieces[i].AtlasTextureId, 3);
            EXPECT_LE(pieces[i].Count * 4, 0xFFFFu);
            // Pieces must be contiguous: each one starts where the previous one ended.
            first += pieces[i].Count;
        }
    }
}

// KeepVisibleGlyphs compacts the array in place: glyphs whose X is HiddenGlyphPosition are
// dropped, the rest move to the front in their original order, and Count says how many remain.
TEST(GlyphRunHidden, GlyphsAreDroppedInOrder)
{
    std::vector<PositionedGlyph> glyphs{GlyphIn(1, 1.0f), GlyphIn(1, HiddenGlyphPosition), GlyphIn(1, 3.0f),
                                        GlyphIn(1, HiddenGlyphPosition)};
    ASSERT_EQ(KeepVisibleGlyphs(glyphs.data(), uint32_t(glyphs.size()), GlyphRun{}).Count, 2u);
    EXPECT_EQ(glyphs[0].X, 1.0f);
    EXPECT_EQ(glyphs[1].X, 3.0f);

    // When every glyph is hidden, nothing is kept and Count is zero.
    std::vector<PositionedGlyph> hidden(3, GlyphIn(1, HiddenGlyphPosition));
    EXPECT_EQ(KeepVisibleGlyphs(hidden.data(), 3, GlyphRun{}).Count, 0u);
}

// A quad's size is record size × atlas size × scale: glyph 0 is 0.01 × 1000 × 2 = 20 wide and 40
// tall, glyph 2 is 20 wide and 10 tall. Bounds[0] and [1] are the minima 10 and 1; Bounds[3] = 30
// runs from 10 to glyph 2's right edge 20 + 20 = 40, and Bounds[4] = 44 runs from 1 to glyph 0's
// bottom 5 + 40 = 45. Glyph 1 at (50, -100) would widen both if it were counted.
TEST(GlyphRunBounds, SkipsEmptyQuadsAndSpansTheOthers)
{
    std::vector<PositionedGlyph> glyphs{GlyphIn(1, 10.0f), GlyphIn(1, 50.0f), GlyphIn(1, 20.0f)};
    glyphs[0].Y = 5.0f;
    glyphs[0].Record.Width = 0.01f; // 10 texels of 1000 at scale 2: 20 px
    glyphs[0].Record.Height = 0.02f;
    glyphs[1].Y = -100.0f; // a space: nothing to draw, no extent
    glyphs[2].Y = 1.0f;
    glyphs[2].Record.Width = 0.01f;
    glyphs[2].Record.Height = 0.005f;

    GlyphRun run;
    run.AtlasWidth = 1000.0f;
    run.AtlasHeight = 1000.0f;
    run.ScaleX = 2.0f;
    run.ScaleY = 2.0f;
    run.First = glyphs.data();
    run.End = glyphs.data() + glyphs.size();
    ComputeGlyphRunBounds(run);
    EXPECT_FLOAT_EQ(run.Bounds[0], 10.0f);
    EXPECT_FLOAT_EQ(run.Bounds[1], 1.0f);
    EXPECT_FLOAT_EQ(run.Bounds[2], 0.0f);
    EXPECT_FLOAT_EQ(run.Bounds[3], 30.0f);
    EXPECT_FLOAT_EQ(run.Bounds[4], 44.0f);
}

// One pass drops the hidden glyphs and finds the run's texture and bounds:
// the bounds must be those ComputeGlyphRunBounds gives the kept glyphs.
TEST(GlyphRunHidden, KeptGlyphsGiveTheTextureAndBoundsOfTheirRun)
{
    const auto sized = [](uint32_t texture, float x, float y, float width, float height) {
        PositionedGlyph glyph = GlyphIn(texture, x);
        glyph.Y = y;
        glyph.Record.Width = width;
        glyph.Record.Height = height;
        return glyph;
    };
    const PositionedGlyph hidden = GlyphIn(1, HiddenGlyphPosition);
    struct Case {
        const char* Name;
        std::vector<PositionedGlyph> Glyphs;
        uint32_t Kept;
        int32_t Texture;
    };
    // A run mixing textures 1 and 2 reports MixedAtlasTextures, and so does a run with nothing
    // visible.
    const Case cases[] = {
        {"hidden glyphs between",
         {hidden, sized(1, 10, 5, 0.01f, 0.02f), hidden, sized(1, -3, 7, 0.004f, 0.01f), hidden},
         2,
         1},
        {"a space among them",
         {sized(1, 4, 2, 0.01f, 0.01f), sized(1, 50, -90, 0, 0), sized(1, 9, 1, 0.002f, 0.03f)},
         3,
         1},
        {"two textures", {sized(1, 1, 1, 0.01f, 0.01f), hidden, sized(2, 30, 2, 0.01f, 0.01f)}, 2, MixedAtlasTextures},
        {"nothing visible", {hidden, hidden}, 0, MixedAtlasTextures},
    };
    for (const Case& c : cases) {
        std::vector<PositionedGlyph> glyphs = c.Glyphs;
        GlyphRun run;
        run.AtlasWidth = 1000.0f;
        run.AtlasHeight = 512.0f;
        run.ScaleX = 2.0f;
        run.ScaleY = 1.5f;
        const VisibleGlyphs visible = KeepVisibleGlyphs(glyphs.data(), uint32_t(glyphs.size()), run);
        ASSERT_EQ(visible.Count, c.Kept) << c.Name;
        EXPECT_EQ(visible.Texture, c.Texture) << c.Name;
        for (uint32_t i = 0; i < visible.Count; ++i)
            EXPECT_NE(glyphs[i].X, HiddenGlyphPosition) << c.Name;
        run.First = glyphs.data();
        // End uses the kept count, so the reference bounds cover only the glyphs KeepVisibleGlyphs
        // moved to the front.
        run.End = glyphs.data() + visible.Count;
        ComputeGlyphRunBounds(run);
        // memcmp demands identical bits, not equality within float tolerance, so both paths must
        // compute the bounds the same way.
        EXPECT_EQ(std::memcmp(run.Bounds, visible.Bounds, sizeof(run.Bounds)), 0) << c.Name;
    }
}

// An outlined run always takes slot 0; the unoutlined slots are 1 for bitmaps, 2 for CPU and GPU
// fields and 3 for described fields. Bitmaps keep code 17 either way, while the field methods step
// up by one when outlined (18/19, 22/23, 24/25).
TEST(GlyphRunShaders, CodesSlotsAndPackedWords)
{
    struct Case {
        uint32_t Method;
        bool Outlined;
        uint32_t Code;
        uint32_t Slot;
    };
    const Case cases[] = {
        {TextMethodBitmap, false, 17, 1},       {TextMethodBitmap, true, 17, 0},       {TextMethodCpuSdf, false, 18, 2},
        {TextMethodCpuSdf, true, 19, 0},        {TextMethodGpuSdf, false, 22, 2},      {TextMethodGpuSdf, true, 23, 0},
        {TextMethodDescribedSdf, false, 24, 3}, {TextMethodDescribedSdf, true, 25, 0},
    };
    for (const Case& c : cases) {
        const TextShaderChoice choice = ChooseTextShader(c.Method, c.Outlined);
        EXPECT_EQ(choice.ShaderCode, c.Code) << c.Method << ' ' << c.Outlined;
        EXPECT_EQ(choice.Slot, c.Slot) << c.Method << ' ' << c.Outlined;
    }
    // The shader code fills the top 8 bits (22 = 0x16) and the two offsets take 12 bits each below
    // it: 3 and 4 give 0x16003004.
    EXPECT_EQ(PackGlyphDrawWord(22, 3, 4), 0x16003004u);
    // Offsets keep to their 12 bits and never spill into the shader code.
    EXPECT_EQ(PackGlyphDrawWord(17, 0x1FFF, 0x1001), 0x11FFF001u);
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

// With these inputs the size threshold falls between 9.5 and 10. DistanceFieldMethod 1 picks CPU
// fields, 2 GPU fields and any other value bitmaps. Choice 0 forbids a field and choice 1 forces
// one, yet algorithm 2 gives described fields even under choice 0. Algorithms 1, 3 and unknown
// ones fall back to bitmaps, and SdfMode 1 keeps a field even at size 5.
TEST(TextRenderingMethodRule, ByAlgorithmSdfModeThresholdOutlineAndChoice)
{
    struct Case {
        uint32_t Algorithm;
        uint32_t SdfMode;
        uint32_t Method;
        float Size;
        bool Outlined;
        bool Color;
        int32_t Choice;
        uint32_t Expected;
    };
    const Case cases[] = {
        {0, 2, 2, 9.5f, false, false, 2, TextMethodBitmap},
        {0, 2, 2, 10.0f, false, false, 2, TextMethodGpuSdf},
        {0, 2, 1, 10.0f, false, false, 2, TextMethodCpuSdf},
        {0, 0, 2, 32.0f, false, false, 2, TextMethodBitmap},
        {0, 0, 2, 32.0f, true, false, 2, TextMethodGpuSdf}, // outlines ignore SdfMode
        {0, 0, 2, 32.0f, true, false, 0, TextMethodBitmap}, // unless the choice forbids
        {0, 0, 2, 5.0f, false, false, 1, TextMethodGpuSdf}, // a forced field ignores both
        {0, 1, 2, 5.0f, false, false, 2, TextMethodGpuSdf},
        {0, 2, 2, 32.0f, false, true, 1, TextMethodBitmap}, // colour glyphs are images
        {1, 0, 2, 32.0f, false, false, 1, TextMethodBitmap},
        {2, 0, 2, 32.0f, false, false, 0, TextMethodDescribedSdf},
        {3, 0, 2, 32.0f, false, false, 1, TextMethodBitmap},
        {7, 0, 2, 32.0f, false, false, 1, TextMethodBitmap}, // unknown algorithm
        {0, 1, 5, 32.0f, false, false, 1, TextMethodBitmap}, // unknown method
    };
    for (const Case& c : cases) {
        TextRenderingInputs inputs;
        inputs.Algorithm = c.Algorithm;
        inputs.SdfMode = c.SdfMode;
        inputs.DistanceFieldMethod = c.Method;
        EXPECT_EQ(ChooseTextRenderingMethod(inputs, c.Size, c.Outlined, c.Color, c.Choice), c.Expected)
            << c.Algorithm << ' ' << c.SdfMode << ' ' << c.Method << ' ' << c.Size << ' ' << c.Outlined << ' '
            << c.Color << ' ' << c.Choice;
    }
}

TEST(TextRenderingMethodRule, SmoothingFollowsTheMethod)
{
    TextRenderingInputs inputs; // generation size 52, spread 9
    inputs.SdfMode = 1;
    // The field cases divide by spread × size (9 × 10 = 90, 9 × 16 = 144, 9 × 14 = 126), and the
    // factor falls from 0.41 at k = 0 to 0.27 at k = 1.
    EXPECT_FLOAT_EQ(GlyphRunSmoothing(inputs, 26.0f, false, true, 2), 0.5f);              // colour: size / G
    EXPECT_FLOAT_EQ(GlyphRunSmoothing(inputs, 26.0f, false, false, 0), 0.5f);             // no field
    EXPECT_FLOAT_EQ(GlyphRunSmoothing(inputs, 10.0f, false, false, 2), 0.41f * 52 / 90);  // k = 0
    EXPECT_FLOAT_EQ(GlyphRunSmoothing(inputs, 16.0f, false, false, 2), 0.27f * 52 / 144); // k = 1
    EXPECT_FLOAT_EQ(GlyphRunSmoothing(inputs, 14.0f, false, false, 2), 0.34f * 52 / 126); // k = 0.5
    // CPU fields fall back to size / G, 26 / 52 = 0.5, just as runs without a field do.
    inputs.DistanceFieldMethod = 1;
    EXPECT_FLOAT_EQ(GlyphRunSmoothing(inputs, 26.0f, false, false, 2), 0.5f);
    inputs.Algorithm = 2;
    // Described fields use 0.5 × generation size over spread × size.
    EXPECT_FLOAT_EQ(GlyphRunSmoothing(inputs, 26.0f, false, false, 2), 0.5f * 52 / (9 * 26.0f));
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

// For GPU fields the width is capped at spread × size / generation size - 1 = 9 × 26 / 52 - 1 =
// 3.5, so the 6 requested is cut. CPU fields keep the full 6 and use plain smoothing, 26 / 52 =
// 0.5.
TEST(TextOutlineData, WidthIsCappedForDistanceFieldsOnly)
{
    TextRenderingInputs inputs; // generation size 52, spread 9, GPU fields
    inputs.SdfMode = 1;
    GlyphRun run;
    run.Size = 26.0f;
    run.OutlineWidth = 6.0f;
    const float color[4] = {0.5f, 0.2f, 0.4f, 0.8f};
    std::copy(color, color + 4, run.OutlineColor);

    float gpu[8] = {};
    WriteTextOutlineData(inputs, TextMethodGpuSdf, run, gpu);
    // Slot 0 is the smoothing computed with outline true and choice 1, slot 1 the size and slot 2
    // the width; slots 4 to 7 come from the outline colour.
    EXPECT_FLOAT_EQ(gpu[0], GlyphRunSmoothing(inputs, 26.0f, true, false, 1));
    EXPECT_FLOAT_EQ(gpu[1], 26.0f);
    EXPECT_FLOAT_EQ(gpu[2], 3.5f); // 9 * 26 / 52 - 1
    EXPECT_FLOAT_EQ(gpu[3], 0.0f);
    EXPECT_FLOAT_EQ(gpu[4], 0.4f);
    EXPECT_FLOAT_EQ(gpu[5], 0.2f);
    EXPECT_FLOAT_EQ(gpu[6], 0.1f);
    EXPECT_FLOAT_EQ(gpu[7], 0.5f);

    float cpu[8] = {};
    WriteTextOutlineData(inputs, TextMethodCpuSdf, run, cpu);
    EXPECT_FLOAT_EQ(cpu[0], 0.5f);
    EXPECT_FLOAT_EQ(cpu[2], 6.0f);
}

} // namespace
} // namespace mirzel
