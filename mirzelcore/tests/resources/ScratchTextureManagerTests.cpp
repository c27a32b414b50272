#include "ResourceTestSupport.h"

#include "resources/BackendIds.h"
#include "resources/RectPacker.h"
#include "resources/ScratchTextureManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t Scene = 1;
constexpr uint32_t OtherScene = 2;

class ScratchTextureManagerTest : public testing::StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        m_Caps = RendererCaps{};
        m_Manager = std::make_unique<ScratchTextureManager>();
        TextureManagerOwner owner;
        owner.Ids = &m_Ids;
        owner.Caps = &m_Caps;
        owner.LibraryBuffer = &m_Library;
        owner.LibraryMutex = &m_LibraryMutex;
        m_Manager->SetOwner(owner);
        for (uint32_t key : {ScratchTextureManager::AllScenes, Scene, OtherScene})
            ASSERT_TRUE(m_Manager->RegisterScene(key));
        m_Manager->BeginSceneFrame(Scene, 1);
        // Stands for the render context: what the scratch textures report
        // through the frame's resource buffer.
        BackendResourceBuffer::NotificationHook hook;
        hook.Owner = &m_Reported;
        hook.Append = [](void* list, const RenderTextureDesc& target) {
            static_cast<std::vector<uint32_t>*>(list)->push_back(target.ColorId);
            return true;
        };
        m_Resources.SetNotificationHook(hook);
    }
    void TearDown() override
    {
        m_Manager.reset();
        m_Library.Clear();
        m_Resources.Clear();
        StreamTest::TearDown();
    }

    ScratchLayerRequest Layer(float width, float height)
    {
        ScratchLayerRequest layer;
        layer.Width = width;
        layer.Height = height;
        return layer;
    }

    uint32_t Count(uint32_t type)
    {
        uint32_t count = 0;
        for (const testing::DecodedCommand& c : testing::DecodeResources(m_Library))
            count += c.Type == type;
        return count;
    }

    RendererCaps m_Caps;
    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Library;
    BackendResourceBuffer m_Resources;
    std::vector<uint32_t> m_Reported;
    std::mutex m_LibraryMutex;
    std::unique_ptr<ScratchTextureManager> m_Manager;
};

TEST_F(ScratchTextureManagerTest, LayerTextureSizes)
{
    std::vector<ScratchLayerRequest> layers = {Layer(1030, 200), Layer(0, 50), Layer(20, 20), Layer(20, 20)};
    layers[3].SameTargetAs = 2;
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, layers.data(), uint32_t(layers.size())));
    EXPECT_EQ(layers[0].TextureWidth, 1088u);
    EXPECT_EQ(layers[0].TextureHeight, 1024u);
    EXPECT_EQ(layers[1].TextureId, InvalidBackendId);
    // The small layer shares the first texture; its duplicate copies it.
    EXPECT_EQ(layers[2].TextureId, layers[0].TextureId);
    EXPECT_EQ(layers[3].TextureId, layers[2].TextureId);
    EXPECT_EQ(layers[3].X, layers[2].X);
    EXPECT_EQ(layers[3].Y, layers[2].Y);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Trying to pack a rect (w:0, h:50) for sublayer with negative or "
                                               "empty size! Will set the sublayer's rectangle to an empty one!"));
    EXPECT_EQ(m_Manager->PoolEntryCount(0), 1u);
    EXPECT_EQ(m_Manager->PoolBytes(0), 1088u * 1024 * 4);
}

TEST_F(ScratchTextureManagerTest, LayerTexturesAreClampedAndSquared)
{
    m_Manager->SetMaxTextureSize(512, 512);
    ScratchLayerRequest layer = Layer(100, 100);
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, &layer, 1));
    EXPECT_EQ(layer.TextureWidth, 512u);
    EXPECT_EQ(layer.TextureHeight, 512u);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Scratch texture width (1024) exceeds maximum of 512, clamping!",
                                               "Scratch texture height (1024) exceeds maximum of 512, clamping!"));
}

