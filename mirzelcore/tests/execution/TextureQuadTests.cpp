/*
 * Tests for drawing one texture quad into a render target, for sampling and repetition set-up, for
 * blend-row lookup and draw reports, and for copying a layer into an image's render target.
 * TextureQuadTest maps every shader type to itself, adds image 1 as the 64 x 32 texture 40, and
 * aims m_Draw's 100 x 50 destination at target 70, sourced from the texture's 32 x 16 corner. Each
 * of its tests edits m_Draw and calls Draw. ImageRectTest prepares a 64 x 32 layer on target 60
 * and gives image 3 its own 128 x 64 render target 80. All tests inspect m_Lists, constant pages,
 * state depth and the backend command stream.
 */
#include "BackendStreamTestSupport.h"
#include "ImageExecutorTestSupport.h"

#include "backend/BlendRows.h"
#include "backend/PaintKinds.h"
#include "backend/PipelineDescTable.h"
#include "execution/DrawReports.h"
#include "execution/ImageExecutors.h"
#include "execution/ImageRectExecutor.h"
#include "execution/TextureQuad.h"
#include "execution/TextureSampling.h"
#include "stream/BackendCommandHeader.h"
#include "stream/RenderingCommandPayloads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Defers one image of texture 40 through the pending draw.
void DeferImage(ExecutorTarget& target)
{
    DrawImageCommand image;
    image.ImageId = 1;
    image.Alpha = 255;
    image.Source = RecordedRect{0, 0, 0, 8, 8};
    image.Destination = RecordedRect{0, 0, 0, 8, 8};
    const DrawImageCommand* commands[1] = {&image};
    // The image's group is left pending; the tests check that it reaches the stream before the
    // next target change.
    ExecuteDrawImage(target, commands, 1, false, nullptr);
}

// Whether the first draw comes before the first command naming `target`.
bool DrawnBeforeTarget(const std::vector<std::string>& commands, uint32_t target)
{
    // Pads the id with spaces so that 70 does not match inside 170 or 700; each command also gets
    // a trailing space, so an id at its end still matches.
    const std::string name = " " + std::to_string(target) + " ";
    for (const std::string& command : commands) {
        if (command.rfind("Draw", 0) == 0)
            return true;
        if (command.rfind("Target", 0) == 0 && (command + " ").find(name) != std::string::npos)
            return false;
    }
    // Finding neither a draw nor the target gives false, which also covers a draw that never
    // happened.
    return false;
}

TEST(BlendModeIndexTest, PredefinedRowsAndNone)
{
    // Each of the 14 predefined rows, applied to the default description, is found again at its
    // own index.
    for (uint32_t row = 0; row < 14; ++row) {
        PipelineStateDesc desc = DefaultPipelineStateDesc();
        ApplyBlendRow(desc, row);
        EXPECT_EQ(FindBlendModeIndex(desc), row);
    }
    PipelineStateDesc desc = DefaultPipelineStateDesc();
    ApplyBlendRow(desc, 3);
    // One changed blend constant means no row matches, and the lookup returns 15; turning blending
    // off gives the same result.
    desc.BlendConstants[2] = 0.5f;
    EXPECT_EQ(FindBlendModeIndex(desc), 15u);
    ApplyBlendRow(desc, 3);
    desc.BlendEnable = 0;
    EXPECT_EQ(FindBlendModeIndex(desc), 15u);
}

class TextureQuadTest : public testing::ImageExecutorTest {
protected:
    void SetUp() override
    {
        testing::ImageExecutorTest::SetUp();
        uint32_t types[ShaderTypeCount];
        // Identity mapping: each shader type uses the pipeline with the same index.
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            types[i] = i;
        m_Table.ApplyShaderMapping(types, types);
        m_Images.Pipelines = &m_Table;
        // m_Source holds a copy of image 1's record, which is texture 40 at 64 x 32.
        m_Source = AddImage(1, 40, 64, 32);
        m_Target = testing::MakeTarget(70);
        m_Draw.Target = &m_Target;
        m_Draw.Source = &m_Source;
        // The destination starts 10 pixels left of the target, so clipping has to cut it.
        m_Draw.Destination = Rect{-10, 5, 0, 100, 50};
        m_Draw.SourceRect = Rect{0, 0, 0, 32, 16};
    }
    void Draw()
    {
        ExecutorTarget target = ImageTarget();
        DrawTextureQuad(target, m_Draw);
    }

