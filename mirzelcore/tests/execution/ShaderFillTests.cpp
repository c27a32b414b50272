/*
 * Tests for the executors that fill a rectangle with a shader paint, either once or as a repeated
 * pattern; they check the quads, constant blocks and backend commands those executors produce.
 * ShaderFillTest builds a two-stop linear paint and a 30 x 40 command at (10, 20) in SetUp. Each
 * test starts a frame, may edit m_Command, calls Fill, which runs ExecuteFillRectWithShader on the
 * image target, and then inspects m_Lists, the constant pages and the recorded stream.
 * RepeatedShaderFillTest adds a 100 x 50 command tiled with 30 x 20 tiles and runs
 * ExecuteFillRectWithRepeatedShader instead. A paint reaches a command only as its address in
 * ShaderReference, so its ShaderHandle must stay alive until the fill has run.
 */
#include "BackendStreamTestSupport.h"
#include "ImageExecutorTestSupport.h"
#include "ShaderTestSupport.h"

#include "execution/RepeatedShaderFill.h"
#include "execution/ShaderFill.h"
#include "recording/Shader.h"
#include "recording/RecordedShapeCommands.h"
#include "stream/ShaderFormats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Lets std::unique_ptr hold a shader by giving its reference back through Release instead of
// delete; a null pointer is skipped.
struct ShaderDeleter {
    void operator()(Shader* shader) const
    {
        if (shader)
            shader->Release();
    }
};
using ShaderHandle = std::unique_ptr<Shader, ShaderDeleter>;

// Fixture whose SetUp gives m_Command its defaults and points it at m_Paint, so tests edit the
// command only after SetUp has run.
class ShaderFillTest : public testing::ImageExecutorTest {
protected:
    void SetUp() override
    {
        testing::ImageExecutorTest::SetUp();
        m_Paint.reset(testing::MakeShaderOfType(ShaderType::LinearTwoStops));
        m_Command.Rect = RecordedRect{10, 20, 0, 30, 40};
        // The executor finds the paint from this integer, so the address must stay valid until
        // Fill has run; tests that use another paint overwrite this field.
        m_Command.ShaderReference = uint64_t(uintptr_t(m_Paint.get()));
        m_Command.Alpha = 255;
        // PaintExtra 2 records the group as GK_Rects; 0 records it as GK_PatternRects, as
        // AntialiasedEdgesWhenTheLastWordIsZero checks.
        m_Command.PaintExtra = 2; // no anti-aliased edges
    }
    void TearDown() override
    {
        // Freed before the allocator counts what is left.
        m_Paint.reset();
        testing::ImageExecutorTest::TearDown();
    }
    void Fill()
    {
        // The target is built anew on each call, but results accumulate in the fixture's lists and
        // stream, which is why looping tests count draws from a saved total.
        ExecutorTarget target = ImageTarget();
        ExecuteFillRectWithShader(target, m_Command);
    }
    std::vector<float> VertexFloats(uint32_t count)
    {
        // Reads from the start of the current vertex-stage page, where a single fill after
        // StartFrame lays out the matrix in floats 0 to 15, the paint transform in 16 to 31 and
        // the mask mapping in 32 to 35.
        const ConstantPage* page = m_Constants->CurrentPage(DynamicBuffers::VertexStage);
        std::vector<float> out(count);
        std::memcpy(out.data(), page->Data, count * sizeof(float));
        return out;
    }

    ShaderHandle m_Paint;
    FillRectWithShaderCommand m_Command;
};

