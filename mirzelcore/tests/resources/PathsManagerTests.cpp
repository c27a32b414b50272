/*
 * Checks PathBuffersCache, PathBuffersCacheRing and PathsManager. The cache holds reusable
 * vertex/index buffer pairs with byte and count trimming. PathsManager tessellates SharedPathData
 * into backend buffers, records their commands, queues uploads per processing, holds released
 * tessellations until a processing reaches their stamp, and keeps per-scene caches and changelogs.
 * The fixture wires the manager to id counters, a RecordingBackend that keeps mapped buffer
 * memory, a library buffer for immediate destroys, and an atomic counter whose value stamps each
 * release. The checks decode command buffers to see what was created, named or destroyed, and
 * search the logged messages.
 */
#include "ResourceTestSupport.h"

#include "memory/ThreadScratchArena.h"
#include "path/SharedPathData.h"
#include "resources/BackendIds.h"
#include "resources/PathBuffersCache.h"
#include "resources/PathsManager.h"
#include "resources/PathTessellationLookup.h"
#include "stream/BackendCommandTypes.h"
#include "threading/RenderThread.h"

#include <mirzel/testing/RecordingBackend.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

// Both scenes are registered by Make; 77 is used below as a scene that never was.
constexpr uint32_t SceneA = 1;
constexpr uint32_t SceneB = 2;

struct PathDataReleaser {
    void operator()(SharedPathData* data) const
    {
        if (data)
            data->Release();
    }
};
using PathDataPtr = std::unique_ptr<SharedPathData, PathDataReleaser>;

// A closed polygon through the given points.
PathDataPtr Polygon(std::initializer_list<Vec2> points)
{
    PathDataPtr data(SharedPathData::Create(0));
    bool first = true;
    for (Vec2 p : points) {
        data->Reserve(16);
        if (first)
            data->AppendMoveTo(p);
        else
            data->AppendLineTo(p);
        first = false;
    }
    data->Reserve(8);
    data->AppendClose();
    return data;
}

PathDataPtr Square(float size = 10.0f)
{
    // Corners in order (0,0), (size,0), (size,size), (0,size), so different sizes give different
    // shapes.
    return Polygon({{0, 0}, {size, 0}, {size, size}, {0, size}});
}

// The byte size comes from PathBuffersBytes, so entries match what the cache computes; Processing
// is the release stamp.
PathTessellationEntry Entry(uint32_t id, uint32_t vertices, uint32_t indices, uint32_t format = 2,
                            uint64_t processing = 0)
{
    PathTessellationEntry entry;
    entry.Buffers.VertexCount = vertices;
    entry.Buffers.IndexCount = indices;
    entry.Buffers.IndexFormat = format;
    entry.ByteSize = PathBuffersBytes(vertices, indices, format);
    entry.Release.Processing = processing;
    entry.Release.Record.TessellationId = id;
    return entry;
}

class PathBuffersCacheTest : public testing::StreamTest {};

TEST_F(PathBuffersCacheTest, ByteSizesFollowTheIndexFormat)
{
    // Each vertex takes 16 bytes, so 100 vertices are 1600; 300 indices add 600 in format 1 (2
    // bytes each, 2200 in all) or 1200 in format 2 (4 bytes each, 2800 in all).
    EXPECT_EQ(PathBuffersBytes(100, 300, 1), 2200u);
    EXPECT_EQ(PathBuffersBytes(100, 300, 2), 2800u);
    const PathTessellationEntry entry = Entry(0, 100, 300, 1);
    // 2200 of 4400 gives 0.5.
    EXPECT_FLOAT_EQ(PathBuffersCache::ByteShare(entry, 4400), 0.5f);
}