    PipelineDescTable m_Table;
    TextureRecord m_Source{};
    RenderTextureDesc m_Target{};
    TextureQuadDraw m_Draw;
};

TEST_F(TextureQuadTest, PlainPathInTheTargetsPixelSpace)
{
    StartFrame();
    m_TransformChanged = 0;
    const uint32_t depth = State().Depth();
    Draw();
    EXPECT_EQ(State().Depth(), depth); // popped
    EXPECT_EQ(m_TransformChanged, 1);  // the next draw writes its own transform
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    const TexturedQuad& item = m_Lists->Rects[0];
    // A 32 x 16 source of the 64 x 32 texture gives a UV size of 0.5 x 0.5. The clamp row insets
    // it by half a texel: it starts at 0.5 / 64 and 0.5 / 32, and its size is one texel (1 / 64, 1
    // / 32) less than 0.5.
    EXPECT_THAT(std::vector<float>({item.U, item.V, item.TexWidth, item.TexHeight}), ElementsAre(0, 0, 0.5f, 0.5f));
    EXPECT_EQ(CBPixelShader(item.CBIndices), uint32_t(PS_Image));
    // The clamp row is the half-texel inset of the UV rectangle; entry {1, 1, 1, 1}.
    EXPECT_THAT(PixelFloats(8), ElementsAre(0.5f / 64, 0.5f / 32, 0.5f - 1.0f / 64, 0.5f - 1.0f / 32, 1, 1, 1, 1));
    // The transform maps target pixels; written afresh.
    const ConstantPage* vertexPage = m_Constants->CurrentPage(DynamicBuffers::VertexStage);
    float transform[16];
    std::memcpy(transform, vertexPage->Data, sizeof(transform));
    // Scale terms of 1 / 256 and 1 / 128 map the pixels of the 256 x 128 target.
    EXPECT_EQ(transform[0], 1.0f / 256);
    EXPECT_EQ(transform[5], 1.0f / 128);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_TexturedRects); // paint kind 3 with the clipped flag 0
    // With no scaling, the record's ScaleX is 1.
    EXPECT_EQ(m_Lists->DrawRecords[0].ScaleX, 1.0f);
    // Drawn at once: scissor bounds cut to the target, whole-target viewport.
    const std::vector<std::string> commands = Commands();
    EXPECT_THAT(commands, ::testing::Contains("Viewport 0 0 256 128"));
    EXPECT_THAT(commands, ::testing::Contains("Textures 0 1 40"));
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(TextureQuadTest, DeferredDrawsGoOutBeforeTheTargetChanges)
{
    StartFrame();
    // One target serves both the deferred image and the quad, so the quad sees the pending group.
    ExecutorTarget target = ImageTarget();
    DeferImage(target);
    DrawTextureQuad(target, m_Draw);
    // The image's draw must precede the switch to target 70, and both must end up drawn.
    EXPECT_TRUE(DrawnBeforeTarget(Commands(), 70));
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(TextureQuadTest, ScissorBoundsOfADestinationLeftOfTheTarget)
{
    StartFrame();
    // Clipped: the scissor (the whole target) is cut to the bounds x 0, width 90.
    m_Draw.Clipped = 1;
    // The destination at x -10 with width 100 is cut at the target's left edge to x 0 and width
    // 90; y 5 and height 50 are unchanged.
    Draw();
    // (The snapped rectangle may carry a negative zero.)
    EXPECT_THAT(Commands(), ::testing::AnyOf(::testing::Contains("Scissor 1 0 5 90 50"),
                                             ::testing::Contains("Scissor 1 -0 5 90 50")));
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(TextureQuadTest, FailedReservationStillPopsTheState)
{
    StartFrame();
    // A ring on which Init was never called, so the vertex and index reservation fails.
    ScratchBufferManager empty;
    ExecutorTarget target{Context(), *m_Constants, empty, *m_Lists, m_Pending, m_TransformChanged, 0, 9, &m_Images};
    const uint32_t depth = State().Depth();
    DrawTextureQuad(target, m_Draw);
    EXPECT_THAT(Texts(), ::testing::Contains(HasSubstr("Couldn't prepare geometry for the drawcall!")));
    EXPECT_TRUE(Draws().empty());
    // The pushed state is popped even on this early failure.
    EXPECT_EQ(State().Depth(), depth);
    // The popped state's dirty bits stay with the state below.
    EXPECT_NE(State().TopDirty() & DirtyScissorBounds, 0u);
}

TEST_F(TextureQuadTest, KeepStateTakesOpacityLuminanceAndTheCurrentBlendMode)
{
    StartFrame();
    PipelineStateDesc current = DefaultPipelineStateDesc();
    // Blend row 5 is applied to the current state's description.
    ApplyBlendRow(current, 5);
    State().SetPipelineDesc(current);
    m_Draw.KeepState = true;
    m_Draw.Opacity = 0.5f;
    m_Draw.PaintKind = PaintKindLuminance;
    m_Draw.Clipped = 1;
    Draw();
    // The current description's blend row replaces the given kind, so luminance is off.
    EXPECT_EQ(EntryOf(m_Lists->Rects[0].CBIndices).Value[2], 1.0f);
    // Opacity 0.5 goes into the entry's fourth float.
    EXPECT_EQ(EntryOf(m_Lists->Rects[0].CBIndices).Value[3], 0.5f);

    // Without a blend row, kind 14 stays and takes alpha from luminance.
    State().SetPipelineDesc(DefaultPipelineStateDesc());
    Draw();
    EXPECT_EQ(EntryOf(m_Lists->Rects[1].CBIndices).Value[2], 0.0f);
}

TEST_F(TextureQuadTest, ColourMatrixBlockFollowsTheClampRow)
{
    StartFrame();
    // Bytes 0 to 143 in order, so the copy can be compared byte for byte.
    uint8_t block[144];
    for (int i = 0; i < 144; ++i)
        block[i] = uint8_t(i);
    m_Draw.ColorMatrix = block;
    Draw();
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    EXPECT_EQ(CBPixelShader(m_Lists->Rects[0].CBIndices), uint32_t(PS_ImageColorMatrix));
    EXPECT_EQ(CBEntry(m_Lists->Rects[0].CBIndices), 10u); // behind 160 header bytes
    const ConstantPage* page = m_Constants->CurrentPage(DynamicBuffers::PixelStage);
    // The 16-byte clamp row comes first and the matrix block directly after it; 16 + 144 = 160
    // bytes, which puts the entry at 16-byte unit 10.
    EXPECT_EQ(std::memcmp(page->Data + 16, block, 144), 0);
}

TEST_F(TextureQuadTest, TiledPathRepeatsAWholeTextureBySampling)
{
    StartFrame();
    // The source is the whole 64 x 32 texture, so repetition is left to the sampler.
    m_Draw.SourceRect = Rect{0, 0, 0, 64, 32};
    m_Draw.Destination = Rect{0, 0, 0, 160, 32};
    m_Draw.Tiling.Tiled = 1;
    m_Draw.Tiling.EdgeFlags = 0x1F; // only the low four bits count
    Draw();
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    const TexturedQuad& item = m_Lists->Rects[0];
    // One quad whose UVs reach 160 / 64 = 2.5 and 32 / 32 = 1, repeating the texture 2.5 times
    // across.
    EXPECT_THAT(std::vector<float>({item.U, item.V, item.TexWidth, item.TexHeight}), ElementsAre(0, 0, 2.5f, 1));
    EXPECT_EQ(m_Lists->EdgeFlags[0], 15u);
    EXPECT_EQ(CBPixelShader(item.CBIndices), uint32_t(PS_Image));
    // Four -1 values take the place of the clamp row.
    EXPECT_THAT(PixelFloats(4), ElementsAre(-1, -1, -1, -1));
    EXPECT_THAT(Commands(), ::testing::Contains("Samplers 0 1 " + std::to_string(SamplerId(3))));
    EXPECT_EQ(m_Lists->DrawRecords[0].Second, 0u);
}

TEST_F(TextureQuadTest, TiledPartOfATextureIsCoveredWithGeneratedTiles)
{
    StartFrame();
    m_Draw.Tiling.Tiled = 1;
    const uint32_t depth = State().Depth();
    Draw();
    // 32 x 16 tiles over 100 x 50: 3 x 3 full, a trailing column, row and corner.
    ASSERT_EQ(m_Lists->Rects.Size(), 16u);
    // The first tile sits at the destination corner (-10, 5), is 32 x 16 and samples a 0.5 x 0.5
    // UV span; 100 = 3 x 32 + 4 and 50 = 3 x 16 + 2.
    const TexturedQuad& first = m_Lists->Rects[0];
    EXPECT_THAT(std::vector<float>({first.X, first.Y, first.Width, first.Height, first.U, first.V, first.TexWidth,
                                    first.TexHeight}),
                ElementsAre(-10, 5, 32, 16, 0, 0, 0.5f, 0.5f));
    // The first tile carries edge bits 3 and the final corner piece carries 12.
    EXPECT_EQ(m_Lists->EdgeFlags[0], 3u);
    EXPECT_EQ(m_Lists->EdgeFlags[15], 12u);
    // The tiles sample clamped.
    EXPECT_THAT(Commands(), ::testing::Contains("Samplers 0 1 " + std::to_string(SamplerId(0))));
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(State().Depth(), depth);
}

TEST_F(TextureQuadTest, SamplingPreparation)
{
    struct Row {
        const char* Name;
        Rect Source;
        int32_t Sampling;
        uint32_t Flags;
        bool Prepared;
        uint32_t Sampler; // library index
    };
    // Whole textures with a source of exactly their size repeat by sampling;
    // one pixel less is covered with generated tiles, sampled clamped.
    const Row rows[] = {
        {"whole, smooth", Rect{0, 0, 0, 64, 32}, 0, 0, true, 2},
        {"whole, nearest", Rect{0, 0, 0, 64, 32}, 1, 0, true, 10},
        {"whole, nearest only", Rect{0, 0, 0, 64, 32}, 0, 0x20, true, 10},
        {"one pixel less", Rect{0, 0, 0, 63, 32}, 0, 0, true, 0},
    };
    StartFrame();
    for (const Row& row : rows) {
        // m_Source is a copy of the image record, so these flags affect only the record passed in
        // here.
        m_Source.Desc.Flags = row.Flags;
        TilingDescription tiling;
        ExecutorTarget target = ImageTarget();
        EXPECT_EQ(PrepareTextureSampling(target, m_Source, row.Source, tiling, row.Sampling, Rect{0, 0, 0, 64, 64}),
                  row.Prepared)
            << row.Name;
        // Each row's sampler lands in slot 0 of the top state.
        EXPECT_EQ(State().Top()->Samplers[0], SamplerId(row.Sampler)) << row.Name;
    }
}

using RepeatedTextureTest = testing::ExecutorTest;

TEST_F(RepeatedTextureTest, AddressModesFollowTheRepetitions)
{
    struct Row {
        float Width, Height, OffsetX;
        int32_t U, V;
        float Ru;
    };
    // Texture 64 x 32. The U mode stays 2 while offset plus width fits in 64 (0 + 64, 16 + 32) and
    // becomes 0 beyond it (65, 40 + 48 = 88). Heights never exceed 32, so the V mode stays 2.
    // TexWidth is width / 64 and U is offset / 64.
    const Row rows[] = {
        {64, 32, 0, 2, 2, 1}, {65, 32, 0, 0, 2, 65.0f / 64}, {32, 16, 16, 2, 2, 0.5f}, {48, 16, 40, 0, 2, 0.75f}};
    for (const Row& row : rows) {
        FrameGeometry lists;
        RepeatedTexture input;
        input.Destination = Rect{0, 0, 0, row.Width, row.Height};
        input.WholeTexture = true;
        input.Source = Rect{0, 0, 0, 64, 32};
        input.HasOffset = true;
        input.OffsetX = row.OffsetX;
        input.TextureWidth = 64;
        input.TextureHeight = 32;
        input.RepeatFlag = 1;
        SamplingRequest sampling;
        // Both modes start at 0, and PrepareRepeatedTexture overwrites them.
        sampling.AddressU = 0;
        sampling.AddressV = 0;
        ASSERT_TRUE(PrepareRepeatedTexture(lists, input, sampling));
        EXPECT_EQ(sampling.AddressU, row.U) << row.Width;
        EXPECT_EQ(sampling.AddressV, row.V) << row.Width;
        EXPECT_FLOAT_EQ(lists.Rects[0].TexWidth, row.Ru);
        EXPECT_FLOAT_EQ(lists.Rects[0].U, row.OffsetX / 64);
    }
}

using DrawReportTest = testing::ExecutorTest;

TEST_F(DrawReportTest, TextsAndSeverities)
{
    // Each report adds one message to m_Handler, in call order.
    ReportBlurRadiusClamped(64, 100.5f);
    ReportUnsupportedSublayerShader(-3);
    ReportMissingTessellatedPath(12);
    ReportSublayerWithoutCompositor(2);
    ReportNullUserTargetCommands();
    ASSERT_EQ(m_Handler.Messages().size(), 5u);
    EXPECT_EQ(m_Handler.Messages()[0].Text, "Maximum blur radius exceeded! Clamping to: 64px. Requested: 100.5px.");
    EXPECT_EQ(m_Handler.Messages()[0].Severity, Logging::Warning);
    EXPECT_EQ(m_Handler.Messages()[1].Text, "Trying to draw a sublayer with unsupported type of shader (-3)");
    EXPECT_EQ(m_Handler.Messages()[1].Severity, Logging::Error);
    EXPECT_EQ(m_Handler.Messages()[2].Text, "Unable to find tessellated path with id 12");
    // The sublayer-without-compositor report is checked by its raw severity value, 2.
    EXPECT_EQ(m_Handler.Messages()[3].Severity, 2);
    EXPECT_EQ(m_Handler.Messages()[4].Severity, Logging::Warning);
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

class ImageRectTest : public testing::ImageExecutorTest {
protected:
    void SetUp() override
    {
        testing::ImageExecutorTest::SetUp();
        uint32_t types[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            types[i] = i;
        m_Table.ApplyShaderMapping(types, types);
        m_Images.Pipelines = &m_Table;
        m_LayerTarget = testing::MakeTarget(60);
        m_Layer.Target = &m_LayerTarget;
        // The layer covers (100, 50) to (164, 82) and sits at texel (16, 8) of target 60.
        m_Layer.Bounds = Rect{100, 50, 0, 64, 32};
        m_Layer.TextureX = 16;
        m_Layer.TextureY = 8;
        TextureRecord& image = AddImage(3, 80, 128, 64);
        // Image 3 gets its own 128 x 64 render target 80, which is what the image executors clear
        // and draw into.
        image.Render = testing::MakeTarget(80);
        image.Render.Texture.Width = 128;
        image.Render.Texture.Height = 64;
        image.Render.Texture.ContentWidth = 128;
        image.Render.Texture.ContentHeight = 64;
    }

    PipelineDescTable m_Table;
    RenderTextureDesc m_LayerTarget{};
    ImageRectLayer m_Layer;
};

TEST_F(ImageRectTest, DeferredDrawsGoOutBeforeTheImageIsBound)
{
    StartFrame();
    AddImage(1, 40);
    ExecutorTarget target = ImageTarget();
    DeferImage(target);
    DrawImageAtCommand command;
    command.ImageId = 3;
    ExecuteDrawImageAt(target, command, m_Layer);
    // The image's pending draw must go out before target 80 is bound.
    EXPECT_TRUE(DrawnBeforeTarget(Commands(), 80));
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(ImageRectTest, CopiesTheLayerIntoAClearedImage)
{
    StartFrame();
    DrawImageAtCommand command;
    command.ImageId = 3;
    command.Position = RecordedPoint{2, 3, 0.5f};
    command.ColorValue = RecordedColor{1.0f, 0.25f, 0.5f, 0.75f};
    const uint32_t depth = State().Depth();
    ExecutorTarget target = ImageTarget();
    ExecuteDrawImageAt(target, command, m_Layer);
    EXPECT_EQ(State().Depth(), depth);
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    const TexturedQuad& item = m_Lists->Rects[0];
    EXPECT_THAT(std::vector<float>(
                    {item.X, item.Y, item.Z, item.Width, item.Height, item.U, item.V, item.TexWidth, item.TexHeight}),
                ElementsAre(102, 53, 0.5f, 64, 32, 16.0f / 256, 8.0f / 128, 0.25f, 0.25f));
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_TexturedRects); // flags 0
    const std::vector<std::string> commands = Commands();
    EXPECT_THAT(commands, ::testing::Contains(HasSubstr("TargetClear 80")));
    // The recorded colour (alpha, blue, green, red) clears as r, g, b, a.
    const BackendBufferView view = Context().Commands().View();
    uint32_t clears = 0;
    // Scans every recorded command and decodes only the target-and-clear payloads, of which
    // exactly one must exist.
    for (uint32_t i = 0; i < view.CommandCount; ++i) {
        if (CommandHeaderType(view.Headers[i]) != BC_SetRenderTargetAndClear)
            continue;
        const std::vector<uint8_t> payload = testing::CommandPayload(view, i);
        SetRenderTargetAndClearPayload clear;
        std::memcpy(&clear, payload.data(), sizeof(clear));
        ++clears;
        // {1.0, 0.25, 0.5, 0.75} read as alpha 1, blue 0.25, green 0.5 and red 0.75 gives the
        // clear colour 0.75, 0.5, 0.25, 1.
        EXPECT_THAT(std::vector<float>(clear.ClearColor, clear.ClearColor + 4), ElementsAre(0.75f, 0.5f, 0.25f, 1.0f));
    }
    EXPECT_EQ(clears, 1u);
    // The viewport covers the whole 128 x 64 image, and the layer's texture 60 is the source.
    EXPECT_THAT(commands, ::testing::Contains("Viewport 0 0 128 64"));
    EXPECT_THAT(commands, ::testing::Contains("Textures 0 1 60"));
    EXPECT_EQ(Draws().size(), 1u);

    // A source rectangle in the layer's space; flags take plain geometry.
    DrawImageRectCommand rect;
    rect.ImageId = 3;
    rect.Source = RecordedRect{110, 60, 0, 8, 16};
    rect.Destination = RecordedRect{1, 2, 0, 8, 16};
    rect.Flags = 1;
    ExecuteDrawImageRect(target, rect, m_Layer);
    const TexturedQuad& second = m_Lists->Rects[1];
    // Source (110, 60) lies 10, 10 into the layer at (100, 50); adding the texel offset (16, 8)
    // gives 26 / 256 and 18 / 128, with a width of 8 / 256.
    EXPECT_THAT(std::vector<float>({second.X, second.U, second.V, second.TexWidth}),
                ElementsAre(1, 26.0f / 256, 18.0f / 128, 8.0f / 256));
    EXPECT_EQ(m_Lists->Draws[1].Kind, GK_Rects);

    // A plain image (no render target) draws nothing and says nothing.
    AddImage(4, 90);
    rect.ImageId = 4;
    ExecuteDrawImageRect(target, rect, m_Layer);
    EXPECT_EQ(m_Lists->Rects.Size(), 2u);
    EXPECT_THAT(Texts(), ElementsAre());
}

} // namespace
} // namespace mirzel
