/*
 * Tests the texture manager's cache of released surface textures: reuse, trimming by byte total
 * and by entry count, deferred destruction while another scene's processing still uses a texture,
 * and retry after a failed allocation. The fixture wires the manager to id counters, renderer
 * caps, a library command buffer with its mutex and a null backend, then registers scenes A and B.
 * Tests run BeginSceneFrame, create, destroy and EndSceneFrame calls, then decode the resource and
 * library buffers to count commands or collect destroyed ids. They also cover changelogs, wrapped
 * user textures, refused requests and texture updates. Looping tests call TearDown and SetUp
 * themselves to restart the manager each round.
 */
#include "ResourceTestSupport.h"

#include "image/PixelOperations.h"
#include "memory/ThreadScratchArena.h"
#include "resources/BackendIds.h"
#include "resources/TextureManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Scene ids registered in SetUp; the frame number passed with a scene (1, 2, 3) marks one
// processing of that scene.
constexpr uint32_t SceneA = 1;
constexpr uint32_t SceneB = 2;
// Stored in 64 bits, so products such as 5 * 1024 * MiB stay exact past the 32-bit range.
constexpr uint64_t MiB = 1 << 20;

class TextureManagerTest : public testing::StreamTest {
protected:
    // The owner holds raw pointers to fixture members, so those members must outlive m_Manager;
    // TearDown therefore resets the manager before clearing anything.
    void SetUp() override
    {
        StreamTest::SetUp();
        m_Caps = RendererCaps{};
        m_Caps.SupportsMultisampling = 1;
        m_Caps.ResolvesMultisampledTargets = 1;
        m_Manager = std::make_unique<TextureManager>();
        TextureManagerOwner owner;
        owner.Ids = &m_Ids;
        owner.Caps = &m_Caps;
        owner.LibraryBuffer = &m_Library;
        owner.LibraryMutex = &m_LibraryMutex;
        owner.Backend = &m_Backend;
        m_Manager->SetOwner(owner);
        m_Manager->AddScene(SceneA);
        m_Manager->AddScene(SceneB);
    }
    // The manager is destroyed first, while the buffers and mutex it points to still exist. The
    // buffers and the thread's free scratch arenas are then cleared, so the next SetUp, including
    // those called inside looping tests, starts empty.
    void TearDown() override
    {
        m_Manager.reset();
        m_Library.Clear();
        m_Resources.Clear();
        ThreadScratchScope::DestroyFreeArenas();
        StreamTest::TearDown();
    }

    // Only the id and size are set; every other request field keeps its default.
    ImageTextureRequest Surface(int32_t imageId, uint32_t width, uint32_t height)
    {
        ImageTextureRequest image;
        image.ImageId = imageId;
        image.Width = width;
        image.Height = height;
        return image;
    }

    // Decodes the whole buffer and adds one per command of the given type, because the bool
    // comparison converts to 0 or 1.
    uint32_t Count(const BackendResourceBuffer& buffer, uint32_t type)
    {
        uint32_t count = 0;
        for (const testing::DecodedCommand& c : testing::DecodeResources(buffer))
            count += c.Type == type;
        return count;
    }

    // Ids of destroy commands, in the order they were appended to the buffer.
    std::vector<uint32_t> Destroyed(const BackendResourceBuffer& buffer)
    {
        std::vector<uint32_t> ids;
        for (const testing::DecodedCommand& c : testing::DecodeResources(buffer)) {
            if (c.Type == BRC_DestroyTexture)
                ids.push_back(c.Id);
        }
        return ids;
    }

    // Surfaces of the given sizes (w x 1 RGBA8 texels), released into the
    // cache by scene A's processing 1, which then ends.
    void FillCache(const std::vector<uint32_t>& widths)
    {
        // Image ids run 100, 101 and so on in the order of widths; a w x 1 RGBA8 texture counts 4
        // * w bytes.
        m_Manager->BeginSceneFrame(SceneA, 1);
        for (size_t i = 0; i < widths.size(); ++i)
            ASSERT_TRUE(m_Manager->CreateImageSurfaceTexture(Surface(int32_t(100 + i), widths[i], 1),
                                                             PixelFormat::RGBA8, SceneA, m_Resources));
        for (size_t i = 0; i < widths.size(); ++i)
            ASSERT_TRUE(m_Manager->DestroyImageTexture(int32_t(100 + i), SceneA, m_Resources, &m_Library));
    }