TEST_F(ShaderFillTest, TwoStopLinearGradientDrawsOneRectangleAtOnce)
{
    StartFrame();
    // Cleared so that the check below sees only what the fill sets.
    m_TransformChanged = 0;
    Fill();
    EXPECT_EQ(m_TransformChanged, 1); // the next draw writes its own transform
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    const TexturedQuad& item = m_Lists->Rects[0];
    // SetUp's rectangle {10, 20, 0, 30, 40} comes through as X 10, Y 20, width 30 and height 40.
    EXPECT_THAT(std::vector<float>({item.X, item.Y, item.Width, item.Height}), ElementsAre(10, 20, 30, 40));
    // The shader-type byte holds the paint flags: linear, two stops.
    EXPECT_EQ(CBPixelShader(item.CBIndices), 0x12u);
    const DrawDataEntry entry = EntryOf(item.CBIndices);
    // The draw entry repeats the shader-type value as a float and ends with the opacity; Alpha 255
    // becomes 1.
    EXPECT_THAT(std::vector<float>(entry.Value, entry.Value + 4), ElementsAre(float(0x12), 0, 0, 1));
    // Header: the first and last stop colours.
    ShaderConstants constants;
    m_Paint->FillConstants(constants);
    // Eight pixel-stage floats: constants 0 to 3, then 8 to 11; constants 4 to 7 are not part of
    // this header.
    const std::vector<float> header = PixelFloats(8);
    EXPECT_THAT(std::vector<float>(header.begin(), header.begin() + 4),
                ElementsAre(constants.Values[0], constants.Values[1], constants.Values[2], constants.Values[3]));
    EXPECT_THAT(std::vector<float>(header.begin() + 4, header.end()),
                ElementsAre(constants.Values[8], constants.Values[9], constants.Values[10], constants.Values[11]));
    // Vertex stage: matrix, the paint's transform, the mask mapping (none).
    float transform[16] = {};
    m_Paint->GetTransform(transform);
    const std::vector<float> vertex = VertexFloats(36);
    // Floats 16 to 31 must equal the paint's own 4 x 4 transform.
    EXPECT_TRUE(std::equal(transform, transform + 16, vertex.begin() + 16));
    EXPECT_THAT(std::vector<float>(vertex.begin() + 32, vertex.end()), ElementsAre(0, 0, 0, 0));
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_Rects);
    // Draws() counts draw commands already in the backend stream, and m_Lists->Draws counts
    // recorded groups; both are one because the fill is issued at once, as Draw 6 0, the single
    // quad's six indices.
    EXPECT_EQ(Draws().size(), 1u);
    // The whole stream: drawn at once with its own constant blocks.
    EXPECT_THAT(Commands(), ElementsAre("Target 5 -1", "Pipeline 0", "VertexBuffers 0 1 0", "IndexBuffer 0 1",
                                        "VSConstants 0 1 0", "PSConstants 0 1 1", "Draw 6 0"));
}

TEST_F(ShaderFillTest, AntialiasedEdgesWhenTheLastWordIsZero)
{
    StartFrame();
    // Zero here turns on anti-aliased edges, which records the group as GK_PatternRects.
    m_Command.PaintExtra = 0;
    m_Command.Alpha = 51;
    Fill();
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_PatternRects);
    const DrawDataEntry entry = EntryOf(m_Lists->Rects[0].CBIndices);
    // Alpha 51 out of 255 gives the opacity 0.2 in the entry's fourth float.
    EXPECT_FLOAT_EQ(entry.Value[3], 0.2f);
}

TEST_F(ShaderFillTest, MaskImageIsBoundAndItsMappingFlippedWhenTexturesComeOutMirrored)
{
    StartFrame();
    // Image 5 samples colour texture 77, which the check below expects to find in a Textures
    // command.
    AddImage(5, 77, 64, 64).Render.ColorId = 77;
    m_Command.MaskImageId = 5;
    const float mapping[4] = {0.5f, 0.25f, 0.1f, 0.3f};
    std::memcpy(m_Command.MaskValue, mapping, sizeof(mapping));
    // With mirrored textures the mapping {0.5, 0.25, 0.1, 0.3} must come out as {0.5, -0.25, 0.1,
    // 0.7}: the second value is negated and the fourth becomes 1 - 0.3.
    m_Images.FlipsTextureY = 1;
    Fill();
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    EXPECT_EQ(CBPixelShader(m_Lists->Rects[0].CBIndices), 0x92u); // mask bit
    EXPECT_THAT(Commands(), Contains(HasSubstr("Textures 1 1 77")));
    const std::vector<float> vertex = VertexFloats(36);
    EXPECT_THAT(std::vector<float>(vertex.begin() + 32, vertex.end()), ElementsAre(0.5f, -0.25f, 0.1f, 0.7f));
}