TEST_F(ScratchTextureManagerTest, PoolsTrimAboveTheirMaximumsOnly)
{
    // Three 8064-texel square layer textures (about 248 MiB each): above
    // 512 MiB the pool sheds textures down to 256 MiB.
    std::vector<ScratchLayerRequest> big(3, Layer(8000, 8000));
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, big.data(), 3));
    EXPECT_EQ(m_Manager->PoolEntryCount(0), 3u);
    m_Manager->EndSceneFrame(Scene, 1);
    EXPECT_EQ(m_Manager->PoolEntryCount(0), 1u);
    EXPECT_EQ(Count(BRC_DestroyTexture), 2u);

    // 40 textures within the byte budget: down to 16 by count.
    m_Manager->ClearPool(0);
    m_Manager->BeginSceneFrame(Scene, 2);
    std::vector<ScratchLayerRequest> many(40, Layer(1025, 1000));
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, many.data(), 40));
    m_Manager->EndSceneFrame(Scene, 2);
    EXPECT_EQ(m_Manager->PoolEntryCount(0), 16u);
}

TEST_F(ScratchTextureManagerTest, TexturesInUseByAnotherSceneAreDeferred)
{
    std::vector<ScratchLayerRequest> big(3, Layer(8000, 8000));
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, big.data(), 3));
    m_Manager->BeginSceneFrame(OtherScene, 5);
    std::vector<ScratchLayerRequest> alsoBig(3, Layer(8000, 8000));
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(OtherScene, alsoBig.data(), 3));
    m_Manager->EndSceneFrame(Scene, 1);
    EXPECT_EQ(Count(BRC_DestroyTexture), 0u);
    m_Manager->EndSceneFrame(OtherScene, 5);
    EXPECT_EQ(Count(BRC_DestroyTexture), 2u);
}

TEST_F(ScratchTextureManagerTest, TexturesInUseSurviveFailedAllocations)
{
    // Each allocation of the trims fails in turn: a texture in use is never
    // destroyed early, and every texture is destroyed once in the end.
    for (int64_t successes = 0; successes < 6; ++successes) {
        SCOPED_TRACE(successes);
        TearDown();
        SetUp();
        std::vector<ScratchLayerRequest> big(3, Layer(8000, 8000));
        ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, big.data(), 3));
        m_Manager->BeginSceneFrame(OtherScene, 5);
        std::vector<ScratchLayerRequest> alsoBig(3, Layer(8000, 8000));
        ASSERT_TRUE(m_Manager->AllocateScratchLayers(OtherScene, alsoBig.data(), 3));
        m_Allocator.FailAfter(successes);
        m_Manager->EndSceneFrame(Scene, 1);
        m_Manager->ClearPool(0);
        m_Allocator.NeverFail();
        EXPECT_EQ(Count(BRC_DestroyTexture), 0u);
        m_Manager->EndSceneFrame(OtherScene, 5);
        m_Manager->DestroyResources();
        EXPECT_EQ(Count(BRC_DestroyTexture), Count(BRC_CreateTexture));
    }
}

TEST_F(ScratchTextureManagerTest, DepthStencilTexturesAreReusedAcrossProcessings)
{
    const DepthStencilDesc desc{64, 32, 1, 0};
    ScratchDepthEntry first{};
    ScratchDepthEntry second{};
    ASSERT_TRUE(m_Manager->AcquireDepthStencilTexture(desc, first, Scene));
    ASSERT_TRUE(m_Manager->AcquireDepthStencilTexture(desc, second, Scene));
    EXPECT_NE(first.Id, second.Id);
    m_Manager->EndSceneFrame(Scene, 1);
    m_Manager->BeginSceneFrame(Scene, 2);
    ScratchDepthEntry again{};
    ASSERT_TRUE(m_Manager->AcquireDepthStencilTexture(desc, again, Scene));
    EXPECT_EQ(again.Id, first.Id);
    EXPECT_EQ(Count(BRC_CreateDepthStencilTexture), 2u);

    ScratchDepthEntry none{};
    EXPECT_FALSE(m_Manager->AcquireDepthStencilTexture(DepthStencilDesc{0, 100, 1, 0}, none, Scene));
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Assert failure: Cannot create DS texture with width/height of zero! "));
}