    RendererCaps m_Caps;
    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Library;
    BackendResourceBuffer m_Resources;
    std::mutex m_LibraryMutex;
    RendererBackend* m_Backend = nullptr;
    std::unique_ptr<TextureManager> m_Manager;
};

// A 64 x 32 RGBA8 surface is 8192 bytes. It sits in the cache once scene A's processing 1 ends,
// and a same-size, same-format request in processing 2 takes it back: same color id, no create
// command, empty cache.
TEST_F(TextureManagerTest, ASurfaceCreatedAgainReusesTheReleasedTexture)
{
    m_Manager->BeginSceneFrame(SceneA, 1);
    ASSERT_TRUE(m_Manager->CreateImageSurfaceTexture(Surface(7, 64, 32), PixelFormat::RGBA8, SceneA, m_Resources));
    RenderTextureDesc first{};
    ASSERT_TRUE(m_Manager->GetRenderTargetTexture(7, first));
    ASSERT_TRUE(m_Manager->DestroyImageTexture(7, SceneA, m_Resources, &m_Library));
    m_Manager->EndSceneFrame(SceneA, 1);
    EXPECT_EQ(m_Manager->CachedBytes(), 64u * 32 * 4);

    m_Manager->BeginSceneFrame(SceneA, 2);
    m_Resources.Clear();
    ASSERT_TRUE(m_Manager->CreateImageSurfaceTexture(Surface(8, 64, 32), PixelFormat::RGBA8, SceneA, m_Resources));
    RenderTextureDesc second{};
    ASSERT_TRUE(m_Manager->GetRenderTargetTexture(8, second));
    EXPECT_EQ(second.ColorId, first.ColorId);
    EXPECT_EQ(Count(m_Resources, BRC_CreateTexture), 0u);
    EXPECT_EQ(m_Manager->CachedBytes(), 0u);
}

// Scene A's processing 1 has not ended when scene B asks for an equal surface, so the released
// texture stays unavailable and a new one is created.
TEST_F(TextureManagerTest, AnotherScenesTextureInFlightIsNotReused)
{
    m_Manager->BeginSceneFrame(SceneA, 1);
    ASSERT_TRUE(m_Manager->CreateImageSurfaceTexture(Surface(7, 64, 32), PixelFormat::RGBA8, SceneA, m_Resources));
    ASSERT_TRUE(m_Manager->DestroyImageTexture(7, SceneA, m_Resources, &m_Library));
    m_Manager->BeginSceneFrame(SceneB, 2);
    m_Resources.Clear();
    ASSERT_TRUE(m_Manager->CreateImageSurfaceTexture(Surface(8, 64, 32), PixelFormat::RGBA8, SceneB, m_Resources));
    EXPECT_EQ(Count(m_Resources, BRC_CreateTexture), 1u);
}

TEST_F(TextureManagerTest, ByteTrimTakesTheLargestFirst)
{
    // 100, 100 and 60 MiB: over 256 MiB, all go down to the 24 MiB soft limit.
    const uint32_t mib = uint32_t(MiB / 4);
    // Each width is w * MiB / 4 texels of 4 bytes, so each entry is w MiB.
    FillCache({100 * mib, 60 * mib, 100 * mib});
    m_Manager->EndSceneFrame(SceneA, 1);
    EXPECT_EQ(m_Manager->CachedBytes(), 0u);
    EXPECT_EQ(Destroyed(m_Library).size(), 3u);

    m_Library.Clear();
    // 20 + 100 + 100 + 40 = 260 MiB. Removing the largest first drops 100, 100 and then 40; that
    // leaves 20 MiB, within 24, so three destroys appear and the 20 MiB entry stays.
    FillCache({20 * mib, 100 * mib, 100 * mib, 40 * mib});
    m_Manager->EndSceneFrame(SceneA, 1);
    EXPECT_EQ(m_Manager->CachedBytes(), 20 * MiB);
    EXPECT_EQ(Destroyed(m_Library).size(), 3u);
}