TEST_F(PathBuffersCacheTest, TakeFittingTakesTheFirstEntryLargeEnough)
{
    // Entry sizes are 1000, 2200 and 10000 bytes (50/50 and 500/500 use format 2).
    PathBuffersCache cache(32768);
    ASSERT_TRUE(cache.Add(Entry(1, 50, 50)));
    ASSERT_TRUE(cache.Add(Entry(2, 100, 300, 1)));
    ASSERT_TRUE(cache.Add(Entry(3, 500, 500)));
    const uint32_t total = cache.TotalBytes();

    PathTessellationEntry taken;
    // Entry 1 has only 50 vertices, so the request for 99 takes entry 2 even though entry 3 also
    // fits; the other two keep their order.
    EXPECT_TRUE(cache.TakeFitting(99, 300, taken));
    EXPECT_EQ(taken.Release.Record.TessellationId, 2u);
    EXPECT_EQ(taken.Buffers.IndexFormat, 1u);
    EXPECT_EQ(cache.TotalBytes(), total - 2200u);
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Entry(0).Release.Record.TessellationId, 1u);
    EXPECT_EQ(cache.Entry(1).Release.Record.TessellationId, 3u);

    // Unsigned comparisons on both counts; a miss changes nothing.
    EXPECT_FALSE(cache.TakeFitting(501, 1, taken));
    // Entry 3's 500 vertices and 500 indices are the most held, so 501 of either misses.
    EXPECT_FALSE(cache.TakeFitting(1, 501, taken));
    EXPECT_EQ(cache.TotalBytes(), total - 2200u);
}

TEST_F(PathBuffersCacheTest, ARequestOneIndexOverTheEntryMisses)
{
    PathBuffersCache cache(32768);
    ASSERT_TRUE(cache.Add(Entry(1, 100, 300, 1)));
    PathTessellationEntry taken;
    // 301 indices exceed the entry's 300; the exact counts then match.
    EXPECT_FALSE(cache.TakeFitting(100, 301, taken));
    EXPECT_TRUE(cache.TakeFitting(100, 300, taken));
    EXPECT_EQ(cache.TotalBytes(), 0u);
}

TEST_F(PathBuffersCacheTest, ByteTrimStartsOneByteOverTheCapacity)
{
    // 16 bytes per vertex, no indices: sizes are easy to follow.
    PathBuffersCache atCapacity(1600);
    // 60×16 + 40×16 = 1600, exactly the capacity, so Trim does nothing.
    ASSERT_TRUE(atCapacity.Add(Entry(1, 60, 0)));
    ASSERT_TRUE(atCapacity.Add(Entry(2, 40, 0)));
    PathEntryList evicted;
    atCapacity.Trim(evicted);
    EXPECT_TRUE(evicted.Empty());
    EXPECT_EQ(atCapacity.TotalBytes(), 1600u);

    // Sizes 160, 480, 320 and 160 bytes.
    PathBuffersCache over(1119);
    ASSERT_TRUE(over.Add(Entry(1, 10, 0)));
    ASSERT_TRUE(over.Add(Entry(2, 30, 0)));
    ASSERT_TRUE(over.Add(Entry(3, 20, 0)));
    ASSERT_TRUE(over.Add(Entry(4, 10, 0)));
    over.Trim(evicted);
    // 1120 bytes: smallest first, until at most half the capacity (559)
    // remains.
    ASSERT_EQ(over.Count(), 1u);
    EXPECT_EQ(over.Entry(0).Release.Record.TessellationId, 2u);
    EXPECT_EQ(over.TotalBytes(), 480u);
    ASSERT_EQ(evicted.Size(), 3u);
    EXPECT_EQ(evicted[2].Release.Record.TessellationId, 3u);
}

TEST_F(PathBuffersCacheTest, CountTrimKeepsTheSixteenLargest)
{
    // 32 entries are kept whole; one more triggers the count trim. The byte capacity is far too
    // large to matter.
    for (const uint32_t count : {32u, 33u}) {
        PathBuffersCache cache(1u << 30);
        // Entry i holds i+1 vertices, so higher ids are larger.
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(cache.Add(Entry(i, i + 1, 0)));
        EXPECT_FALSE(cache.IsInline());
        PathEntryList evicted;
        cache.Trim(evicted);
        if (count == 32) {
            EXPECT_EQ(cache.Count(), 32u);
            EXPECT_TRUE(evicted.Empty());
            continue;
        }
        // 33 − 17 = 16 survivors, ids 17 to 32.
        EXPECT_EQ(cache.Count(), 16u);
        EXPECT_EQ(evicted.Size(), 17u);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < cache.Count(); ++i) {
            EXPECT_GE(cache.Entry(i).Release.Record.TessellationId, 17u);
            sum += cache.Entry(i).ByteSize;
        }
        EXPECT_EQ(cache.TotalBytes(), sum);
        // Survivors in score order, largest first.
        EXPECT_EQ(cache.Entry(0).Release.Record.TessellationId, 32u);
    }
}

