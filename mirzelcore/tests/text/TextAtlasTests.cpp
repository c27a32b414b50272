/*
 * Tests TextAtlasManager, which gives each typeface a quadrant of an atlas texture of the glyph's
 * kind, packs glyphs into that quadrant, and creates, clears, merges and destroys the textures
 * through an AtlasTextureWriter and a BackendResourceBuffer. The fixture wires a manager to its
 * own id counters, renderer caps and a writer that only records the create and clear calls, so the
 * tests read those lists to see what was asked of the back end. The context holds the caps by
 * pointer, and later descriptions see a change made after construction. Placements give U, V,
 * Width and Height as fractions of the atlas size, which the tests multiply back into texels.
 */
#include "ScratchTestSupport.h"

#include "resources/BackendIds.h"
#include "stream/BackendResourceBuffer.h"
#include "text/AtlasTextureWriter.h"
#include "text/TextAtlasManager.h"

#include "stream/BackendCommandHeader.h"
#include "stream/BackendCommandTypes.h"
#include "stream/ResourceCommandPayloads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mirzel {
namespace {

// Stores every create and clear call in call order; Clear records whether creation asked for a
// cleared texture.
struct RecordingAtlasWriter final : AtlasTextureWriter {
    struct Created {
        uint32_t Id;
        TextureDesc Desc;
        bool Clear;
    };
    struct Cleared {
        uint32_t Id;
        float Rect[4];
    };
    void CreateAtlasTexture(uint32_t textureId, const TextureDesc& desc, bool clear) override
    {
        Creates.push_back({textureId, desc, clear});
    }
    void ClearAtlasRect(const RenderTargetDesc& target, const float rect[4]) override
    {
        // Only the target's colour id is kept, which is what the tests compare with texture ids.
        Clears.push_back({target.ColorId, {rect[0], rect[1], rect[2], rect[3]}});
    }
    std::vector<Created> Creates;
    std::vector<Cleared> Clears;
};

class TextAtlasTest : public testing::ScratchMemoryTest {
protected:
    // The context points at fixture members, so a manager built from it must not outlive the
    // fixture.
    TextAtlasContext Context()
    {
        TextAtlasContext context;
        context.Ids = &m_Ids;
        context.Caps = &m_Caps;
        context.Writer = &m_Writer;
        return context;
    }

    // Wraps PlaceGlyph with 0 as its fifth argument, writing into a value-initialised placement.
    GlyphAtlasPlacement Place(TextAtlasManager& atlases, uint32_t width, uint32_t height, uint32_t kind,
                              uint32_t typeface)
    {
        GlyphAtlasPlacement placement{};
        atlases.PlaceGlyph(&placement, width, height, kind, 0, typeface);
        return placement;
    }