TEST_F(TextureManagerTest, CachedBytesPassFourGiB)
{
    // Five 1 GiB surfaces: the total is counted in 64 bits, reported
    // saturated, and the trim still sees it above the maximum.
    m_Manager->BeginSceneFrame(SceneA, 1);
    for (int32_t image = 0; image < 5; ++image)
        ASSERT_TRUE(m_Manager->CreateImageSurfaceTexture(Surface(image, 16384, 16384), PixelFormat::RGBA8, SceneA,
                                                         m_Resources));
    for (int32_t image = 0; image < 5; ++image)
        ASSERT_TRUE(m_Manager->DestroyImageTexture(image, SceneA, m_Resources, &m_Library));
    // 5 GiB is 5,368,709,120 bytes, above UINT32_MAX (4,294,967,295), so only the 64-bit count
    // holds it exactly.
    EXPECT_EQ(m_Manager->CachedBytes(), 5 * 1024 * MiB);
    EXPECT_EQ(m_Manager->CacheBudget().CurrentBytes, UINT32_MAX);
    m_Manager->EndSceneFrame(SceneA, 1);
    EXPECT_EQ(m_Manager->CachedBytes(), 0u);
    EXPECT_EQ(Destroyed(m_Library).size(), 5u);
}

TEST_F(TextureManagerTest, CountTrimTakesTheSmallestFirst)
{
    std::vector<uint32_t> widths;
    // Widths run 65 down to 1, so creation order is the reverse of size order; the result
    // therefore shows the trim ordering by size, not by age.
    for (uint32_t i = 0; i < 65; ++i)
        widths.push_back(65 - i);
    FillCache(widths);
    m_Manager->EndSceneFrame(SceneA, 1);
    // 65 entries cut to 48 means 17 removed. The widths 1 to 65 sum to 2145 and 1 to 17 sum to
    // 153, which leaves 1992 texels, or 7968 bytes.
    EXPECT_EQ(m_Manager->CacheBudget().Count, 48u);
    // The 17 smallest (1 to 17 texels wide) went: 4 bytes each.
    EXPECT_EQ(m_Manager->CachedBytes(), 4u * (65 * 66 / 2 - 17 * 18 / 2));
}

TEST_F(TextureManagerTest, EvictedTexturesInUseWaitForTheirProcessing)
{
    // With fresh counters this surface gets backend id 0, which scene B's processing 2 then marks
    // as used.
    FillCache({8});
    m_Manager->BeginSceneFrame(SceneB, 2);
    RenderTextureDesc render{};
    m_Manager->MarkSceneTexture(SceneB, 0);
    m_Manager->SetCacheMaximumCount(0); // evicts the entry, still used by scene B
    m_Manager->EndSceneFrame(SceneA, 1);
    EXPECT_THAT(Destroyed(m_Library), IsEmpty());
    // An explicit trim still leaves the texture alone while scene B's processing 2 is open; only
    // that processing's end destroys it.
    m_Manager->TrimTextureCache();
    EXPECT_THAT(Destroyed(m_Library), IsEmpty());
    m_Manager->EndSceneFrame(SceneB, 2);
    EXPECT_THAT(Destroyed(m_Library), ElementsAre(0u));
    // Image 100 was released inside FillCache, and after its texture's destruction the id still
    // resolves to no render target.
    EXPECT_FALSE(m_Manager->GetRenderTargetTexture(100, render));
}

TEST_F(TextureManagerTest, AFailedDeferralKeepsTheTextureCached)
{
    // Each allocation of a trim that defers textures in use fails in turn:
    // none of them is destroyed early, none is lost.
    for (int64_t successes = 0; successes < 4; ++successes) {
        SCOPED_TRACE(successes);
        // m_Ids is never reset by TearDown or SetUp, so round k creates ids 2k and 2k+1; with
        // successes 3 they are 6 and 7.
        TearDown();
        SetUp();
        FillCache({8, 16});
        const uint32_t first = 2 * uint32_t(successes); // the ids run on
        m_Manager->BeginSceneFrame(SceneB, 2);
        m_Manager->MarkSceneTexture(SceneB, first);
        m_Manager->MarkSceneTexture(SceneB, first + 1);
        // Lets `successes` allocations through before failing, so over the four rounds each
        // allocation step of the deferring trim fails once.
        m_Allocator.FailAfter(successes);
        m_Manager->SetCacheMaximumCount(0);
        m_Allocator.NeverFail();
        EXPECT_THAT(Destroyed(m_Library), IsEmpty());
        m_Manager->EndSceneFrame(SceneB, 2);
        m_Manager->EndSceneFrame(SceneA, 1);
        m_Manager->DestroyResources();
        // Ending both processings and destroying all resources must yield each of the two ids
        // exactly once; the ids are sorted because their order is not checked.
        std::vector<uint32_t> destroyed = Destroyed(m_Library);
        std::sort(destroyed.begin(), destroyed.end());
        EXPECT_THAT(destroyed, ElementsAre(first, first + 1));
    }
}