TEST_F(PathBuffersCacheTest, RemoveIdKeepsOrderAndFallsBackInline)
{
    PathBuffersCache cache(1u << 20);
    // Five entries do not fit inline; after one removal the four left do.
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(cache.Add(Entry(i, 10, 10)));
    EXPECT_FALSE(cache.IsInline());
    cache.RemoveId(2);
    // An unknown id is ignored.
    cache.RemoveId(42);
    ASSERT_EQ(cache.Count(), 4u);
    EXPECT_TRUE(cache.IsInline());
    EXPECT_EQ(cache.Entry(2).Release.Record.TessellationId, 3u);
    // Each entry is 160 + 40 = 200 bytes, 800 for the four left.
    EXPECT_EQ(cache.TotalBytes(), 4 * PathBuffersBytes(10, 10, 2));
}

TEST_F(PathBuffersCacheTest, RingOfZeroActsAsOne)
{
    PathBuffersCacheRing ring;
    // A size of 0 builds one cache, so Advance stays at index 0.
    ASSERT_TRUE(ring.Build(0, 1000));
    EXPECT_EQ(ring.Size(), 1u);
    ring.Advance();
    EXPECT_EQ(ring.CurrentIndex(), 0u);
    ASSERT_TRUE(ring.Build(4, 1000));
    // Advancing wraps after the last of four caches back to 0.
    for (uint32_t expected : {1u, 2u, 3u, 0u}) {
        ring.Advance();
        EXPECT_EQ(ring.CurrentIndex(), expected);
    }
    EXPECT_EQ(ring.Current().TargetBytes(), 500u);
}