TEST_F(ShaderFillTest, MissingMaskImageDrawsNothing)
{
    StartFrame();
    // No image 9 was added, so the mask lookup fails and the fill must record neither a quad nor a
    // draw.
    m_Command.MaskImageId = 9;
    Fill();
    EXPECT_EQ(m_Lists->Rects.Size(), 0u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(ShaderFillTest, PaintsThatCannotFillRectangles)
{
    struct Case {
        ShaderType Type;
        const char* Text;
        size_t Draws;
    };
    // The texture paint logs its message and draws nothing; the blend-mode paint logs its message
    // yet still issues one draw.
    const Case cases[] = {
        {ShaderType::Texture, "Cannot bind invalid texture when trying to draw rect with mask!", 0},
        {ShaderType::BlendMode, "Unsupported shader type when drawing with shader and mask!", 1},
    };
    StartFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Type));
        // Draws accumulate across the loop's cases, so each case is measured against the count
        // taken before it.
        const size_t before = Draws().size();
        // Each case's paint is released at the end of its iteration, after its fill has run.
        ShaderHandle paint(testing::MakeShaderOfType(c.Type));
        m_Command.ShaderReference = uint64_t(uintptr_t(paint.get()));
        Fill();
        EXPECT_THAT(Texts(), Contains(HasSubstr(c.Text)));
        EXPECT_EQ(Draws().size() - before, c.Draws);
    }
}

// An image's pattern paint over an atlas region: tiles of the region, not
// of the whole texture.
class AtlasOwner final : public ShaderOwner {
public:
    bool LinearColorGradients() const override { return false; }
    bool RampOrderSwapsRedBlue() const override { return false; }
    bool LookupRampRow(const GradientRampKey&, int32_t&, int32_t&, int32_t&) override { return false; }
    // Only image 7 resolves, to texture 77 at 32 x 32; any other id reports failure.
    bool FindImageTexture(int32_t imageId, int32_t& textureId, uint32_t& width, uint32_t& height) override
    {
        if (imageId != 7)
            return false;
        textureId = 77;
        width = height = 32;
        return true;
    }
};

TEST_F(ShaderFillTest, ImagePatternFromAnAtlasRegionRepeatsTheRegion)
{
    StartFrame();
    // Texture 77 is 64 x 64 with the image's region at (16, 8), as the comment below states; the
    // content size set next makes that region 32 x 32.
    TextureRecord& record = AddImage(7, 77, 64, 64, 16, 8);
    record.Desc.ContentWidth = record.Desc.ContentHeight = 32;
    AtlasOwner owner;
    ShaderTextureDescription description;
    description.ImageId = 7;
    description.HasStartPosition = 1;
    description.StartX = 8; // image pixels: the texel at the rectangle's corner
    // The paint reaches its image through owner; paint is declared later and is destroyed first,
    // so owner outlives it.
    ShaderHandle paint(ShaderTexture::Create(&owner, description));
    m_Command.ShaderReference = uint64_t(uintptr_t(paint.get()));
    m_Command.Rect = RecordedRect{0, 0, 0, 100, 50};
    Fill();
    // 32-pixel tiles of the region at (16, 8) of the 64 x 64 texture; the
    // leading column shows the region's far 24 pixels.
    ASSERT_GT(m_Lists->Rects.Size(), 4u);
    const TexturedQuad& first = m_Lists->Rects[0];
    // With StartX 8 the leading column is 32 - 8 = 24 wide, so the first full tile starts at X 24.
    EXPECT_THAT(std::vector<float>({first.X, first.Y, first.Width, first.Height}), ElementsAre(24, 0, 32, 32));
    // The region's corner and size over the 64-pixel texture: 16 / 64 = 0.25, 8 / 64 = 0.125 and
    // 32 / 64 = 0.5.
    EXPECT_THAT(std::vector<float>({first.U, first.V, first.TexWidth, first.TexHeight}),
                ElementsAre(0.25f, 0.125f, 0.5f, 0.5f));
    float area = 0.0f;
    for (uint32_t i = 0; i < m_Lists->Rects.Size(); ++i)
        area += m_Lists->Rects[i].Width * m_Lists->Rects[i].Height;
    // The areas of all pieces add up to exactly the 100 x 50 rectangle.
    EXPECT_FLOAT_EQ(area, 100.0f * 50.0f);
    const TexturedQuad& leading = m_Lists->Rects[m_Lists->Rects.Size() - 1];
    // The last quad is a leading piece that starts sampling 8 texels into the region: (16 + 8) /
    // 64 = 0.375.
    EXPECT_FLOAT_EQ(leading.U, (16.0f + 8.0f) / 64.0f);
    EXPECT_THAT(Commands(), Contains(HasSubstr("Textures 0 1 77")));
    // The atlas pattern takes the tiling path without logging the repeated-pattern message.
    EXPECT_THAT(Texts(), Not(Contains(HasSubstr("Repeated patterns"))));
    EXPECT_EQ(Draws().size(), 1u);
}