TEST_F(TextureManagerTest, ARefusedDestructionIsRetriedAtTheNextFrame)
{
    // The buffer taking the destroy command cannot grow: the texture is not
    // forgotten, the next frame's end destroys it in the library's buffer.
    for (const bool surface : {false, true}) {
        SCOPED_TRACE(surface);
        TearDown();
        SetUp();
        uint32_t textureId = 0;
        // Surface case: a cached surface is evicted while allocation fails. Plain case: an image
        // texture is destroyed with no library buffer while m_Resources cannot grow.
        if (surface) {
            m_Manager->BeginSceneFrame(SceneA, 1);
            ASSERT_TRUE(
                m_Manager->CreateImageSurfaceTexture(Surface(3, 8, 1), PixelFormat::RGBA8, SceneA, m_Resources));
            RenderTextureDesc render{};
            ASSERT_TRUE(m_Manager->GetRenderTargetTexture(3, render));
            textureId = render.ColorId;
            ASSERT_TRUE(m_Manager->DestroyImageTexture(3, SceneA, m_Resources, &m_Library));
            m_Manager->EndSceneFrame(SceneA, 1);
            // Cleared so the only destroy seen later is the retried one.
            m_Library.Clear();
            m_Allocator.FailAfter(0);
            m_Manager->SetCacheMaximumCount(0);
        } else {
            ASSERT_TRUE(m_Manager->CreateImageTexture(Surface(3, 4, 4), nullptr, m_Resources));
            TextureRecord record{};
            ASSERT_TRUE(m_Manager->FindTexture(3, record));
            textureId = record.TextureId;
            m_Resources.Clear();
            m_Allocator.FailAfter(0);
            ASSERT_TRUE(m_Manager->DestroyImageTexture(3, SceneA, m_Resources, nullptr));
        }
        m_Allocator.NeverFail();
        EXPECT_THAT(Destroyed(m_Resources), IsEmpty());
        EXPECT_THAT(Destroyed(m_Library), IsEmpty());
        // The refused destruction leaves at least one logged text.
        EXPECT_FALSE(m_Handler.Texts().empty());

        m_Manager->BeginSceneFrame(SceneB, 2);
        m_Manager->EndSceneFrame(SceneB, 2);
        EXPECT_THAT(Destroyed(m_Library), ElementsAre(textureId));
        m_Manager->BeginSceneFrame(SceneB, 3);
        m_Manager->EndSceneFrame(SceneB, 3);
        // m_Library is not cleared between the two frames, so one element here means processing 3
        // added no second destroy.
        EXPECT_THAT(Destroyed(m_Library), ElementsAre(textureId));
    }
}

TEST_F(TextureManagerTest, ChangelogsCarryOnlyWhatIsLeft)
{
    ImageTextureRequest image = Surface(3, 4, 4);
    ASSERT_TRUE(m_Manager->CreateImageTexture(image, nullptr, m_Resources));
    ASSERT_TRUE(m_Manager->CreateImageTexture(Surface(4, 4, 4), nullptr, m_Resources));
    // Image 3 is created and destroyed before any changelog is applied, so the collection only
    // ever receives image 4.
    ASSERT_TRUE(m_Manager->DestroyImageTexture(3, SceneA, m_Resources, nullptr));
    IdHashMap<TextureRecord> collection;
    m_Manager->ApplyResourceChangelog(SceneA, collection);
    EXPECT_EQ(collection.Size(), 1u);
    EXPECT_NE(collection.Find(4), nullptr);
    ASSERT_TRUE(m_Manager->DestroyImageTexture(4, SceneA, m_Resources, nullptr));
    m_Manager->ApplyResourceChangelog(SceneA, collection);
    EXPECT_EQ(collection.Size(), 0u);
    // Scene 9 was never added, so the collection is left as it was and one text is logged.
    m_Manager->ApplyResourceChangelog(9, collection);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Cannot update missing resource changelog for scene with ID: 9"));
}