class PathsManagerTest : public testing::StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        // The manager is called from the test thread, so render-thread checks are skipped until
        // teardown.
        SetSkipRenderThreadChecks(true);
    }
    void TearDown() override
    {
        // The manager goes first, since it holds pointers to the buffers, counters and backend
        // cleared or destroyed after it.
        m_Manager.reset();
        m_Library.Clear();
        m_Resources.Clear();
        ThreadScratchScope::DestroyFreeArenas();
        SetSkipRenderThreadChecks(false);
        StreamTest::TearDown();
    }

    // The owner holds pointers to fixture members, so the fixture outlives the manager. 2.5 is the
    // paths factor that PathsFactor reports and FindTessellation is given below.
    void Make(bool cache, uint32_t capacity = 32768, uint32_t ring = 4)
    {
        PathsManagerOwner owner;
        owner.Ids = &m_Ids;
        owner.Backend = &m_BackendPointer;
        owner.LibraryBuffer = &m_Library;
        owner.ProcessingCounter = &m_Counter;
        m_Manager = std::make_unique<PathsManager>(owner, 2.5f, PathBuffersCacheSettings{cache, capacity, ring});
        m_Manager->AddScene(SceneA);
        m_Manager->AddScene(SceneB);
    }

    // Tessellates `path` in a processing's resource buffer.
    bool Tessellate(SharedPathData& path, BackendResourceBuffer& resources, uint32_t& id, PathBuffers& out,
                    uint32_t scene = SceneA, TessellationRequest request = {})
    {
        return m_Manager->TessellatePath(path, request, out, resources, id, scene);
    }

    std::vector<uint32_t> Types(const BackendResourceBuffer& buffer)
    {
        std::vector<uint32_t> types;
        for (const testing::DecodedCommand& c : testing::DecodeResources(buffer))
            types.push_back(c.Type);
        return types;
    }

    std::vector<uint32_t> DestroyedVertexBuffers(const BackendResourceBuffer& buffer)
    {
        std::vector<uint32_t> ids;
        for (const testing::DecodedCommand& c : testing::DecodeResources(buffer)) {
            if (c.Type == BRC_DestroyVertexBuffer)
                ids.push_back(c.Id);
        }
        return ids;
    }

    bool Logged(const std::string& text)
    {
        for (const std::string& message : m_Handler.Texts()) {
            if (message.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    BackendIdCounters m_Ids;
    testing::RecordingBackend m_Backend;
    RendererBackend* m_BackendPointer = &m_Backend;
    // Starting at 7, any release made without storing a new value is stamped 7.
    std::atomic<uint64_t> m_Counter{7};
    BackendResourceBuffer m_Library{256, 0, 8};
    // Built with 5, the processing number the upload checks pass.
    BackendResourceBuffer m_Resources{256, 5, 8};
    std::unique_ptr<PathsManager> m_Manager;
};

TEST_F(PathsManagerTest, TessellationCreatesNamedBuffersAndQueuesTheUpload)
{
    // Names are recorded only while this flag is set, so it is cleared again right after.
    DebugNamesEnabled().store(true);
    Make(false);
    PathDataPtr square = Square();
    uint32_t id = 99;
    PathBuffers buffers;
    ASSERT_TRUE(Tessellate(*square, m_Resources, id, buffers));
    DebugNamesEnabled().store(false);

    // The preset 99 is overwritten with the first id handed out, 0.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(buffers.IndexFormat, 2u);
    EXPECT_EQ(buffers.SceneId, SceneA);
    EXPECT_GT(buffers.VertexCount, 0u);
    EXPECT_EQ(buffers.IndexCount % 3, 0u);
    EXPECT_NEAR(buffers.Bounds.Width, 10.0f, 1.0f);
    EXPECT_THAT(Types(m_Resources), ElementsAre(BRC_CreateVertexBuffer, BRC_CreateIndexBuffer,
                                                BRC_SetVertexBufferName, BRC_SetIndexBufferName));
    std::vector<std::string> names = testing::Names(m_Resources);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("Mirzel Path VBO", 0), 0u);
    EXPECT_EQ(names[1].rfind("Mirzel Path IBO", 0), 0u);
    // The upload stays queued for processing 5 until CopyTesseletionsDataToGPU(5) runs.
    EXPECT_EQ(m_Manager->PendingUploadCount(5), 1u);
    EXPECT_EQ(square->TessellationCount(), 1u);

    m_Manager->CopyTesseletionsDataToGPU(5);
    EXPECT_EQ(m_Manager->PendingUploadCount(5), 0u);
    const std::vector<uint8_t>& indices = m_Backend.IndexMemory[buffers.IndexBufferId];
    uint32_t last = 0;
    // Format 2 indices are 4 bytes, so the last one is at 4 × (count − 1) and must be below the
    // vertex count.
    std::memcpy(&last, indices.data() + 4 * (buffers.IndexCount - 1), 4);
    EXPECT_LT(last, buffers.VertexCount);
}

TEST_F(PathsManagerTest, APathDrawnTwiceFindsItsTessellation)
{
    Make(false);
    PathDataPtr square = Square();
    uint32_t id = 0;
    PathBuffers buffers;
    TessellationRequest request;
    request.ScaleX = request.ScaleY = 2.0f;
    ASSERT_TRUE(Tessellate(*square, m_Resources, id, buffers, SceneA, request));
    uint32_t found = 99;
    EXPECT_TRUE(square->FindTessellation(request, m_Manager->PathsFactor(), found));
    EXPECT_EQ(found, id);
    // A larger scale within the paths factor still serves; beyond it not.
    TessellationRequest larger = request;
    larger.ScaleX = larger.ScaleY = 5.0f;
    // 5.0 is 2.5 times the stored scale of 2.0 and still serves; 5.1 is beyond it, and a different
    // fill rule never matches.
    EXPECT_TRUE(square->FindTessellation(larger, 2.5f, found));
    larger.ScaleX = 5.1f;
    EXPECT_FALSE(square->FindTessellation(larger, 2.5f, found));
    TessellationRequest evenOdd = request;
    evenOdd.FillRule = 0;
    EXPECT_FALSE(square->FindTessellation(evenOdd, 2.5f, found));
}

TEST_F(PathsManagerTest, SixteenBitBuffersReceiveNarrowedIndices)
{
    Make(true);
    PathDataPtr first = Square(10.0f);
    uint32_t id = 0;
    PathBuffers buffers;
    ASSERT_TRUE(Tessellate(*first, m_Resources, id, buffers));
    m_Manager->CopyTesseletionsDataToGPU(5);
    // Release it into the cache as a 16-bit pair, then let a second path of
    // the same shape take it over.
    first.reset();
    // Dropping the path queues its release, stamped 7; processing 7 moves the pair into scene A's
    // cache and writes no destroy command.
    ASSERT_EQ(m_Manager->PendingReleaseCount(), 1u);
    BackendResourceBuffer release{256, 7, 8};
    m_Manager->ProcessPendingPaths(7, release, SceneA);
    PathBuffersCache* cache = m_Manager->CurrentCache(SceneA);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->Count(), 1u);
    EXPECT_TRUE(release.View().CommandCount == 0);
    // The pair came from a 32-bit tessellation; make it a 16-bit one to see
    // the narrowing at upload.
    PathTessellationEntry entry;
    // Zero counts fit any entry, so this takes the single cached pair.
    ASSERT_TRUE(cache->TakeFitting(0, 0, entry));
    entry.Buffers.IndexFormat = 1;
    ASSERT_TRUE(cache->Add(std::move(entry)));

    PathDataPtr second = Square(10.0f);
    BackendResourceBuffer next{256, 8, 8};
    uint32_t secondId = 0;
    PathBuffers reused;
    ASSERT_TRUE(Tessellate(*second, next, secondId, reused));
    // The cached pair is taken over, so no creation command is written.
    EXPECT_EQ(next.View().CommandCount, 0u);
    EXPECT_EQ(reused.VertexBufferId, buffers.VertexBufferId);
    EXPECT_EQ(reused.IndexFormat, 1u);
    // The takeover hands out a new id, and the old one no longer resolves.
    EXPECT_NE(secondId, id);
    PathBuffers found;
    EXPECT_FALSE(m_Manager->FindPathBuffers(id, found));
    EXPECT_TRUE(m_Manager->FindPathBuffers(secondId, found));
    EXPECT_EQ(cache->Count(), 0u);

    // The 0xAB fill shows afterwards which bytes the upload wrote.
    std::fill(m_Backend.IndexMemory[reused.IndexBufferId].begin(), m_Backend.IndexMemory[reused.IndexBufferId].end(),
              0xAB);
    m_Manager->CopyTesseletionsDataToGPU(8);
    const std::vector<uint8_t>& memory = m_Backend.IndexMemory[reused.IndexBufferId];
    uint16_t narrow = 0;
    // The last 16-bit index is 2 bytes each, at 2 × (count − 1).
    std::memcpy(&narrow, memory.data() + 2 * (reused.IndexCount - 1), 2);
    EXPECT_LT(narrow, reused.VertexCount);
    // Nothing written past the 16-bit indices.
    EXPECT_EQ(memory[2 * reused.IndexCount], 0xAB);
}