class RepeatedShaderFillTest : public ShaderFillTest {
protected:
    void SetUp() override
    {
        ShaderFillTest::SetUp();
        // A 100 x 50 fill at depth 0.25; Alpha 153 gives an opacity of 153 / 255 = 0.6.
        m_Repeated.Rect = RecordedRect{0, 0, 0.25f, 100, 50};
        m_Repeated.ShaderReference = uint64_t(uintptr_t(m_Paint.get()));
        m_Repeated.Alpha = 153;
        m_Repeated.PaintExtra = 2;
        m_Repeated.PatternValueA = RecordedFloat2{0, 0};
        // The tile is 30 x 20, and with the tile scale PatternValueB at {1, 1} it covers 30 x 20
        // on screen.
        m_Repeated.PatternRect = RecordedRect{0, 0, 0, 30, 20};
        m_Repeated.PatternValueB = RecordedFloat2{1, 1};
        m_Repeated.PatternValueC = RecordedFloat2{30, 20};
        // All four edge bits are set; the edge-mask test below uses 1 and 8 to pick single edges.
        m_Repeated.PatternOption = 15;
    }
    void FillRepeated()
    {
        ExecutorTarget target = ImageTarget();
        ExecuteFillRectWithRepeatedShader(target, m_Repeated);
    }

    FillRectWithRepeatedShaderCommand m_Repeated;
};

TEST_F(RepeatedShaderFillTest, TilesInPatternUnitsDrawnAtOnce)
{
    StartFrame();
    FillRepeated();
    // 3 x 2 full tiles, a trailing column, row and corner.
    ASSERT_EQ(m_Lists->Rects.Size(), 12u);
    ASSERT_EQ(m_Lists->EdgeFlags.Size(), 12u);
    // The first quad is the full tile at the origin; its texture span of 30 x 20 is in pattern
    // units and matches its size.
    const TexturedQuad& first = m_Lists->Rects[0];
    EXPECT_THAT(std::vector<float>({first.X, first.Y, first.Z, first.Width, first.Height, first.U, first.V,
                                    first.TexWidth, first.TexHeight}),
                ElementsAre(0, 0, 0.25f, 30, 20, 0, 0, 30, 20));
    // 100 - 90 = 10 and 50 - 40 = 10, so the corner piece is 10 x 10 at (90, 40) and samples only
    // 10 x 10 of the tile.
    const TexturedQuad& corner = m_Lists->Rects[11];
    EXPECT_THAT(std::vector<float>({corner.X, corner.Y, corner.Width, corner.Height, corner.TexWidth,
                                    corner.TexHeight}),
                ElementsAre(90, 40, 10, 10, 10, 10));
    // Of option 15 the corner keeps only 12, the bits 4 and 8.
    EXPECT_EQ(m_Lists->EdgeFlags[11], 12u);
    // All twelve quads index one shared constant entry.
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(m_Lists->Rects[i].CBIndices, first.CBIndices);
    EXPECT_EQ(CBPixelShader(first.CBIndices), 0x12u);
    const DrawDataEntry entry = EntryOf(first.CBIndices);
    // Alpha 153 is stored as 0.6 in the entry's fourth float.
    EXPECT_THAT(std::vector<float>(entry.Value, entry.Value + 4), ElementsAre(float(0x12), 0, 0, 0.6f));
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_Rects);
    // 72 indices are twelve quads of six each, issued as one draw.
    EXPECT_THAT(Commands(), ElementsAre("Target 5 -1", "Pipeline 0", "VertexBuffers 0 1 0", "IndexBuffer 0 1",
                                        "VSConstants 0 1 0", "PSConstants 0 1 1", "Draw 72 0"));
}

TEST_F(RepeatedShaderFillTest, EdgeMasksFollowThePatternOptionAndTheAntialiasingSwitch)
{
    StartFrame();
    m_Repeated.PaintExtra = 0;
    m_Repeated.PatternOption = 1 | 8; // top and right edges only
    FillRepeated();
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_PatternRects);
    std::vector<uint32_t> edges;
    for (uint32_t i = 0; i < m_Lists->EdgeFlags.Size(); ++i)
        edges.push_back(m_Lists->EdgeFlags[i]);
    // Full tiles come column by column (row 0, then row 1), followed by the trailing column, the
    // trailing row and the corner. Top-row pieces carry 1, right-column pieces carry 8, and the
    // trailing column's top piece carries both, 9.
    EXPECT_THAT(edges, ElementsAre(1, 0, 1, 0, 1, 0, 9, 8, 0, 0, 0, 8));
}

