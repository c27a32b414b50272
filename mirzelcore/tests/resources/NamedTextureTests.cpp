/*
 * Checks CreateNamedTexture, which records texture-creation and naming commands into a
 * BackendResourceBuffer, takes ids from BackendIdCounters and fills a RenderTextureDesc. Describe
 * and Caps build inputs. SampleCountOf reads the sample count straight out of an encoded creation
 * command. The cases cover four behaviours: zero-area sizes are refused, a second single-sampled
 * resolve texture is added only under the right conditions, debug names carry the colour id, and
 * an allocation failure partway through leaves the buffer, the id counter and the output as they
 * were.
 */
#include "ResourceTestSupport.h"

#include "resources/BackendIds.h"
#include "resources/NamedTexture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::DecodeResources;
using testing::DecodedCommand;

// Every description is a single-mip RGBA8 render target, so only the size and the sample count
// differ between cases.
TextureDesc Describe(uint32_t width, uint32_t height, uint32_t sampleCount)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.SampleCount = sampleCount;
    desc.RenderTarget = 1;
    desc.Format = PixelFormat::RGBA8;
    return desc;
}

// Either flag alone is enough for a resolve texture to be made, as the case table below shows.
RendererCaps Caps(bool explicitResolve, bool deferredResolve)
{
    RendererCaps caps{};
    caps.ResolvesMultisampledTargets = explicitResolve ? 1 : 0;
    caps.DefersMultisampleResolve = deferredResolve ? 1 : 0;
    return caps;
}

uint32_t SampleCountOf(const DecodedCommand& command)
{
    uint32_t samples = 0;
    // The payload is read as four leading bytes followed by the TextureDesc image, so the field
    // sits at 4 plus its offset; memcpy avoids a misaligned read.
    std::memcpy(&samples, command.Payload.data() + 4 + offsetof(TextureDesc, SampleCount), 4);
    return samples;
}

class NamedTextureTest : public testing::ResourceTest {
protected:
    BackendIdCounters m_Ids;
};

TEST_F(NamedTextureTest, AZeroAreaTextureIsRefusedAndNothingIsWritten)
{
    BackendResourceBuffer resources;
    // Zero width, zero height, and both zero with multisampling must each be refused on their own.
    for (const TextureDesc& desc : {Describe(0, 64, 1), Describe(64, 0, 1), Describe(0, 0, 4)}) {
        // Clearing the handler makes each pass check exactly one assert message of its own.
        m_Handler.Clear();
        RenderTextureDesc out{};
        EXPECT_FALSE(CreateNamedTexture(desc, out, resources, "Mirzel", true, m_Ids, Caps(true, true)));
        EXPECT_THAT(m_Handler.Texts(),
                    ElementsAre("Assert failure: Cannot create texture with width/height of zero! "));
    }
    // After all three refusals the buffer holds no command and no id was consumed, so the next id
    // handed out is still 0.
    EXPECT_EQ(resources.CommandCount(), 0u);
    EXPECT_EQ(m_Ids.NewTextureId(), 0u);
}

TEST_F(NamedTextureTest, AResolveTextureIsMadeOnlyWhenWantedMultisampledAndSupported)
{
    struct Case {
        const char* Name;
        uint32_t SampleCount;
        bool WantResolve;
        bool ExplicitResolve;
        bool DeferredResolve;
        bool Resolves;
    };
    // A resolve texture appears only when the sample count is above 1, it is wanted, and at least
    // one capability flag is set; every other row yields the colour texture alone.
    const Case cases[] = {
        {"explicit resolve", 4, true, true, false, true},
        {"deferred resolve", 4, true, false, true, true},
        {"no resolve capability", 4, true, false, false, false},
        {"not wanted", 4, false, true, true, false},
        {"single-sampled", 1, true, true, true, false},
    };
    for (const Case& c : cases) {
        // Fresh counters and buffer per case make the ids predictable: colour 0, resolve 1.
        BackendIdCounters ids;
        BackendResourceBuffer resources;
        RenderTextureDesc out{};
        // Preset so the check below shows that creation never touches the depth-stencil id.
        out.DepthStencilId = 77;
        ASSERT_TRUE(CreateNamedTexture(Describe(128, 64, c.SampleCount), out, resources, "Mirzel", c.WantResolve,
                                       ids, Caps(c.ExplicitResolve, c.DeferredResolve)))
            << c.Name;
        const std::vector<DecodedCommand> commands = DecodeResources(resources);
        ASSERT_EQ(commands.size(), c.Resolves ? 2u : 1u) << c.Name;
        EXPECT_EQ(commands[0].Type, BRC_CreateTexture) << c.Name;
        EXPECT_EQ(commands[0].Id, 0u) << c.Name;
        EXPECT_EQ(SampleCountOf(commands[0]), c.SampleCount) << c.Name;
        EXPECT_EQ(out.ColorId, 0u) << c.Name;
        EXPECT_EQ(out.ResolveId, c.Resolves ? 1u : 0u) << c.Name;
        EXPECT_EQ(out.Texture.SampleCount, c.SampleCount) << c.Name;
        EXPECT_EQ(out.DepthStencilId, 77u) << c.Name;
        if (c.Resolves) {
            EXPECT_EQ(commands[1].Id, 1u) << c.Name;
            // The resolve texture is single-sampled, while out.Texture keeps the multisampled
            // count.
            EXPECT_EQ(SampleCountOf(commands[1]), 1u) << c.Name;
        }
    }
}