TEST_F(ScratchTextureManagerTest, AtlasRegionsHonourExclusionsAndExactSizes)
{
    TextureDesc request{};
    request.Width = 100;
    request.Height = 50;
    request.SampleCount = 1;
    request.Format = PixelFormat::RGBA8;
    m_Manager->SetMinimumAtlasSize(768);
    ScratchRegion a{};
    ASSERT_TRUE(m_Manager->AllocateAtlasRegion(request, Scene, m_Resources, nullptr, 0, 0, a));
    EXPECT_EQ(a.Target.Texture.Width, 768u);
    EXPECT_EQ(a.Target.Texture.Height, 768u);
    ScratchRegion b{};
    ASSERT_TRUE(m_Manager->AllocateAtlasRegion(request, Scene, m_Resources, nullptr, 0, 0, b));
    EXPECT_EQ(b.Target.ColorId, a.Target.ColorId);
    EXPECT_TRUE(b.X >= a.X + a.Width || b.Y >= a.Y + a.Height);
    ScratchRegion c{};
    ASSERT_TRUE(m_Manager->AllocateAtlasRegion(request, Scene, m_Resources, &a.Target, 1, AtlasExactSize, c));
    EXPECT_NE(c.Target.ColorId, a.Target.ColorId);
    EXPECT_EQ(c.Target.Texture.Width, 100u);
    EXPECT_EQ(c.Target.Texture.Height, 50u);
    EXPECT_TRUE(m_Manager->ReleaseScratchTexture(Scene, c.Target));
    EXPECT_FALSE(m_Manager->ReleaseScratchTexture(OtherScene, c.Target));
}

// A whole-texture region drawn every frame takes its texture again, unless
// this processing already holds it.
TEST_F(ScratchTextureManagerTest, AWholeTextureRegionIsRestartedOnlyWhenNoProcessingUnderWayHoldsIt)
{
    TextureDesc request{};
    request.Width = 256;
    request.Height = 256;
    request.SampleCount = 4;
    request.Format = PixelFormat::R8;
    const auto page = [&](ScratchRegion& out) {
        return m_Manager->AllocateAtlasRegion(request, Scene, m_Resources, nullptr, 0, AtlasNoMargin | AtlasExactSize,
                                              out);
    };
    ScratchRegion first{};
    ASSERT_TRUE(page(first));
    // This processing holds it: a second page needs a texture of its own.
    EXPECT_FALSE(m_Manager->RestartAtlasTexture(Scene, first.Target));
    ScratchRegion second{};
    ASSERT_TRUE(page(second));
    EXPECT_NE(second.Target.ColorId, first.Target.ColorId);
    m_Manager->EndSceneFrame(Scene, 1);

    m_Manager->BeginSceneFrame(Scene, 2);
    ASSERT_TRUE(m_Manager->RestartAtlasTexture(Scene, first.Target));
    ScratchRegion again{};
    ASSERT_TRUE(page(again));
    EXPECT_EQ(again.Target.ColorId, first.Target.ColorId);
    EXPECT_EQ(again.X, 0u);
    EXPECT_EQ(again.Y, 0u);
    EXPECT_EQ(m_Manager->PoolEntryCount(1), 2u);
    m_Manager->EndSceneFrame(Scene, 2);

    // A texture of another size, or none of the scene's, is refused.
    m_Manager->BeginSceneFrame(Scene, 3);
    RenderTextureDesc resized = first.Target;
    resized.Texture.Width = 512;
    EXPECT_FALSE(m_Manager->RestartAtlasTexture(Scene, resized));
    RenderTextureDesc unknown = first.Target;
    unknown.ColorId = 999;
    EXPECT_FALSE(m_Manager->RestartAtlasTexture(Scene, unknown));
    EXPECT_FALSE(m_Manager->RestartAtlasTexture(OtherScene, first.Target));
    m_Manager->EndSceneFrame(Scene, 3);

    // The page may land in an earlier texture instead: the restarted one,
    // emptied, is reported with the region that does land in it.
    m_Manager->BeginSceneFrame(Scene, 4);
    ASSERT_TRUE(m_Manager->RestartAtlasTexture(Scene, second.Target));
    m_Reported.clear();
    ScratchRegion elsewhere{};
    ASSERT_TRUE(page(elsewhere));
    EXPECT_EQ(elsewhere.Target.ColorId, first.Target.ColorId);
    ScratchRegion inRestarted{};
    ASSERT_TRUE(page(inRestarted));
    EXPECT_EQ(inRestarted.Target.ColorId, second.Target.ColorId);
    EXPECT_EQ(inRestarted.X, 0u);
    EXPECT_EQ(inRestarted.Y, 0u);
    EXPECT_THAT(m_Reported, ElementsAre(first.Target.ColorId, second.Target.ColorId));
    m_Manager->EndSceneFrame(Scene, 4);
}