TEST_F(PathsManagerTest, MapFailuresAreReportedAndTheUploadGoesOn)
{
    Make(false);
    PathDataPtr a = Square(10.0f);
    PathDataPtr b = Square(20.0f);
    uint32_t id = 0;
    PathBuffers first, second;
    ASSERT_TRUE(Tessellate(*a, m_Resources, id, first));
    ASSERT_TRUE(Tessellate(*b, m_Resources, id, second));
    // Only the first pair's maps fail; the second must still be uploaded.
    m_Backend.FailingVertexMaps.insert(first.VertexBufferId);
    m_Backend.FailingIndexMaps.insert(first.IndexBufferId);
    m_Manager->CopyTesseletionsDataToGPU(5);
    EXPECT_TRUE(Logged("Unable to map vertex buffer for tessellation with backend ID: "
                       + std::to_string(first.VertexBufferId)));
    EXPECT_TRUE(Logged("Unable to map index buffer for tessellation with backend ID: "
                       + std::to_string(first.IndexBufferId)));
    EXPECT_EQ(m_Backend.VertexMaps[second.VertexBufferId], 1);
    EXPECT_EQ(m_Backend.IndexMaps[second.IndexBufferId], 1);
}

TEST_F(PathsManagerTest, ReleasesDueAtOrBeforeTheProcessingAreDestroyed)
{
    Make(false);
    std::vector<PathBuffers> made(3);
    uint32_t id = 0;
    for (PathBuffers& buffers : made) {
        // Sizes 5, 6 and 7 make three different shapes.
        PathDataPtr path = Square(5.0f + float(&buffers - made.data()));
        ASSERT_TRUE(Tessellate(*path, m_Resources, id, buffers));
        // The path is gone: stamped with the counter's value.
        m_Counter.store(3 + uint64_t(&buffers - made.data()) * 3);
    }
    // Stamped 3, 6 and 9. Processing 6 takes the two due; the one at 9 stays.
    ASSERT_EQ(m_Manager->PendingReleaseCount(), 3u);
    BackendResourceBuffer release{256, 6, 8};
    // The cache is off, so both due releases are destroyed into this buffer.
    m_Manager->ProcessPendingPaths(6, release, SceneB);
    EXPECT_THAT(DestroyedVertexBuffers(release), ElementsAre(made[0].VertexBufferId, made[1].VertexBufferId));
    EXPECT_EQ(m_Manager->PendingReleaseCount(), 1u);
    EXPECT_EQ(m_Manager->LiveCount(), 1u);

    BackendResourceBuffer later{256, 9, 8};
    m_Manager->ProcessPendingPaths(9, later, SceneA);
    EXPECT_THAT(DestroyedVertexBuffers(later), ElementsAre(made[2].VertexBufferId));
    EXPECT_EQ(m_Manager->LiveCount(), 0u);
}

