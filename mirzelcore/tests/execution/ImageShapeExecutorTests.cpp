/*
 * Exercises executors for images clipped to shapes (rounded rectangles, circles, ellipses and
 * their repeated-pattern Ex forms), plus the YUV/YUVA plane executor, all on the shared image
 * executor fixture. Tests check instance geometry, UV rectangles, pixel shader and entry values,
 * and draw kinds. They also check whether draws are issued at once or left pending, and the
 * messages logged for missing or malformed inputs. As with plain images, StartFrame and AddImage
 * come before each run.
 */
#include "ImageExecutorTestSupport.h"

#include "execution/ImageExecutors.h"
#include "execution/ImageShapeExecutors.h"
#include "execution/YuvImageExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using ImageShapeExecutorTest = testing::ImageExecutorTest;

// In the default 256×128 texture the source maps to UV (0.25, 0.25, 0.5, 0.5): 64/256, 32/128,
// 128/256 and 64/128.
DrawImageRoundedCommand Rounded(float x)
{
    DrawImageRoundedCommand command;
    command.ImageId = 1;
    command.Alpha = 255;
    command.Radii = RecordedCornerRadii{1, 2, 3, 4};
    command.Source = RecordedRect{64, 32, 0, 128, 64};
    command.Destination = RecordedRect{x, 0, 0.5f, 40, 20};
    return command;
}

TEST_F(ImageShapeExecutorTest, ThreeRoundedImagesAreOneEntryOneDraw)
{
    StartFrame();
    AddImage(1, 40);
    m_TransformChanged = 0; // image shapes write the transform regardless
    const std::vector<DrawImageRoundedCommand> commands = {Rounded(0), Rounded(50), Rounded(100)};
    ExecutorTarget target = ImageTarget();
    // Three identical commands except for x share one entry and one draw.
    ExecuteDrawImageRounded(target, testing::Pointers(commands).data(), 3);
    ASSERT_EQ(m_Lists->RoundedRects.Size(), 3u);
    const RoundedRectInstance& item = m_Lists->RoundedRects[1];
    EXPECT_EQ(item.X, 50.0f);
    EXPECT_THAT(std::vector<float>(item.Radii, item.Radii + 4), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(std::vector<float>({item.U, item.V, item.TexWidth, item.TexHeight}),
                ElementsAre(0.25f, 0.25f, 0.5f, 0.5f));
    EXPECT_EQ(CBPixelShader(item.CBIndices), uint32_t(PS_ImageCircle));
    EXPECT_EQ(m_Lists->RoundedRects[0].CBIndices, item.CBIndices);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_RoundedImageRects);
    // 64 bytes on the vertex page, the size of one 4×4 float matrix.
    EXPECT_EQ(m_Constants->CurrentPage(DynamicBuffers::VertexStage)->Used, 64u);
    // The scale row, then {alpha switch, 1, luminance switch, alpha}.
    EXPECT_THAT(PixelFloats(9), ElementsAre(2, 0.5f, 1, 1, 1, 1, 1, 1, 0));
    EXPECT_TRUE(Draws().empty()); // deferred
}

TEST_F(ImageShapeExecutorTest, CirclesAndEllipses)
{
    StartFrame();
    // Flags 0x440 mark the image as inverted-alpha and opaque, which the entry checks below read
    // back.
    AddImage(1, 40, 256, 128, 0, 0, 0x440);
    DrawImageCircleCommand circle;
    circle.ImageId = 1;
    circle.Alpha = 255;
    circle.Source = RecordedRect{0, 0, 0, 256, 128};
    // A radius of −1 exercises the negative-destination path.
    circle.Destination = RecordedCircle{10, 20, 0.25f, -1};
    const DrawImageCircleCommand* circles[1] = {&circle};
    ExecutorTarget target = ImageTarget();
    ExecuteDrawImageCircle(target, circles, 1);
    ASSERT_EQ(m_Lists->Ellipses.Size(), 1u);
    const EllipseInstance& c = m_Lists->Ellipses[0];
    // A negative radius is reported and drawn: box side -2, no y radius.
    EXPECT_THAT(std::vector<float>({c.X, c.Y, c.Width, c.Height, c.CenterX, c.RadiusX, c.RadiusY}),
                ElementsAre(11, 21, -2, -2, 10, -1, 0));
    EXPECT_THAT(Texts(), ElementsAre("Destination rectangle when drawing circle image is negative!"));
    DrawDataEntry entry = EntryOf(c.CBIndices);
    EXPECT_EQ(entry.Value[0], 0.0f); // inverted alpha
    EXPECT_EQ(entry.Scalar, 1.0f);   // opaque

    DrawImageEllipseCommand ellipse;
    ellipse.ImageId = 1;
    ellipse.Alpha = 255;
    ellipse.Source = RecordedRect{0, 0, 0, 256, 128};
    ellipse.Destination = RecordedRect{0, 0, 0, 40, 30};
    const DrawImageEllipseCommand* ellipses[1] = {&ellipse};
    ExecuteDrawImageEllipse(target, ellipses, 1);
    const EllipseInstance& e = m_Lists->Ellipses[1];
    // The ellipse centre and radii come from half of the 40×30 destination.
    EXPECT_THAT(std::vector<float>({e.CenterX, e.CenterY, e.RadiusX, e.RadiusY}), ElementsAre(20, 15, 20, 15));
    EXPECT_EQ(CBPixelShader(e.CBIndices), uint32_t(PS_ImageEllipse));
    entry = EntryOf(e.CBIndices);
    EXPECT_EQ(entry.Value[0], 3.0f); // inverted and opaque as a number
    EXPECT_EQ(entry.Scalar, 15.0f);  // the y radius
    EXPECT_EQ(m_Lists->Draws[1].Kind, GK_ImageEllipses);
}