// An atlas texture serves each later processing of its scene afresh, even
// while an earlier one is still under way (it runs first): the first region
// of every processing takes the first place again and reports the texture
// (its old pixels are cleared at its first bind); later regions of a
// processing are not reported and never overlap it. Layer textures are
// reported when they are made.
// The library's own pack serves every scene: there a processing under way
// keeps its regions.
TEST_F(ScratchTextureManagerTest, AtlasTexturesServeLaterProcessingsAfresh)
{
    TextureDesc request{};
    request.Width = 100;
    request.Height = 50;
    request.SampleCount = 1;
    request.Format = PixelFormat::RGBA8;
    // The region, and the textures reported while placing it.
    struct Placed {
        ScratchRegion Region;
        std::vector<uint32_t> Reported;
    };
    const auto place = [&](uint32_t key) {
        Placed placed{};
        m_Reported.clear();
        EXPECT_TRUE(m_Manager->AllocateAtlasRegion(request, key, m_Resources, nullptr, 0, 0, placed.Region));
        placed.Reported = m_Reported;
        return placed;
    };
    const auto apart = [](const ScratchRegion& a, const ScratchRegion& b) {
        return b.X >= a.X + a.Width || a.X >= b.X + b.Width || b.Y >= a.Y + a.Height || a.Y >= b.Y + b.Height;
    };
    const auto [first, firstReported] = place(Scene);
    const auto [second, secondReported] = place(Scene);
    EXPECT_THAT(firstReported, ElementsAre(first.Target.ColorId)); // a new texture
    EXPECT_TRUE(secondReported.empty());
    EXPECT_EQ(second.Target.ColorId, first.Target.ColorId);
    EXPECT_TRUE(apart(first, second));

    m_Manager->BeginSceneFrame(Scene, 2);
    const auto [again, againReported] = place(Scene);
    const auto [next, nextReported] = place(Scene);
    EXPECT_EQ(again.Target.ColorId, first.Target.ColorId);
    EXPECT_EQ(again.X, first.X);
    EXPECT_EQ(again.Y, first.Y);
    EXPECT_THAT(againReported, ElementsAre(first.Target.ColorId));
    EXPECT_TRUE(nextReported.empty());
    EXPECT_TRUE(apart(again, next));
    // A region asked for in the texture itself is not reported again.
    m_Reported.clear();
    ScratchRegion inside{};
    EXPECT_TRUE(m_Manager->AcquireScratchTexture(Scene, 20, 20, first.Target, m_Resources, inside));
    EXPECT_TRUE(m_Reported.empty());
    m_Manager->EndSceneFrame(Scene, 1);
    m_Manager->EndSceneFrame(Scene, 2);
    EXPECT_EQ(m_Manager->PoolEntryCount(1), 1u);
    // The first region of a processing asked for in the texture itself
    // reports it too.
    m_Manager->BeginSceneFrame(Scene, 5);
    m_Reported.clear();
    EXPECT_TRUE(m_Manager->AcquireScratchTexture(Scene, 20, 20, first.Target, m_Resources, inside));
    EXPECT_THAT(m_Reported, ElementsAre(first.Target.ColorId));
    m_Manager->EndSceneFrame(Scene, 5);

    request.Format = PixelFormat::R8; // none of the scene's textures
    m_Manager->BeginSceneFrame(ScratchTextureManager::AllScenes, 3);
    const auto [shared, sharedReported] = place(ScratchTextureManager::AllScenes);
    m_Manager->BeginSceneFrame(ScratchTextureManager::AllScenes, 4);
    const auto [later, laterReported] = place(ScratchTextureManager::AllScenes);
    EXPECT_EQ(later.Target.ColorId, shared.Target.ColorId);
    EXPECT_THAT(sharedReported, ElementsAre(shared.Target.ColorId));
    EXPECT_TRUE(laterReported.empty());
    EXPECT_TRUE(apart(shared, later));
    EXPECT_EQ(m_Manager->PoolEntryCount(1), 2u);

    // Layer textures: each new one, once.
    m_Manager->BeginSceneFrame(Scene, 6);
    std::vector<ScratchLayerRequest> layers{Layer(900, 900), Layer(900, 900), Layer(10, 10)};
    m_Reported.clear();
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, layers.data(), 3, &m_Resources));
    EXPECT_THAT(m_Reported, ElementsAre(layers[0].TextureId, layers[1].TextureId));
    EXPECT_NE(layers[0].TextureId, layers[1].TextureId);
    m_Reported.clear();
    ASSERT_TRUE(m_Manager->AllocateScratchLayers(Scene, layers.data(), 3, &m_Resources));
    EXPECT_TRUE(m_Reported.empty());
    m_Manager->EndSceneFrame(Scene, 6);
}