TEST_F(PathsManagerTest, CachedEntriesEvictedLateAreStillDestroyed)
{
    // Capacity of one small square: the second release pushes the cache over.
    Make(true, 64);
    uint32_t id = 0;
    PathBuffers a, b;
    {
        PathDataPtr first = Square(10.0f);
        PathDataPtr second = Square(30.0f);
        ASSERT_TRUE(Tessellate(*first, m_Resources, id, a));
        ASSERT_TRUE(Tessellate(*second, m_Resources, id, b));
        // Set before both paths leave scope, so both releases are stamped 4.
        m_Counter.store(4);
    }
    BackendResourceBuffer release{256, 10, 8};
    m_Manager->ProcessPendingPaths(10, release, SceneA);
    // Both were released at 4, before this processing: the trim takes both
    // (over 64 bytes) and both die now instead of waiting for a processing 4
    // that never comes again.
    EXPECT_EQ(DestroyedVertexBuffers(release).size(), 2u);
    // The cache's count and byte total both return to zero.
    EXPECT_EQ(m_Manager->CurrentCache(SceneA)->Count(), 0u);
    EXPECT_EQ(m_Manager->CurrentCache(SceneA)->TotalBytes(), 0u);
    EXPECT_EQ(m_Manager->LiveCount(), 0u);
}

TEST_F(PathsManagerTest, EvictedEntriesDueLaterReturnToTheCache)
{
    Make(true, 64);
    uint32_t id = 0;
    PathBuffers a;
    {
        PathDataPtr first = Square(10.0f);
        ASSERT_TRUE(Tessellate(*first, m_Resources, id, a));
        // Stamped 20, after processing 10: the trim cannot destroy it yet, so it goes back into
        // the cache, nothing is written, and the total equals that one entry.
        m_Counter.store(20);
    }
    BackendResourceBuffer release{256, 10, 8};
    m_Manager->ProcessPendingPaths(10, release, SceneA);
    PathBuffersCache* cache = m_Manager->CurrentCache(SceneA);
    EXPECT_EQ(release.View().CommandCount, 0u);
    ASSERT_EQ(cache->Count(), 1u);
    EXPECT_EQ(cache->TotalBytes(), cache->Entry(0).ByteSize);
}

TEST_F(PathsManagerTest, ReleaseOfAnotherScenesTessellationGoesToThatScenesCache)
{
    Make(true);
    uint32_t id = 0;
    PathBuffers buffers;
    {
        PathDataPtr path = Square();
        // Made for scene B; processing on scene A's behalf still routes the release to B's cache.
        ASSERT_TRUE(Tessellate(*path, m_Resources, id, buffers, SceneB));
    }
    BackendResourceBuffer release{256, 10, 8};
    m_Manager->ProcessPendingPaths(10, release, SceneA);
    EXPECT_EQ(m_Manager->CurrentCache(SceneA)->Count(), 0u);
    EXPECT_EQ(m_Manager->CurrentCache(SceneB)->Count(), 1u);

    // The scene goes away: its cached pair is destroyed once.
    m_Manager->RemoveScene(SceneB, m_Library);
    EXPECT_THAT(DestroyedVertexBuffers(m_Library), ElementsAre(buffers.VertexBufferId));
    EXPECT_EQ(m_Manager->LiveCount(), 0u);
}

TEST_F(PathsManagerTest, ReleaseWhoseSceneIsGoneIsDestroyedOnce)
{
    Make(true);
    uint32_t id = 0;
    PathBuffers buffers;
    PathDataPtr path = Square();
    ASSERT_TRUE(Tessellate(*path, m_Resources, id, buffers, SceneB));
    // The scene is removed while the path still lives. The later release has no cache to go to, so
    // it is destroyed at processing 10 and not again at 11.
    m_Manager->RemoveScene(SceneB, m_Library);
    path.reset();
    BackendResourceBuffer release{256, 10, 8};
    m_Manager->ProcessPendingPaths(10, release, SceneA);
    EXPECT_THAT(DestroyedVertexBuffers(release), ElementsAre(buffers.VertexBufferId));
    BackendResourceBuffer again{256, 11, 8};
    m_Manager->ProcessPendingPaths(11, again, SceneA);
    EXPECT_EQ(again.View().CommandCount, 0u);
}

