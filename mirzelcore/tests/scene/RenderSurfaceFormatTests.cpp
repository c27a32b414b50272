#include "SceneTestSupport.h"

#include "scene/FrameDrawLists.h"
#include "stream/BackendCommandTypes.h"
#include "stream/ResourceCommandPayloads.h"

#include <gmock/gmock.h>

#include <cstring>

// A render-surface image drawn by a buffer of a scene whose target has
// another pixel format is made anew in the target's format before the
// buffer draws into it.

namespace mirzel {
namespace {

using testing::SceneTest;

struct ResourceCommand {
    uint32_t Type;
    uint32_t TextureId;
    uint32_t Format; // created textures only
    uint32_t SampleCount;
};

std::vector<ResourceCommand> TextureCommands(const BackendResourceBuffer& buffer)
{
    std::vector<ResourceCommand> out;
    for (uint64_t i = 0; i < buffer.CommandCount(); ++i) {
        const BackendCommandHeader header = buffer.Headers()[i];
        const uint8_t* payload = buffer.Payload() + CommandHeaderOffset(header);
        if (CommandHeaderType(header) == BRC_CreateTexture) {
            CreateTexturePayload create;
            std::memcpy(&create, payload, sizeof(create));
            out.push_back({BRC_CreateTexture, create.TextureId, uint32_t(create.Desc.Format), create.Desc.SampleCount});
        } else if (CommandHeaderType(header) == BRC_DestroyTexture) {
            uint32_t id = 0;
            std::memcpy(&id, payload, sizeof(id));
            out.push_back({BRC_DestroyTexture, id, 0, 0});
        }
    }
    return out;
}

class RenderSurfaceFormatTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        TextureDesc target = testing::TargetTextureDesc(64, 64);
        target.Format = PixelFormat::RenderTarget4Byte;
        m_Scene->SetUserRenderTarget(&m_Native, target, nullptr, DepthStencilDesc{});
    }

    // Frame one creates image 1 as a render surface; its record afterwards.
    TextureRecord CreateSurface(PixelFormat format, uint32_t samples, uint32_t usage = 0x1000)
    {
        ImageDescription desc;
        desc.Width = desc.ContentWidth = 16;
        desc.Height = desc.ContentHeight = 16;
        desc.MipLevels = 1;
        desc.Usage = usage;
        desc.Format = uint32_t(format);
        desc.Value56 = uint16_t(samples);
        CommandBufferImpl* creator = Make();
        creator->CreateImage(Image{1}, desc);
        Process({creator})->Release();
        TextureRecord record{};
        EXPECT_TRUE(m_Library->GetTextureManager().FindTextureQuietly(1, record));
        return record;
    }

    // Frame two draws into the image; its resource commands.
    std::vector<ResourceCommand> DrawIntoSurface()
    {
        CommandBufferImpl* drawing = Make(1);
        drawing->FillRect(Rect{0, 0, 0, 8, 8}, Paint{});
        SceneBackendBuffers* frame = Process({drawing});
        std::vector<ResourceCommand> commands;
        if (!frame->FrameLists.Empty())
            commands = TextureCommands(frame->FrameLists[0]->Resources);
        frame->Release();
        return commands;
    }

    int m_Native = 0;
};

// New textures in the target's format first (the old ones stay should that
// fail), then the old colour and resolve textures go; the image's record
// names the new ones.
TEST_F(RenderSurfaceFormatTest, ASurfaceInAnotherFormatIsMadeAnewInTheTargetsFormat)
{
    struct Case {
        uint32_t Samples;
        uint32_t Textures; // colour, and resolve when multisampled
    };
    for (const Case c : {Case{1, 1}, Case{4, 2}}) {
        SCOPED_TRACE(c.Samples);
        Stop();
        SetUp();
        const TextureRecord before = CreateSurface(PixelFormat::RGBA8, c.Samples);
        ASSERT_NE(before.Render.ColorId, InvalidBackendId);
        ASSERT_EQ(before.Render.Texture.Format, PixelFormat::RGBA8);
        const std::vector<ResourceCommand> commands = DrawIntoSurface();
        ASSERT_EQ(commands.size(), 2 * c.Textures);
        TextureRecord after{};
        ASSERT_TRUE(m_Library->GetTextureManager().FindTextureQuietly(1, after));
        EXPECT_EQ(after.Render.Texture.Format, PixelFormat::RenderTarget4Byte);
        EXPECT_EQ(commands[0].Type, uint32_t(BRC_CreateTexture));
        EXPECT_EQ(commands[0].TextureId, after.Render.ColorId);
        EXPECT_EQ(commands[0].Format, uint32_t(PixelFormat::RenderTarget4Byte));
        EXPECT_EQ(commands[0].SampleCount, c.Samples);
        if (c.Textures == 2) {
            EXPECT_EQ(commands[1].Type, uint32_t(BRC_CreateTexture));
            EXPECT_EQ(commands[1].TextureId, after.Render.ResolveId);
            EXPECT_EQ(commands[1].SampleCount, 1u);
            EXPECT_EQ(commands[2].Type, uint32_t(BRC_DestroyTexture));
            EXPECT_EQ(commands[2].TextureId, before.Render.ResolveId);
        }
        EXPECT_EQ(commands.back().Type, uint32_t(BRC_DestroyTexture));
        EXPECT_EQ(commands.back().TextureId, before.Render.ColorId);
        EXPECT_NE(after.Render.ColorId, before.Render.ColorId);
        EXPECT_EQ(CountLogged("Assert failure"), 0u);

        // Matched once: the next frame leaves it alone.
        EXPECT_TRUE(DrawIntoSurface().empty());
    }
}

// A surface already in the target's format is left alone; an image that is
// no render surface is reported and left alone.
TEST_F(RenderSurfaceFormatTest, OnlyASurfaceInAnotherFormatChanges)
{
    struct Case {
        PixelFormat Format;
        uint32_t Usage;
        size_t Reports;
    };
    for (const Case c : {Case{PixelFormat::RenderTarget4Byte, 0x1000, 0}, Case{PixelFormat::RGBA8, 0, 1}}) {
        SCOPED_TRACE(c.Usage);
        Stop();
        SetUp();
        const TextureRecord before = CreateSurface(c.Format, 1, c.Usage);
        m_Log.Clear();
        EXPECT_TRUE(DrawIntoSurface().empty());
        EXPECT_EQ(CountLogged("Image for buffer rendering is not actual render surface. Please create the image with "
                              "IMP_RenderSurface"),
                  c.Reports);
        TextureRecord after{};
        ASSERT_TRUE(m_Library->GetTextureManager().FindTextureQuietly(1, after));
        EXPECT_EQ(after.TextureId, before.TextureId);
    }
}

} // namespace
} // namespace mirzel