TEST_F(NamedTextureTest, TexturesAreNamedAfterTheColourId)
{
    BackendResourceBuffer resources;
    DebugNamesEnabled().store(true);
    // Consuming id 0 puts the textures at 1, 2 and 3, so the names show the colour id rather than
    // a default of 0.
    m_Ids.NewTextureId();
    RenderTextureDesc single{};
    ASSERT_TRUE(CreateNamedTexture(Describe(8, 8, 1), single, resources, "MirzelClippingMask_1", true, m_Ids,
                                   Caps(true, false)));
    RenderTextureDesc multi{};
    ASSERT_TRUE(CreateNamedTexture(Describe(8, 8, 4), multi, resources, "MirzelScratchLayerTexture", true, m_Ids,
                                   Caps(true, false)));
    std::vector<std::pair<uint32_t, std::string>> named;
    for (const DecodedCommand& command : DecodeResources(resources)) {
        if (command.Type == BRC_SetTextureName)
            named.emplace_back(command.Id, command.Name);
    }
    // The single-sampled texture is named after its own id 1; the multisampled pair sits at 2 and
    // 3, and its resolve texture appends "Resolved" but keeps the colour id 2.
    EXPECT_THAT(named, ElementsAre(std::pair(1u, std::string("MirzelClippingMask_1 1")),
                                   std::pair(2u, std::string("MirzelScratchLayerTexture 2")),
                                   std::pair(3u, std::string("MirzelScratchLayerTextureResolved 2"))));
}

TEST_F(NamedTextureTest, NoNamesWhileDebugNamesAreOff)
{
    BackendResourceBuffer resources;
    RenderTextureDesc out{};
    ASSERT_TRUE(CreateNamedTexture(Describe(8, 8, 4), out, resources, "MirzelCompositorTexture", true, m_Ids,
                                   Caps(true, false)));
    EXPECT_THAT(testing::Names(resources), IsEmpty());
    // Exactly two commands remain, the colour and resolve creations, with no naming command
    // between them.
    EXPECT_EQ(resources.CommandCount(), 2u);
}

TEST_F(NamedTextureTest, ACreationTheBufferCannotTakeIsRefusedWhole)
{
    bool created = false;
    // The allocation allowance rises from 0 until creation succeeds, at most ten tries, so each
    // early failure point meets the all-or-nothing check.
    for (int64_t allowed = 0; allowed < 10 && !created; ++allowed) {
        SCOPED_TRACE(allowed);
        BackendIdCounters ids;
        // Room for the colour texture's command only: the resolve texture's
        // needs the block to grow.
        BackendResourceBuffer resources(100, 0, 1);
        RenderTextureDesc out{};
        // Preset ids show that a refused creation leaves the output untouched.
        out.ColorId = 55;
        out.ResolveId = 66;
        out.DepthStencilId = 77;
        m_Allocator.FailAfter(allowed);
        created = CreateNamedTexture(Describe(64, 64, 4), out, resources, "Mirzel", true, ids, Caps(true, false));
        // Failing allocations are switched off before the checks so nothing after the call is
        // affected.
        m_Allocator.NeverFail();
        if (created) {
            EXPECT_EQ(resources.CommandCount(), 2u);
            EXPECT_EQ(out.ColorId, 0u);
            EXPECT_EQ(out.ResolveId, 1u);
        } else {
            EXPECT_EQ(resources.CommandCount(), 0u);
            EXPECT_EQ(out.ColorId, 55u);
            EXPECT_EQ(out.ResolveId, 66u);
            EXPECT_EQ(ids.NewTextureId(), 0u) << "no id taken";
        }
        EXPECT_EQ(out.DepthStencilId, 77u);
    }
    // Guards against the loop ending without ever reaching a successful creation.
    EXPECT_TRUE(created);
}

} // namespace
} // namespace mirzel