TEST_F(PathsManagerTest, RingAdvancesWithTheCacheOff)
{
    Make(false);
    EXPECT_EQ(m_Manager->CacheRingIndex(SceneA), 0u);
    m_Manager->BeginSceneFrame(SceneA);
    EXPECT_EQ(m_Manager->CacheRingIndex(SceneA), 1u);
    EXPECT_EQ(m_Manager->CacheRingIndex(SceneB), 0u);
}

TEST_F(PathsManagerTest, DestroyResourcesSetsTheWatermark)
{
    Make(false);
    uint32_t id = 0;
    PathBuffers buffers;
    PathDataPtr a = Square(10.0f);
    PathDataPtr b = Square(20.0f);
    ASSERT_TRUE(Tessellate(*a, m_Resources, id, buffers));
    ASSERT_TRUE(Tessellate(*b, m_Resources, id, buffers));
    // Both live pairs are destroyed through the library buffer; the watermark equals the last id
    // handed out, 1.
    m_Manager->DestroyResources();
    EXPECT_EQ(DestroyedVertexBuffers(m_Library).size(), 2u);
    EXPECT_EQ(m_Manager->DestroyWatermark(), 1u);
    EXPECT_EQ(m_Manager->LiveCount(), 0u);

    // Releases of what was destroyed miss quietly; an id above the
    // watermark is reported.
    a.reset();
    b.reset();
    PathRecord unknown;
    unknown.TessellationId = 5;
    // Id 5 is above the watermark and is reported; ids 0 and 1, from the resets, miss without a
    // message.
    m_Manager->ReleasePathTessellations(&unknown, 1, 10);
    BackendResourceBuffer release{256, 10, 8};
    m_Manager->ProcessPendingPaths(10, release, SceneA);
    EXPECT_EQ(release.View().CommandCount, 0u);
    EXPECT_TRUE(Logged("Trying to destroy path that is missing from collection with id: 5"));
    EXPECT_FALSE(Logged("missing from collection with id: 1"));
}

TEST_F(PathsManagerTest, ChangelogsCarryNewAndDestroyedTessellations)
{
    Make(false);
    IdHashMap<PathBuffers> collection;
    uint32_t id = 0;
    PathBuffers buffers;
    {
        PathDataPtr path = Square();
        ASSERT_TRUE(Tessellate(*path, m_Resources, id, buffers));
        // Scene B's changelog carries the new tessellation although it was made for scene A.
        m_Manager->ApplyResourceChangelog(SceneB, collection);
        ASSERT_NE(collection.Find(id), nullptr);
        EXPECT_EQ(collection.Find(id)->VertexBufferId, buffers.VertexBufferId);
        m_Counter.store(3);
    }
    BackendResourceBuffer release{256, 3, 8};
    m_Manager->ProcessPendingPaths(3, release, SceneA);
    m_Manager->ApplyResourceChangelog(SceneB, collection);
    // Destroyed at processing 3, so the next changelog removes it from the collection.
    EXPECT_EQ(collection.Find(id), nullptr);

    // 77 is no registered scene, so its changelog is reported missing.
    m_Manager->ApplyResourceChangelog(77, collection);
    EXPECT_TRUE(Logged("Cannot update missing resource changelog for scene with ID: 77"));
}

TEST_F(PathsManagerTest, ANewDashedTessellationReleasesTheOlderDashedOnes)
{
    Make(false);
    PathDataPtr path = Square();
    const float dashes1[] = {2.0f, 1.0f};
    const float dashes2[] = {3.0f, 1.0f};
    TessellationRequest request;
    request.Flags = TessellationRequest::FlagStroke | TessellationRequest::FlagAntialiased;
    request.StrokeWidth = 2.0f;
    request.LineJoin = LineJoins::Miter;
    request.DashValues = dashes1;
    request.DashCount = 2;
    uint32_t id = 0;
    PathBuffers buffers;
    ASSERT_TRUE(Tessellate(*path, m_Resources, id, buffers, SceneA, request));
    TessellationRequest plain = request;
    plain.DashValues = nullptr;
    plain.DashCount = 0;
    // The undashed request is a separate tessellation; the next dashed one replaces only the older
    // dashed one, leaving two records and one pending release.
    ASSERT_TRUE(Tessellate(*path, m_Resources, id, buffers, SceneA, plain));
    request.DashValues = dashes2;
    ASSERT_TRUE(Tessellate(*path, m_Resources, id, buffers, SceneA, request));
    EXPECT_EQ(path->TessellationCount(), 2u);
    EXPECT_EQ(m_Manager->PendingReleaseCount(), 1u);
    uint32_t found = 0;
    EXPECT_TRUE(path->FindTessellation(request, 1.0f, found));
    EXPECT_EQ(found, id);
    request.DashValues = dashes1;
    EXPECT_FALSE(path->FindTessellation(request, 1.0f, found));
}

