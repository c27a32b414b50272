/*
 * Tests ExecuteFillRectWithShader, which turns a rectangle filled with a shader paint into queued
 * rect items, draw data, constant pages and a backend command stream. SetUp builds a two-stop
 * linear paint and a rect command that refers to it, and each test adjusts that command before
 * Fill runs it against the image executor target. Results are read back through the fixture's draw
 * lists, constant pages, recorded commands and logged texts. The paint is held by a handle whose
 * deleter calls Release, so TearDown drops it before the base class counts leftover allocations.
 */
#include "BackendStreamTestSupport.h"
#include "ImageExecutorTestSupport.h"
#include "ShaderTestSupport.h"

#include "execution/ShaderFill.h"
#include "recording/RecordedShapeCommands.h"
#include "stream/ShaderFormats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lets unique_ptr own a reference-counted Shader: destruction calls Release instead of delete, and
// a null pointer is skipped.
struct ShaderDeleter {
    void operator()(Shader* shader) const
    {
        if (shader)
            shader->Release();
    }
};
using ShaderHandle = std::unique_ptr<Shader, ShaderDeleter>;

class ShaderFillTest : public testing::ImageExecutorTest {
protected:
    void SetUp() override
    {
        testing::ImageExecutorTest::SetUp();
        m_Paint.reset(testing::MakeShaderOfType(ShaderType::LinearTwoStops));
        m_Command.Rect = RecordedRect{10, 20, 0, 30, 40};
        // The command carries the paint only as an integer made from its address, so m_Paint must
        // stay alive across every Fill that uses this command.
        m_Command.ShaderReference = uint64_t(uintptr_t(m_Paint.get()));
        m_Command.Alpha = 255;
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
        ExecutorTarget target = ImageTarget();
        ExecuteFillRectWithShader(target, m_Command);
    }
    // Copies the first count floats of the current vertex-stage constant page; count must stay
    // within the data that page holds, since the copy reads page->Data directly.
    std::vector<float> VertexFloats(uint32_t count)
    {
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
    // Zeroed after StartFrame so the check below sees only the transform changes caused by this
    // one fill.
    m_TransformChanged = 0;
    Fill();
    EXPECT_EQ(m_TransformChanged, 1); // the next draw writes its own transform
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    const TexturedQuad& item = m_Lists->Rects[0];
    EXPECT_THAT(std::vector<float>({item.X, item.Y, item.Width, item.Height}), ElementsAre(10, 20, 30, 40));
    // The shader-type byte holds the paint flags: linear, two stops.
    EXPECT_EQ(CBPixelShader(item.CBIndices), 0x12u);
    const DrawDataEntry entry = EntryOf(item.CBIndices);
    // The entry repeats the shader-type value as a float in its first component; the last
    // component is the command's Alpha normalised, 255 / 255 = 1.
    EXPECT_THAT(std::vector<float>(entry.Value, entry.Value + 4), ElementsAre(float(0x12), 0, 0, 1));
    // Header: the first and last stop colours.
    ShaderConstants constants;
    m_Paint->FillConstants(constants);
    const std::vector<float> header = PixelFloats(8);
    EXPECT_THAT(std::vector<float>(header.begin(), header.begin() + 4),
                ElementsAre(constants.Values[0], constants.Values[1], constants.Values[2], constants.Values[3]));
    EXPECT_THAT(std::vector<float>(header.begin() + 4, header.end()),
                ElementsAre(constants.Values[8], constants.Values[9], constants.Values[10], constants.Values[11]));
    // Vertex stage: matrix, the paint's transform, the mask mapping (none).
    float transform[16] = {};
    m_Paint->GetTransform(transform);
    // 36 floats are read: the paint's 16-float transform sits at offset 16 and the 4-float mask
    // mapping at offset 32, all zero here because the command names no mask image.
    const std::vector<float> vertex = VertexFloats(36);
    EXPECT_TRUE(std::equal(transform, transform + 16, vertex.begin() + 16));
    EXPECT_THAT(std::vector<float>(vertex.begin() + 32, vertex.end()), ElementsAre(0, 0, 0, 0));
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_Rects);
    EXPECT_EQ(Draws().size(), 1u);
    // The whole stream: drawn at once with its own constant blocks.
    EXPECT_THAT(Commands(), ElementsAre("Target 5 -1", "Pipeline 0", "VertexBuffers 0 1 0", "IndexBuffer 0 1",
                                        "VSConstants 0 1 0", "PSConstants 0 1 1", "Draw 6 0"));
}

TEST_F(ShaderFillTest, AntialiasedEdgesWhenTheLastWordIsZero)
{
    StartFrame();
    m_Command.PaintExtra = 0;
    m_Command.Alpha = 51;
    Fill();
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    // With PaintExtra set to 0 the rect is queued under the pattern-rect draw kind instead of
    // GK_Rects.
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_PatternRects);
    const DrawDataEntry entry = EntryOf(m_Lists->Rects[0].CBIndices);
    // Alpha 51 is stored normalised: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(entry.Value[3], 0.2f);
}

TEST_F(ShaderFillTest, MaskImageIsBoundAndItsMappingFlippedWhenTexturesComeOutMirrored)
{
    StartFrame();
    AddImage(5, 77, 64, 64).Render.ColorId = 77;
    m_Command.MaskImageId = 5;
    const float mapping[4] = {0.5f, 0.25f, 0.1f, 0.3f};
    std::memcpy(m_Command.MaskValue, mapping, sizeof(mapping));
    // With textures flipped in Y the stored mapping changes: the second value is negated, 0.25 to
    // -0.25, and the fourth becomes 1 - 0.3 = 0.7, as the expectation below checks.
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
    // No image with id 9 was added, so the fill is dropped before any rect item or draw is
    // produced.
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
    // Each case names the message the fill must log and how many draws it still adds: none for the
    // texture paint, one for the blend-mode paint.
    const Case cases[] = {
        {ShaderType::Texture, "Cannot bind invalid texture when trying to draw rect with mask!", 0},
        {ShaderType::BlendMode, "Unsupported shader type when drawing with shader and mask!", 1},
    };
    StartFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Type));
        // All cases share one frame, so draws are counted as a difference from what earlier
        // iterations already produced.
        const size_t before = Draws().size();
        // The handle is released at the end of each iteration, after the only fill that refers to
        // it.
        ShaderHandle paint(testing::MakeShaderOfType(c.Type));
        m_Command.ShaderReference = uint64_t(uintptr_t(paint.get()));
        Fill();
        EXPECT_THAT(Texts(), Contains(HasSubstr(c.Text)));
        EXPECT_EQ(Draws().size() - before, c.Draws);
    }
}

} // namespace
} // namespace mirzel