TEST_F(TextureManagerTest, WrappedTexturesAreRepointedUnderTheirId)
{
    UserTextureRequest request;
    request.ImageId = 4;
    request.Desc.Width = 16;
    request.Desc.Height = 16;
    request.Desc.SampleCount = 4;
    request.UserValue = 77;
    ASSERT_TRUE(m_Manager->WrapUserTexture(request, m_Resources));
    IdHashMap<TextureRecord> collection;
    m_Manager->ApplyResourceChangelog(SceneA, collection);
    ASSERT_NE(collection.Find(4), nullptr);
    // The record holds a sample count of 1 although 4 was requested.
    EXPECT_EQ(collection.Find(4)->Desc.SampleCount, 1u);

    request.Desc.Flags = 0x100;
    request.UserValue = 78;
    ASSERT_TRUE(m_Manager->ChangeWrappedTexture(request, m_Resources));
    m_Manager->ApplyResourceChangelog(SceneA, collection);
    EXPECT_EQ(collection.Find(4)->UserValue, 78u);
    std::vector<uint32_t> types;
    for (const testing::DecodedCommand& c : testing::DecodeResources(m_Resources))
        types.push_back(c.Type);
    // The change destroys the old wrapped texture and wraps the new one under the same image id 4,
    // and the next changelog carries user value 78.
    EXPECT_THAT(types, ElementsAre(BRC_WrapUserTexture, BRC_DestroyTexture, BRC_WrapUserTexture));

    request.ImageId = 5;
    // Image 5 was never wrapped, so the change is refused and logs two texts.
    EXPECT_FALSE(m_Manager->ChangeWrappedTexture(request, m_Resources));
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Trying to Change missing wrapped texture!", "ID: 5"));
}

TEST_F(TextureManagerTest, RefusalsAndMissingImages)
{
    EXPECT_FALSE(m_Manager->CreateImageTexture(Surface(1, 0, 10), nullptr, m_Resources));
    EXPECT_FALSE(m_Manager->CreateImageSurfaceTexture(Surface(1, 10, 0), PixelFormat::RGBA8, SceneA, m_Resources));
    EXPECT_FALSE(m_Manager->UpdateImageTexture(5, nullptr, m_Resources));
    EXPECT_FALSE(m_Manager->DestroyImageTexture(5, SceneA, m_Resources, nullptr));
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre("Assert failure: Cannot create texture for image with width/height of zero! ",
                            "Assert failure: Cannot create texture for image with width/height of zero! ",
                            "Trying to update missing texture!", "ID: 5", "Trying to destroy missing texture!",
                            "ID: 5"));
    // An update without frame memory appends nothing.
    ASSERT_TRUE(m_Manager->CreateImageTexture(Surface(2, 2, 2), nullptr, m_Resources));
    m_Resources.Clear();
    m_Handler.Clear();
    // 16 zero bytes are the 2 x 2 RGBA8 texels of image 2; no secondary scratch arena is set here.
    const uint8_t pixels[16] = {};
    EXPECT_FALSE(m_Manager->UpdateImageTexture(2, pixels, m_Resources));
    EXPECT_EQ(m_Resources.CommandCount(), 0u);
}

TEST_F(TextureManagerTest, UpdatesLiveInTheFrameMemory)
{
    // With resource-state tracking on, the update command is enclosed by two transition commands.
    m_Caps.SwapRedBlueOnUpload = 1;
    m_Caps.TracksResourceStates = 1;
    ASSERT_TRUE(m_Manager->CreateImageTexture(Surface(2, 1, 1), nullptr, m_Resources));
    ThreadScratchArena* frame = ThreadScratchArena::Create(4096);
    ASSERT_NE(frame, nullptr);
    // Makes the 4096-byte arena the thread's frame memory, which the update needs to succeed.
    ThreadScratchArena::SetSecondary(frame);
    m_Resources.Clear();
    const uint8_t pixel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(m_Manager->UpdateImageTexture(2, pixel, m_Resources));
    std::vector<uint32_t> types;
    for (const testing::DecodedCommand& c : testing::DecodeResources(m_Resources))
        types.push_back(c.Type);
    EXPECT_THAT(types, ElementsAre(BRC_TransitionTexture, BRC_UpdateTexture, BRC_TransitionTexture));
    // Unset before Destroy so the thread's secondary arena never refers to a destroyed one.
    ThreadScratchArena::SetSecondary(nullptr);
    ThreadScratchArena::Destroy(frame);
}

TEST(PixelOperationsTest, SwapRedBlue)
{
    const uint8_t source[6] = {1, 2, 3, 4, 9, 8};
    uint8_t destination[6] = {};
    // Bytes 0 and 2 of the one full 4-byte texel swap; the 2 trailing bytes (9, 8) are copied
    // unchanged into the zeroed destination.
    SwapRedBlue(source, destination, 6);
    EXPECT_THAT(destination, ElementsAre(3, 2, 1, 4, 9, 8));
}

} // namespace
} // namespace mirzel