    BackendIdCounters m_Ids;
    RendererCaps m_Caps{};
    RecordingAtlasWriter m_Writer;
};

// 0 quietly becomes 1024; sizes below 1024 are raised and sizes above 8192 lowered, with one
// warning; an in-range size that is not a power of two is rounded up (3000 to 4096) with two
// warnings.
TEST_F(TextAtlasTest, DimensionsAreCorrectedWithTheirWarnings)
{
    struct Case {
        uint32_t Requested;
        uint32_t Expected;
        std::vector<std::string> Warnings;
    };
    const Case cases[] = {
        {0, 1024, {}},
        {1024, 1024, {}},
        {4096, 4096, {}},
        {512, 1024, {"Text atlas dimension is set from 512 to the minimum size of 1024"}},
        {600, 1024, {"Text atlas dimension is set from 600 to the minimum size of 1024"}},
        {16384, 8192, {"Text atlas dimension is set from 16384 to the maximum size of 8192"}},
        {9000, 8192, {"Text atlas dimension is set from 9000 to the maximum size of 8192"}},
        {3000,
         4096,
         {"Text atlas dimension must be a power of 2! [1024;8192]", "Text atlas dimension(3000) is rounded to 4096"}},
    };
    for (const Case& c : cases) {
        // The log is cleared per case, so each case compares only its own warnings.
        m_Log.Clear();
        EXPECT_EQ(TextAtlasManager::AtlasDimension(c.Requested), c.Expected) << c.Requested;
        EXPECT_EQ(m_Log.Texts(), c.Warnings) << c.Requested;
    }
    // Width and height are corrected separately: 3000 becomes 4096 and 600 becomes 1024.
    TextAtlasManager atlases(Context(), 3000, 600);
    EXPECT_EQ(atlases.Width(), 4096u);
    EXPECT_EQ(atlases.Height(), 1024u);
}

TEST_F(TextAtlasTest, DescriptionsFollowTheKindAndTheFourChannelSwitch)
{
    TextAtlasContext context = Context();
    context.RgbaGrayAtlasRequested = true;
    TextAtlasManager atlases(context, 2048, 1024);
    // This description is read while the caps flag is still 0: the plain kind stays single-channel
    // R8 and is not a render target.
    TextureDesc a = atlases.GetTextureDesc(AtlasKindPlain);
    EXPECT_EQ(a.Flags, 0x208u);
    EXPECT_EQ(a.Format, PixelFormat::R8);
    EXPECT_EQ(a.RenderTarget, 0);
    EXPECT_EQ(a.Width, 2048u);
    EXPECT_EQ(a.ContentHeight, 1024u);
    m_Caps.TextAtlasFeatureFlag = 1; // the back end agrees after construction
    // After the flag is set, the CPU-field kind becomes RGBA8 and a render target, so the
    // description is worked out from the caps on each call.
    a = atlases.GetTextureDesc(AtlasKindCpuSdf);
    EXPECT_EQ(a.Format, PixelFormat::RGBA8);
    EXPECT_EQ(a.RenderTarget, 1);
    const TextureDesc b = atlases.GetTextureDesc(AtlasKindColor);
    EXPECT_EQ(b.Flags, 0x200u);
    EXPECT_EQ(b.Format, PixelFormat::RGBA8);
    // GPU-field atlases are R16 render targets regardless of the four-channel switch.
    const TextureDesc c = atlases.GetTextureDesc(AtlasKindGpuSdf);
    EXPECT_EQ(c.Format, PixelFormat::R16);
    EXPECT_EQ(c.RenderTarget, 1);

    // Uploaded kinds get 0x80 on creation; the GPU kind is always cleared.
    Place(atlases, 10, 10, AtlasKindPlain, 1);
    Place(atlases, 10, 10, AtlasKindGpuSdf, 1);
    ASSERT_EQ(m_Writer.Creates.size(), 2u);
    EXPECT_EQ(m_Writer.Creates[0].Desc.Flags, 0x288u);
    EXPECT_FALSE(m_Writer.Creates[0].Clear);
    EXPECT_EQ(m_Writer.Creates[1].Desc.Flags, 0x200u);
    EXPECT_TRUE(m_Writer.Creates[1].Clear);
}

TEST_F(TextAtlasTest, PlacementPadsInsetsAndRefusesWhatAQuadrantCannotHold)
{
    // A 2048 atlas has 1024-texel quadrants. The fitting glyph sits at U = 4/2048 and V = 1/2048,
    // a 4-column and 1-row inset, and its Width keeps the unpadded 1016.
    TextAtlasManager atlases(Context(), 2048, 2048);
    // 1016 pads to 1020: fits the 1024-wide quadrant; 1020 pads to 1024: refused.
    const GlyphAtlasPlacement fits = Place(atlases, 1016, 10, AtlasKindPlain, 7);
    EXPECT_NE(fits.Target.ColorId, InvalidBackendId);
    EXPECT_FLOAT_EQ(fits.U, 4.0f / 2048);
    EXPECT_FLOAT_EQ(fits.V, 1.0f / 2048);
    EXPECT_FLOAT_EQ(fits.Width, 1016.0f / 2048);
    EXPECT_FLOAT_EQ(fits.Height, 10.0f / 2048);

    // Refusal leaves the invalid id but a sample count of 1, and the log gives the padded size,
    // 1024 × 11.
    const GlyphAtlasPlacement refused = Place(atlases, 1020, 10, AtlasKindPlain, 7);
    EXPECT_EQ(refused.Target.ColorId, InvalidBackendId);
    EXPECT_EQ(refused.Target.Texture.SampleCount, 1u);
    EXPECT_TRUE(Logged("Glyph( 1024x11) cannot be packed in current atlas quadrant(1024.000000x1024.000000). "
                       "Please resize the atlas."));

    // Empty glyphs get the quadrant and no rectangle.
    const GlyphAtlasPlacement empty = Place(atlases, 0, 5, AtlasKindPlain, 7);
    EXPECT_EQ(empty.Target.ColorId, fits.Target.ColorId);
    EXPECT_EQ(empty.U, 0);
    EXPECT_EQ(empty.Width, 0);
}

// Each case places the same glyph twice in a fresh manager: the first U gives the inset and the
// step to the second gives the columns one glyph takes. A 5-wide plain glyph starts at column 4
// and takes 8 columns; a 5-wide GPU-field glyph starts at column 2 and takes 9.
TEST_F(TextAtlasTest, GlyphsTakeTheirPaddedColumns)
{
    struct Case {
        uint32_t Kind;
        uint32_t Width;
        uint32_t Columns;
        uint32_t InsetX;
    };
    const Case cases[] = {{AtlasKindPlain, 5, 8, 4},  {AtlasKindPlain, 8, 12, 4}, {AtlasKindCpuSdf, 5, 8, 4},
                          {AtlasKindColor, 8, 12, 4}, {AtlasKindGpuSdf, 5, 9, 2}, {AtlasKindGpuSdf, 8, 12, 2}};
    uint32_t typeface = 100;
    for (const Case& c : cases) {
        TextAtlasManager atlases(Context(), 1024, 1024);
        const GlyphAtlasPlacement first = Place(atlases, c.Width, 3, c.Kind, typeface);
        const GlyphAtlasPlacement second = Place(atlases, c.Width, 3, c.Kind, typeface);
        EXPECT_FLOAT_EQ(first.U * 1024, float(c.InsetX)) << c.Kind << " " << c.Width;
        EXPECT_FLOAT_EQ((second.U - first.U) * 1024, float(c.Columns)) << c.Kind << " " << c.Width;
        // A new typeface per case keeps the cases apart, even though each also has its own
        // manager.
        ++typeface;
    }
}

// A 1024 atlas has four 512-texel quadrants. Typefaces 1 to 4 take quadrants 0 to 3 of one
// texture, and each origin is the quadrant corner plus the (4, 1) inset. A fifth typeface finds no
// free quadrant, so a second texture is created and it takes quadrant 0.
TEST_F(TextAtlasTest, TypefacesShareATextureByQuadrantsAndAFifthMakesASecond)
{
    TextAtlasManager atlases(Context(), 1024, 1024);
    std::vector<GlyphAtlasPlacement> placements;
    for (uint32_t typeface = 1; typeface <= 5; ++typeface)
        placements.push_back(Place(atlases, 10, 10, AtlasKindPlain, typeface));
    ASSERT_EQ(m_Writer.Creates.size(), 2u);
    EXPECT_EQ(atlases.TextureCount(AtlasKindPlain), 2u);
    const uint32_t first = m_Writer.Creates[0].Id;
    const uint32_t second = m_Writer.Creates[1].Id;
    const float origins[4][2] = {{4, 1}, {516, 1}, {4, 513}, {516, 513}};
    for (uint32_t q = 0; q < 4; ++q) {
        EXPECT_EQ(placements[q].Target.ColorId, first);
        EXPECT_EQ(placements[q].Quadrant, q);
        EXPECT_FLOAT_EQ(placements[q].U * 1024, origins[q][0]);
        EXPECT_FLOAT_EQ(placements[q].V * 1024, origins[q][1]);
        // QuadrantOwner reports the typeface holding a quadrant; here quadrant q belongs to
        // typeface q + 1.
        EXPECT_EQ(atlases.QuadrantOwner(AtlasKindPlain, first, q), int64_t(q + 1));
    }
    EXPECT_EQ(placements[4].Target.ColorId, second);
    EXPECT_EQ(placements[4].Quadrant, 0u);
    EXPECT_EQ(placements[4].Target.Texture.Flags, 0x288u);
    // Another kind has atlases of its own.
    const GlyphAtlasPlacement field = Place(atlases, 10, 10, AtlasKindCpuSdf, 1);
    EXPECT_EQ(field.Target.ColorId, m_Writer.Creates.back().Id);
    EXPECT_EQ(m_Writer.Creates.size(), 3u);
}

TEST_F(TextAtlasTest, AFullQuadrantIsReplacedByAFreshOne)
{
    TextAtlasManager atlases(Context(), 1024, 1024);
    // Quadrants are 512; the packer's region is 508 x 511.
    const GlyphAtlasPlacement first = Place(atlases, 500, 500, AtlasKindPlain, 3);
    const GlyphAtlasPlacement second = Place(atlases, 500, 500, AtlasKindPlain, 3);
    EXPECT_EQ(first.Quadrant, 0u);
    EXPECT_EQ(second.Target.ColorId, first.Target.ColorId);
    EXPECT_EQ(second.Quadrant, 1u);
    EXPECT_FLOAT_EQ(second.U * 1024, 516);
    EXPECT_EQ(atlases.QuadrantOwner(AtlasKindPlain, first.Target.ColorId, 0), 3);
    EXPECT_EQ(atlases.QuadrantOwner(AtlasKindPlain, first.Target.ColorId, 1), 3);
}

// The copy commands a merge wrote.
std::vector<CopyTexturePayload> Copies(const BackendResourceBuffer& buffer)
{
    std::vector<CopyTexturePayload> copies;
    for (uint64_t i = 0; i < buffer.CommandCount(); ++i) {
        const BackendCommandHeader header = buffer.Headers()[i];
        if (CommandHeaderType(header) != uint32_t(BRC_CopyTexture))
            continue;
        CopyTexturePayload copy{};
        std::memcpy(&copy, buffer.Payload() + CommandHeaderOffset(header), sizeof(copy));
        copies.push_back(copy);
    }
    return copies;
}

TEST_F(TextAtlasTest, UnloadFreesQuadrantsAndMergeEmptiesTheSparseTexture)
{
    TextAtlasManager atlases(Context(), 1024, 1024);
    std::vector<GlyphAtlasPlacement> placements;
    // This leaves the first texture with typefaces 1 to 4 in quadrants 0 to 3 and the second
    // texture with typeface 5 in quadrant 0.
    for (uint32_t typeface = 1; typeface <= 5; ++typeface)
        placements.push_back(Place(atlases, 10, 10, AtlasKindPlain, typeface));
    const uint32_t first = placements[0].Target.ColorId;
    const uint32_t second = placements[4].Target.ColorId;

    // Typefaces 2 and 3 go: their quadrants are freed and marked.
    AtlasTextureIdSet destroy;
    const AtlasQuadrantRef gone[] = {{placements[1].Target, 1}, {placements[2].Target, 2}};
    atlases.RemoveTypefaceQuadrants(gone, 2, destroy);
    // Both textures still hold typefaces, so freeing quadrants alone destroys nothing; the freed
    // quadrants get owner -1 and are marked for clearing.
    EXPECT_TRUE(destroy.Ids.Empty());
    EXPECT_EQ(atlases.QuadrantOwner(AtlasKindPlain, first, 1), -1);
    EXPECT_TRUE(atlases.QuadrantNeedsClear(AtlasKindPlain, first, 1));

    // 2 + 3 free quadrants: the second texture's one used quadrant moves into
    // the first's first free one.
    BackendResourceBuffer buffer(4096);
    // The first texture has 2 free quadrants and the second has 3, so the second's only used
    // quadrant, (0,0) to (512,512), is copied into the first's quadrant 1 at (512, 0). The emptied
    // second texture goes into the destroy set, typeface 5 now owns quadrant 1, and the copy
    // overwrites it, so its clear mark is dropped.
    atlases.MergeAtlases(destroy, buffer);
    ASSERT_EQ(destroy.Ids.Size(), 1u);
    EXPECT_EQ(destroy.Ids[0], second);
    const std::vector<CopyTexturePayload> copies = Copies(buffer);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].SourceTextureId, second);
    EXPECT_EQ(copies[0].DestinationTextureId, first);
    EXPECT_EQ(copies[0].Source.Top, 0u);
    EXPECT_EQ(copies[0].Source.Left, 0u);
    EXPECT_EQ(copies[0].Source.Right, 512u);
    EXPECT_EQ(copies[0].Source.Bottom, 512u);
    EXPECT_EQ(copies[0].DestinationX, 512);
    EXPECT_EQ(copies[0].DestinationY, 0);
    EXPECT_EQ(atlases.TextureCount(AtlasKindPlain), 1u);
    EXPECT_EQ(atlases.QuadrantOwner(AtlasKindPlain, first, 1), 5);
    EXPECT_FALSE(atlases.QuadrantNeedsClear(AtlasKindPlain, first, 1));

    // Typeface 5 packs on in its moved quadrant.
    const GlyphAtlasPlacement next = Place(atlases, 10, 10, AtlasKindPlain, 5);
    EXPECT_EQ(next.Target.ColorId, first);
    EXPECT_EQ(next.Quadrant, 1u);
    EXPECT_TRUE(m_Writer.Clears.empty());

    // A new typeface reuses the freed quadrant 2, cleared first.
    const GlyphAtlasPlacement reused = Place(atlases, 10, 10, AtlasKindPlain, 6);
    EXPECT_EQ(reused.Target.ColorId, first);
    EXPECT_EQ(reused.Quadrant, 2u);
    ASSERT_EQ(m_Writer.Clears.size(), 1u);
    EXPECT_EQ(m_Writer.Clears[0].Id, first);
    EXPECT_EQ(std::vector<float>(m_Writer.Clears[0].Rect, m_Writer.Clears[0].Rect + 4),
              (std::vector<float>{0, 512, 512, 512}));

    // The last typeface of a texture takes the texture with it.
    AtlasTextureIdSet destroyLast;
    const AtlasQuadrantRef others[] = {{placements[0].Target, 0}, {placements[3].Target, 3}, {next.Target, 1}};
    // Typeface 6 still holds quadrant 2, so removing the other three leaves the texture alive;
    // removing typeface 6 empties it, and it goes into the destroy set.
    atlases.RemoveTypefaceQuadrants(others, 3, destroyLast);
    EXPECT_TRUE(destroyLast.Ids.Empty());
    const AtlasQuadrantRef last[] = {{reused.Target, 2}};
    atlases.RemoveTypefaceQuadrants(last, 1, destroyLast);
    ASSERT_EQ(destroyLast.Ids.Size(), 1u);
    EXPECT_EQ(destroyLast.Ids[0], first);
    EXPECT_EQ(atlases.TextureCount(AtlasKindPlain), 0u);

    BackendResourceBuffer destroyed(1024);
    // DestroyAtlasTextures turns the collected ids into destroy commands in the buffer.
    atlases.DestroyAtlasTextures(destroyLast, destroyed);
    ASSERT_EQ(destroyed.DestroyedTextureCount(), 1u);
    EXPECT_EQ(destroyed.DestroyedTextures()[0], first);
}

TEST_F(TextAtlasTest, DestroyResourcesForgetsEveryKind)
{
    TextAtlasManager atlases(Context(), 1024, 1024);
    Place(atlases, 10, 10, AtlasKindPlain, 1);
    Place(atlases, 10, 10, AtlasKindGpuSdf, 1);
    BackendResourceBuffer buffer(1024);
    // DestroyResources destroys the textures of all kinds, here one plain and one GPU-field
    // texture, and leaves none on record.
    atlases.DestroyResources(&buffer);
    EXPECT_EQ(buffer.DestroyedTextureCount(), 2u);
    EXPECT_EQ(atlases.TextureCount(AtlasKindPlain), 0u);
    EXPECT_EQ(atlases.TextureCount(AtlasKindGpuSdf), 0u);
    // A typeface starts over with a new texture.
    const GlyphAtlasPlacement again = Place(atlases, 10, 10, AtlasKindPlain, 1);
    // With nothing left, placing again creates a fresh texture, the third creation.
    EXPECT_EQ(again.Target.ColorId, m_Writer.Creates.back().Id);
    EXPECT_EQ(m_Writer.Creates.size(), 3u);
}

} // namespace
} // namespace mirzel