// Two scenes share the atlas pool: a scene takes up a texture another scene
// made, with a packer of its own and a clear at its first region, once no
// processing under way holds it; while one does, it makes its own.
TEST_F(ScratchTextureManagerTest, AnotherScenesAtlasTextureIsTakenUpOnlyWhenNoProcessingHoldsIt)
{
    TextureDesc request{};
    request.Width = 100;
    request.Height = 50;
    request.SampleCount = 1;
    request.Format = PixelFormat::RGBA8;
    const auto place = [&](uint32_t key, ScratchRegion& out) {
        m_Reported.clear();
        return m_Manager->AllocateAtlasRegion(request, key, m_Resources, nullptr, 0, 0, out);
    };
    ScratchRegion made{};
    ASSERT_TRUE(place(Scene, made));

    // The scene's processing 1 is under way: the other scene cannot know
    // what it placed there.
    m_Manager->BeginSceneFrame(OtherScene, 2);
    ScratchRegion own{};
    ASSERT_TRUE(place(OtherScene, own));
    EXPECT_NE(own.Target.ColorId, made.Target.ColorId);
    m_Manager->EndSceneFrame(Scene, 1);
    m_Manager->EndSceneFrame(OtherScene, 2);

    // Each scene's later processing takes the first texture again, the
    // other scene's first time with its region reported for the clear.
    m_Manager->BeginSceneFrame(OtherScene, 3);
    ScratchRegion taken{};
    ASSERT_TRUE(place(OtherScene, taken));
    EXPECT_EQ(taken.Target.ColorId, made.Target.ColorId);
    EXPECT_THAT(m_Reported, ElementsAre(made.Target.ColorId));
    ScratchRegion next{};
    ASSERT_TRUE(place(OtherScene, next));
    EXPECT_EQ(next.Target.ColorId, made.Target.ColorId);
    EXPECT_TRUE(m_Reported.empty());
    EXPECT_TRUE(next.X >= taken.X + taken.Width || next.Y >= taken.Y + taken.Height);
    m_Manager->EndSceneFrame(OtherScene, 3);
    m_Manager->BeginSceneFrame(Scene, 4);
    ScratchRegion again{};
    ASSERT_TRUE(place(Scene, again));
    EXPECT_EQ(again.Target.ColorId, made.Target.ColorId);
    m_Manager->EndSceneFrame(Scene, 4);

    EXPECT_EQ(m_Manager->PoolEntryCount(1), 2u);
    EXPECT_TRUE(m_Handler.Texts().empty()) << m_Handler.Texts()[0];
}