TEST_F(PathsManagerTest, NothingToDrawFailsWithoutBuffers)
{
    Make(false);
    PathDataPtr empty(SharedPathData::Create(0));
    uint32_t id = 0;
    PathBuffers buffers;
    // An empty path fails with no command written and no record kept.
    EXPECT_FALSE(Tessellate(*empty, m_Resources, id, buffers));
    EXPECT_EQ(m_Resources.View().CommandCount, 0u);
    EXPECT_EQ(empty->TessellationCount(), 0u);
}

TEST_F(PathsManagerTest, LookupTessellatesOnceAndRetessellatesStaleRecords)
{
    Make(false);
    PathDataPtr square = Square();
    TessellationRequest request;
    uint32_t first = 0, second = 0;
    PathBuffers a, b;
    // With no scene collection, the lookup goes to the manager; a second lookup returns the same
    // id and writes nothing.
    ASSERT_TRUE(GetPathTessellation(*m_Manager, nullptr, *square, request, m_Resources, SceneA, a, first));
    const uint64_t commands = m_Resources.View().CommandCount;
    ASSERT_TRUE(GetPathTessellation(*m_Manager, nullptr, *square, request, m_Resources, SceneA, b, second));
    EXPECT_EQ(second, first);
    EXPECT_EQ(b.VertexBufferId, a.VertexBufferId);
    EXPECT_EQ(m_Resources.View().CommandCount, commands);

    // Its buffers destroyed behind its back: the record is dropped and the
    // path tessellated anew, with no message.
    m_Manager->DestroyResources();
    // The stale record is replaced rather than added, so the path still has one tessellation.
    ASSERT_TRUE(GetPathTessellation(*m_Manager, nullptr, *square, request, m_Resources, SceneA, b, second));
    EXPECT_NE(second, first);
    EXPECT_EQ(square->TessellationCount(), 1u);
    EXPECT_FALSE(Logged("Unable to find tessellated path"));

    // The scene's collection answers first.
    IdHashMap<PathBuffers> scenePaths;
    PathBuffers marked = b;
    marked.VertexBufferId = 4242;
    scenePaths.TryEmplace(second, marked);
    // An entry in the scene collection is returned as is, even with a backend id the manager never
    // made.
    ASSERT_TRUE(GetPathTessellation(*m_Manager, &scenePaths, *square, request, m_Resources, SceneA, b, second));
    EXPECT_EQ(b.VertexBufferId, 4242u);
}

TEST_F(PathsManagerTest, LookupOfAStaleRecordThatCannotBeRemadeIsReported)
{
    Make(false);
    PathDataPtr square = Square();
    TessellationRequest request;
    request.ScaleX = request.ScaleY = 1.0f;
    uint32_t id = 0;
    PathBuffers buffers;
    ASSERT_TRUE(GetPathTessellation(*m_Manager, nullptr, *square, request, m_Resources, SceneA, buffers, id));
    m_Manager->DestroyResources();
    // A fill rule that fills nothing: the new tessellation is empty.
    TessellationRequest nothing = request;
    PathRecord record;
    ASSERT_TRUE(record.Assign(77, nothing));
    // The real record is dropped, so only the record with id 77 remains on the path.
    square->RemoveCacheEntry(m_Manager.get(), id);
    nothing.FillRule = 5;
    ASSERT_TRUE(record.Assign(77, nothing));
    square->AddTessellationEntry(m_Manager.get(), std::move(record), 5);
    // The manager knows no tessellation 77, and tessellating anew yields nothing, so the lookup
    // fails and reports the id.
    EXPECT_FALSE(GetPathTessellation(*m_Manager, nullptr, *square, nothing, m_Resources, SceneA, buffers, id));
    EXPECT_TRUE(Logged("Unable to find tessellated path with id 77"));
}

} // namespace
} // namespace mirzel