// What the pre-pass makes of a record under a content scale of 2 (the
// rectangle and the tile scale doubled, the paint scaled) draws the same
// pattern twice as large: every tile and leading piece doubles, keeps its
// texture coordinates, and its corners show the same paint.
TEST_F(RepeatedShaderFillTest, AContentScaledRecordDrawsThePatternMagnified)
{
    struct Corner {
        float X, Y, U, V, PaintX, PaintY;
    };
    // An offset pattern origin, so the grid begins with leading pieces.
    m_Repeated.PatternValueA = RecordedFloat2{10, 5};
    // Starts a frame and fills once. For each new quad it records two corners, top-left and
    // bottom-right, each with its position, its texture coordinate and the paint transform's first
    // two rows applied to that position and the quad's Z.
    auto draw = [&] {
        StartFrame();
        const uint32_t first = m_Lists->Rects.Size();
        FillRepeated();
        float paint[16];
        m_Paint->GetTransform(paint); // the vertex stage evaluates it at the position
        std::vector<Corner> corners;
        for (uint32_t i = first; i < m_Lists->Rects.Size(); ++i) {
            const TexturedQuad& q = m_Lists->Rects[i];
            for (const auto& [x, y, u, v] : {std::array{q.X, q.Y, q.U, q.V},
                                             std::array{q.X + q.Width, q.Y + q.Height, q.U + q.TexWidth,
                                                        q.V + q.TexHeight}})
                corners.push_back({x, y, u, v, paint[0] * x + paint[1] * y + paint[2] * q.Z + paint[3],
                                   paint[4] * x + paint[5] * y + paint[6] * q.Z + paint[7]});
        }
        return corners;
    };
    const std::vector<Corner> plain = draw();
    // Only the rectangle and the tile scale double; PatternRect and PatternValueC stay the same,
    // so each tile covers twice the screen size with the same texture span.
    for (float* value : {&m_Repeated.Rect.X, &m_Repeated.Rect.Y, &m_Repeated.Rect.Width, &m_Repeated.Rect.Height,
                         &m_Repeated.PatternValueB.X, &m_Repeated.PatternValueB.Y})
        *value *= 2;
    // The paint is scaled to match, so the paint coordinates at corresponding corners must stay
    // the same.
    ScaleShader(*m_Paint, 2);
    const std::vector<Corner> scaled = draw();

    ASSERT_EQ(plain.size(), 2u * 12u); // leading pieces, full tiles, trailing pieces
    ASSERT_EQ(scaled.size(), plain.size());
    // Positions must double within 1e-3, while texture coordinates and paint values must stay
    // unchanged within tighter tolerances.
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_NEAR(scaled[i].X, 2 * plain[i].X, 1e-3f) << i;
        EXPECT_NEAR(scaled[i].Y, 2 * plain[i].Y, 1e-3f) << i;
        EXPECT_NEAR(scaled[i].U, plain[i].U, 1e-4f) << i;
        EXPECT_NEAR(scaled[i].V, plain[i].V, 1e-4f) << i;
        EXPECT_NEAR(scaled[i].PaintX, plain[i].PaintX, 1e-5f) << i;
        EXPECT_NEAR(scaled[i].PaintY, plain[i].PaintY, 1e-5f) << i;
    }
}

TEST_F(RepeatedShaderFillTest, NothingDrawnForAZeroTileOrAMissingMask)
{
    StartFrame();
    // A tile width of zero makes the fill draw nothing.
    m_Repeated.PatternValueB = RecordedFloat2{0, 1};
    FillRepeated();
    m_Repeated.PatternValueB = RecordedFloat2{1, 1};
    // The tile is valid again, but image 9 does not exist, so the mask lookup fails.
    m_Repeated.MaskImageId = 9;
    FillRepeated();
    EXPECT_EQ(m_Lists->Rects.Size(), 0u);
    EXPECT_TRUE(Draws().empty());
}

} // namespace
} // namespace mirzel