// Atlas requests are clamped to the largest texture as layers are: a
// billion-texel mask request makes a texture, and a packer, of the maximum.
TEST_F(ScratchTextureManagerTest, AtlasRequestsAreClampedToTheLargestTexture)
{
    m_Manager->SetMaxTextureSize(4096, 2048);
    TextureDesc request{};
    request.Width = 1'000'000'000;
    request.Height = 100;
    request.SampleCount = 1;
    request.Format = PixelFormat::R8;
    struct Case {
        const char* Name;
        uint32_t Flags;
        uint32_t TextureWidth;
        uint32_t TextureHeight;
    };
    const Case cases[] = {
        {"exact size", AtlasNoMargin | AtlasExactSize, 4096, 100},
        {"square", 0, 4096, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Handler.Clear();
        ScratchRegion region{};
        ASSERT_TRUE(m_Manager->AllocateAtlasRegion(request, Scene, m_Resources, nullptr, 0, c.Flags, region));
        EXPECT_EQ(region.Target.Texture.Width, c.TextureWidth);
        EXPECT_EQ(region.Target.Texture.Height, c.TextureHeight);
        EXPECT_LE(region.X + region.Width, c.TextureWidth);
        EXPECT_LE(region.Y + region.Height, c.TextureHeight);
        EXPECT_THAT(m_Handler.Texts(),
                    ElementsAre("Scratch texture width (1000000000) exceeds maximum of 4096, clamping!"));
        // The next case makes a texture of its own.
        request.Format = PixelFormat::RGBA8;
    }
}

class RectPackerTest : public testing::StreamTest { };

TEST_F(RectPackerTest, GrowsOneSideAtATime)
{
    RectPacker packer(2048);
    uint32_t x = 0;
    uint32_t y = 0;
    ASSERT_TRUE(packer.Insert(300, 10, x, y));
    EXPECT_EQ(packer.Width(), 512u);
    EXPECT_EQ(packer.Height(), 16u);
    ASSERT_TRUE(packer.Insert(400, 10, x, y));
    EXPECT_EQ(packer.Height(), 32u);
    EXPECT_EQ(y, 16u);
    EXPECT_FALSE(packer.Insert(2049, 1, x, y));
}

TEST_F(RectPackerTest, FourTexelRectanglesTakeRoom)
{
    RectPacker packer(64);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(packer.Insert(4, 4, x1, y1));
    ASSERT_TRUE(packer.Insert(4, 4, x2, y2));
    EXPECT_TRUE(x1 != x2 || y1 != y2);
    ASSERT_TRUE(packer.InsertPadded(0, 7, x1, y1));
    EXPECT_EQ(x1, 0u);
}

TEST_F(RectPackerTest, PackedRectanglesNeverOverlap)
{
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<uint32_t> side(1, 90);
        RectPacker packer(1024);
        struct Placed {
            uint32_t X, Y, W, H;
        };
        std::vector<Placed> placed;
        for (int i = 0; i < 300; ++i) {
            const uint32_t w = side(random);
            const uint32_t h = side(random);
            uint32_t x = 0;
            uint32_t y = 0;
            if (!packer.InsertPadded(w, h, x, y))
                continue;
            for (const Placed& p : placed)
                ASSERT_TRUE(x + w + 2 <= p.X - 2 || p.X + p.W + 2 <= x - 2 || y + h + 2 <= p.Y - 2 ||
                            p.Y + p.H + 2 <= y - 2)
                    << i;
            ASSERT_LE(x + w + 2, packer.Width());
            ASSERT_LE(y + h + 2, packer.Height());
            placed.push_back(Placed{x, y, w, h});
        }
        EXPECT_GT(placed.size(), 50u);
    }
}

} // namespace
} // namespace mirzel
