// A render-surface image drawn by a buffer of a scene with a half-float
// target, on llvmpipe: the scene hands its draws linear colours in the
// target's precision, so the surface takes the target's format to keep them.
#include "support/LibraryPixelHarness.h"

#include "core/LibraryImpl.h"
#include "resources/TextureManager.h"
#include "scene/SceneImpl.h"

#include <mirzel/CommandBuffer.h>
#include <mirzel/RenderingLibrary.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace mirzel {
namespace {

class RenderSurfacePixelTest : public testing::LibraryPixelTest {
protected:
    void Execute(CommandBuffer* buffer)
    {
        ASSERT_NE(buffer, nullptr);
        m_Scene->ExecuteBuffers(&buffer, 1, nullptr);
        buffer->Release();
    }
};

float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1f;
    const float mantissa = float(half & 0x3ff);
    const float value = exponent == 0 ? mantissa * std::ldexp(1.0f, -24)
                                      : (1.0f + mantissa / 1024.0f) * std::ldexp(1.0f, exponent - 15);
    return (half & 0x8000) ? -value : value;
}

// Grey 0.5 drawn into an RGBA8 surface: made anew as RGBA16F, it keeps the
// linear 0.214 at half-float precision.
TEST_F(RenderSurfacePixelTest, ASurfaceTakesTheTargetsFormatAndKeepsItsColours)
{
    UseHalfFloatTarget();
    const Image image = Library::GetImageName();
    ImageDescription desc;
    desc.Width = desc.ContentWidth = 8;
    desc.Height = desc.ContentHeight = 8;
    desc.MipLevels = 1;
    desc.Usage = 0x1000;
    desc.Format = uint32_t(PixelFormat::RGBA8);
    CommandBuffer* creator = Library::CreateBuffer(1024, 0, CommandBuffer::NoOptions);
    ASSERT_NE(creator, nullptr);
    creator->CreateImage(image, desc);
    Execute(creator);

    CommandBuffer* drawing = Library::CreateBufferForImage(image, 1024, 0, CommandBuffer::NoOptions);
    ASSERT_NE(drawing, nullptr);
    Paint grey;
    grey.PaintColor = Color{1.0f, 0.5f, 0.5f, 0.5f};
    drawing->FillRect(Rect{0, 0, 0, 8, 8}, grey);
    Execute(drawing);

    TextureRecord record{};
    ASSERT_TRUE(m_Library->GetTextureManager().FindTextureQuietly(int32_t(image.Id), record));
    ASSERT_EQ(record.Render.Texture.Format, PixelFormat::RGBA16F);
    std::vector<uint16_t> texels(8 * 8 * 4);
    ASSERT_TRUE(m_Backend->ReadTexture(record.TextureId, TextureRegion{0, 0, 8, 8}, texels.data()));
    const uint16_t* centre = &texels[(4 * 8 + 4) * 4];
    const float linear = std::pow((0.5f + 0.055f) / 1.055f, 2.4f);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(HalfToFloat(centre[c]), linear, 0.001f) << c;
    EXPECT_EQ(HalfToFloat(centre[3]), 1.0f);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
}

} // namespace
} // namespace mirzel