TEST_F(ImageShapeExecutorTest, RepeatedShapesDrawAtOnceInTileUnits)
{
    StartFrame();
    // Atlas image with content origin (64, 32) in a 256×128 texture.
    AddImage(1, 40, 256, 128, 64, 32);
    DrawImageEllipseExCommand ellipse;
    ellipse.ImageId = 1;
    ellipse.Alpha = 255;
    ellipse.Source = RecordedRect{0, 0, 0, 64, 32};
    ellipse.Destination = RecordedRect{0, 0, 0, 100, 50};
    ellipse.RepeatOrigin = RecordedFloat2{16, 8};
    ellipse.RepeatScale = RecordedFloat2{2, 2};
    ExecutorTarget target = ImageTarget();
    ExecuteDrawImageEllipseEx(target, ellipse);
    ASSERT_EQ(m_Lists->Ellipses.Size(), 1u);
    const EllipseInstance& e = m_Lists->Ellipses[0];
    // U and V are the phase over the source size, 16/64 and 8/32. The extents are the destination
    // over the scaled tile: 100/(64×2) and 50/(32×2).
    EXPECT_THAT(std::vector<float>({e.U, e.V, e.TexWidth, e.TexHeight}),
                ElementsAre(0.25f, 0.25f, 100.0f / 128, 50.0f / 64));
    EXPECT_EQ(CBPixelShader(e.CBIndices), uint32_t(PS_RepeatedImageEllipse));
    // The pattern header: the source's UV rectangle from the content origin.
    EXPECT_THAT(PixelFloats(4), ElementsAre(0.25f, 0.25f, 0.25f, 0.25f));
    // Repeated shapes are drawn at once rather than left pending.
    EXPECT_THAT(Draws(), ElementsAre("Draw 6 0"));

    DrawImageCircleExCommand circle;
    circle.ImageId = 1;
    circle.Alpha = 255;
    circle.Source = RecordedRect{0, 0, 0, 64, 32};
    circle.Destination = RecordedCircle{50, 50, 0, 32};
    circle.RepeatOrigin = RecordedFloat2{0, 0};
    circle.RepeatScale = RecordedFloat2{1, 1};
    ExecuteDrawImageCircleEx(target, circle);
    const EllipseInstance& c = m_Lists->Ellipses[1];
    // Radius 32 gives a 64-wide box over a 64×32 tile at scale 1: 1 and 2 tiles.
    EXPECT_THAT(std::vector<float>({c.U, c.V, c.TexWidth, c.TexHeight}), ElementsAre(0, 0, 1, 2));
    EXPECT_EQ(CBPixelShader(c.CBIndices), uint32_t(PS_RepeatedImageCircle));
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(ImageShapeExecutorTest, MissingImageOfARepeatedShapeDrawsNothing)
{
    StartFrame();
    // Only the id is set; the lookup fails before any other field is read.
    DrawImageRoundedExCommand command;
    command.ImageId = 5;
    ExecutorTarget target = ImageTarget();
    ExecuteDrawImageRoundedEx(target, command);
    EXPECT_EQ(m_Lists->RoundedRects.Size(), 0u);
    EXPECT_THAT(Texts(), ElementsAre("Missing texture for rendering: 5"));
}

// Alpha −1 means no alpha plane, as the rows below show; plane ids 1 to 3 are Y, U and V.
DrawYUVAImageCommand Yuv(int32_t alpha)
{
    DrawYUVAImageCommand command;
    command.ImageY = 1;
    command.ImageU = 2;
    command.ImageV = 3;
    command.ImageA = alpha;
    command.Source = RecordedRect{64, 32, 0, 128, 64};
    command.Destination = RecordedRect{0, 0, 0, 100, 50};
    return command;
}

class YuvExecutorTest : public testing::ImageExecutorTest {
protected:
    // Four single-channel planes with texture ids 41 to 44.
    void AddPlanes()
    {
        for (int32_t id : {1, 2, 3, 4})
            AddImage(id, 40 + uint32_t(id)).Desc.Format = PixelFormat::R8;
    }
    void Run(const std::vector<DrawYUVAImageCommand>& commands)
    {
        ExecutorTarget target = ImageTarget();
        ExecuteDrawYUVAImage(target, testing::Pointers(commands).data(), uint32_t(commands.size()));
    }
};

TEST_F(YuvExecutorTest, PlanesWithAndWithoutAlpha)
{
    struct Row {
        int32_t Alpha;
        uint32_t PixelShader;
        uint32_t Textures[4];
    };
    // Without alpha, slot 3 holds InvalidBackendId and PS_YUV is used; with alpha plane 4, all
    // four slots are filled and PS_YUVA is used.
    const Row rows[] = {{-1, PS_YUV, {41, 42, 43, InvalidBackendId}}, {4, PS_YUVA, {41, 42, 43, 44}}};
    StartFrame();
    AddPlanes();
    for (const Row& row : rows) {
        Run({Yuv(row.Alpha)});
        const TexturedQuad& item = m_Lists->Rects[m_Lists->Rects.Size() - 1];
        EXPECT_EQ(CBPixelShader(item.CBIndices), row.PixelShader);
        EXPECT_THAT(std::vector<float>({item.U, item.V, item.TexWidth, item.TexHeight}),
                    ElementsAre(0.25f, 0.25f, 0.5f, 0.5f));
        const DrawState* top = State().Top();
        EXPECT_THAT(std::vector<uint32_t>(top->Textures, top->Textures + 4),
                    ElementsAre(row.Textures[0], row.Textures[1], row.Textures[2], row.Textures[3]));
        EXPECT_EQ(top->Samplers[2], SamplerId(0));
    }
    EXPECT_EQ(m_Lists->Draws.Size(), 2u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_Rects);
    // Each YUV command is drawn at once: 6 indices at offset 0, then 6 at offset 6.
    EXPECT_THAT(Draws(), ElementsAre("Draw 6 0", "Draw 6 6")); // at once
    EXPECT_TRUE(Texts().empty());
}

TEST_F(YuvExecutorTest, DeferredImagesAreDrawnWithTheirOwnTexture)
{
    StartFrame();
    AddPlanes();
    DrawImageCommand image;
    image.ImageId = 1;
    image.Alpha = 255;
    image.Destination = RecordedRect{0, 0, 0, 8, 8};
    const DrawImageCommand* images[1] = {&image};
    ExecutorTarget target = ImageTarget();
    ExecuteDrawImage(target, images, 1, false, nullptr);
    Run({Yuv(-1)});
    std::vector<std::string> sequence;
    for (const std::string& command : Commands()) {
        if (command.rfind("Draw", 0) == 0 || command.rfind("Textures", 0) == 0)
            sequence.push_back(command);
    }
    // The pending image draw goes out first. Slot 0 already holds 41, the Y plane, so only slots 1
    // and 2 are rebound for the YUV draw.
    EXPECT_THAT(sequence, ElementsAre("Textures 0 1 41", "Draw 6 0", "Textures 1 2 42 43", "Draw 6 6"));
}

TEST_F(YuvExecutorTest, FailureTable)
{
    StartFrame();
    AddPlanes();
    // Plane 2 in RGBA8 triggers the format warning, and removing record 4 leaves the alpha plane
    // missing.
    m_Records[2].Desc.Format = PixelFormat::RGBA8;
    m_Records.erase(4);

    // A missing alpha plane draws nothing.
    Run({Yuv(4)});
    EXPECT_EQ(m_Lists->Rects.Size(), 0u);
    EXPECT_THAT(Texts(), ElementsAre(HasSubstr("YUV Planes should be in A8 format!"),
                                     "Missing alpha texture for YUVA rendering!"));

    // A run of two draws both with the first record's planes; a wrong plane format
    // and an empty destination are reported and drawn.
    m_Handler.Clear();
    DrawYUVAImageCommand second = Yuv(-1);
    second.ImageY = 99;
    second.Destination.Height = 0;
    // The second command's missing Y plane is not looked up, since both draw with the first's
    // planes. Its zero height is reported as negative.
    Run({Yuv(-1), second});
    EXPECT_EQ(m_Lists->Rects.Size(), 2u);
    EXPECT_THAT(Texts(), ElementsAre(HasSubstr("YUV2RGB isn't currently batchable!"),
                                     HasSubstr("YUV Planes should be in A8 format!"),
                                     "Destination rectangle when drawing YUV2RGB rect is negative!"));

    // A missing plane: each plane's status.
    m_Handler.Clear();
    m_Records.erase(2);
    // Each plane's status is listed in one error, and no new item is drawn.
    Run({Yuv(-1)});
    EXPECT_EQ(m_Lists->Rects.Size(), 2u);
    ASSERT_EQ(m_Handler.Messages().size(), 1u);
    EXPECT_EQ(m_Handler.Messages()[0].Severity, Logging::Error);
    EXPECT_EQ(m_Handler.Messages()[0].Text, "Missing texture(s) for rendering: 1 OK; 2 MISSING; 3 OK; ");
}

} // namespace
} // namespace mirzel
