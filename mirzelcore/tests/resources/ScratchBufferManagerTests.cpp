/*
 * Drives ScratchBufferManager through geometry requests and reads back the page ranges it writes
 * into DrawCallRecord. Init sets the vertex buffer size, the minimum index buffer size and the
 * ring size. Allocate fills the current buffers and opens new ones, whose create commands land in
 * the fixture's resource buffer. AdvanceRing and ResetCurrentEntry move between ring entries and
 * rewind them. The fixture keeps a thread scratch scope open for each test, because ranges beyond
 * a record's inline ones spill into the scope's arena.
 */
#include "ResourceTestSupport.h"

#include "memory/ThreadScratchArena.h"
#include "resources/BackendIds.h"
#include "resources/ScratchBufferManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// "vertex page/first vertex/items/vb | index page/first index/count/ib".
std::vector<std::string> Ranges(const DrawCallRecord& record)
{
    // Casting to int32_t prints an all-ones id or position as -1, as the vertexless and instance
    // ranges show. Index page, first index and count are printed unsigned.
    std::vector<std::string> out;
    for (const PageRange& r : record.Ranges) {
        std::ostringstream text;
        text << int32_t(r.VertexPage) << '/' << int32_t(r.FirstVertex) << '/' << r.ItemCount << '/'
             << int32_t(r.VertexBufferId) << " | " << r.IndexPage << '/' << r.FirstIndex << '/' << r.IndexCount << '/'
             << int32_t(r.IndexBufferId);
        out.push_back(text.str());
    }
    return out;
}

class ScratchBufferManagerTest : public testing::StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        ThreadScratchScope::Enter();
    }
    void TearDown() override
    {
        // The manager's buffers are destroyed into the resource buffer before it is swapped for a
        // default one, and the free scratch arenas go last, so the next test starts with no
        // buffers, commands or pooled arenas.
        m_Manager.DestroyResources(m_Resources);
        m_Manager = ScratchBufferManager{};
        m_Resources.Clear();
        ThreadScratchScope::Leave();
        ThreadScratchScope::DestroyFreeArenas();
        StreamTest::TearDown();
    }

    // Builds a request with the same vertex and index counts for every item, aimed at record, and
    // returns what Allocate reports.
    bool Reserve(DrawCallRecord& record, uint32_t items, uint32_t vertices, uint32_t indices)
    {
        GeometryRequest request;
        request.Target = &record;
        request.ItemCount = items;
        request.VerticesPerItem = vertices;
        request.IndicesPerItem = indices;
        return m_Manager.Allocate(request, m_Resources);
    }

    std::vector<uint32_t> CreatedTypes()
    {
        std::vector<uint32_t> types;
        for (const testing::DecodedCommand& c : testing::DecodeResources(m_Resources))
            types.push_back(c.Type);
        return types;
    }

    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Resources;
    ScratchBufferManager m_Manager;
};

TEST_F(ScratchBufferManagerTest, PageRangeTables)
{
    // Each vertex buffer holds 100 vertices, each index buffer at least 60 indices, and the ring
    // has four entries.
    ASSERT_TRUE(m_Manager.Init(m_Ids, 100, 60, 4));
    DrawCallRecord exact;
    ASSERT_TRUE(Reserve(exact, 25, 4, 2)); // fills vertex buffer 0 exactly
    EXPECT_THAT(Ranges(exact), ElementsAre("0/0/25/0 | 0/0/50/0"));

    DrawCallRecord one;
    // The 6 indices still fit at 50 in index buffer 0, ending at 56 of 60.
    ASSERT_TRUE(Reserve(one, 1, 4, 6)); // a full buffer: a new one even for one item
    EXPECT_THAT(Ranges(one), ElementsAre("1/0/1/1 | 0/50/6/0"));

    DrawCallRecord split;
    // 120 vertices: buffer 1 has 96 free, so it takes 24 items. Index buffer 0 has only 4 free, so
    // index buffer 1 takes 48 indices at 0 and the last 12 at 48, which fills it.
    ASSERT_TRUE(Reserve(split, 30, 4, 2)); // 24 fit into buffer 1, 6 go to a new one
    EXPECT_THAT(Ranges(split), ElementsAre("1/4/24/1 | 1/0/48/1", "2/0/6/2 | 1/48/12/1"));

    DrawCallRecord vertexless;
    // With no vertices, the vertex fields print -1. The 18 indices don't fit in full index buffer
    // 1, so they open index buffer 2.
    ASSERT_TRUE(Reserve(vertexless, 3, 0, 6));
    EXPECT_THAT(Ranges(vertexless), ElementsAre("-1/-1/3/-1 | 2/0/18/2"));

    const std::vector<uint32_t> types = CreatedTypes();
    // Each new page made one create command: vertex buffers 0 to 2 and index buffers 0 to 2.
    EXPECT_EQ(std::count(types.begin(), types.end(), uint32_t(BRC_CreateVertexBuffer)), 3);
    EXPECT_EQ(std::count(types.begin(), types.end(), uint32_t(BRC_CreateIndexBuffer)), 3);
}

TEST_F(ScratchBufferManagerTest, RecordsCopyTheirSpilledRanges)
{
    ASSERT_TRUE(m_Manager.Init(m_Ids, 100, 600, 1));
    DrawCallRecord record;
    for (uint32_t items : {3u, 2u, 1u})
        ASSERT_TRUE(Reserve(record, items, 4, 6)); // three ranges: past the two inline ones
    ASSERT_EQ(record.Ranges.Size(), 3u);
    DrawCallRecord copy;
    ASSERT_TRUE(copy.CopyFrom(record));
    EXPECT_EQ(Ranges(copy), Ranges(record));
    // The copy holds its own range storage rather than pointing at the original's spilled ranges.
    EXPECT_NE(copy.Ranges.Data(), record.Ranges.Data());
}

TEST_F(ScratchBufferManagerTest, EdgeFlaggedRangesOutliveTheirSums)
{
    ASSERT_TRUE(m_Manager.Init(m_Ids, 100, 600, 1));
    const uint32_t flags[2] = {0, 0xf};
    DrawCallRecord record;
    for (int page = 0; page < 3; ++page) // a range per call: the third spills into the scope arena
        ASSERT_TRUE(m_Manager.AllocateQuadGeometry(flags, 2, record, m_Resources));
    ASSERT_EQ(record.Ranges.Size(), 3u);
    const std::vector<std::string> placed = Ranges(record);
    // Later scratch use in the same scope must not reach the spilled ranges.
    void* later = ThreadScratchArena::Get()->AllocateAligned(1024, 16);
    ASSERT_NE(later, nullptr);
    // Overwriting the whole block with 0xff would show up in the ranges if they shared memory with
    // it.
    std::memset(later, 0xff, 1024);
    EXPECT_EQ(Ranges(record), placed);
}

TEST_F(ScratchBufferManagerTest, ItemsOfDifferentSizes)
{
    ASSERT_TRUE(m_Manager.Init(m_Ids, 20, 100, 1));
    DrawCallRecord first;
    ASSERT_TRUE(Reserve(first, 2, 6, 6)); // 12 of 20 vertices used
    // These are running totals: the items use 4, 4, 7 and 5 vertices and 6, 6, 12 and 6 indices.
    // The 8 free vertices take the first two items at 12. The last two need 12 vertices, so they
    // go to vertex buffer 1, while all 30 indices fit in index buffer 0 from 12.
    const uint32_t vertexSums[] = {4, 8, 15, 20};
    const uint32_t indexSums[] = {6, 12, 24, 30};
    DrawCallRecord record;
    GeometryRequest request;
    request.Target = &record;
    request.ItemCount = 4;
    request.VertexSums = vertexSums;
    request.VertexSumCount = 4;
    request.IndexSums = indexSums;
    request.IndexSumCount = 4;
    ASSERT_TRUE(m_Manager.Allocate(request, m_Resources));
    EXPECT_THAT(Ranges(record), ElementsAre("0/12/2/0 | 0/12/12/0", "1/0/2/1 | 0/24/18/0"));
}

// A second request into the same record places only its own indices: the
// first request's ranges keep theirs, and no index room is taken twice.
TEST_F(ScratchBufferManagerTest, ASecondRequestIntoOneRecordPlacesOnlyItsOwnIndices)
{
    ASSERT_TRUE(m_Manager.Init(m_Ids, 100, 100, 1));
    DrawCallRecord record;
    ASSERT_TRUE(Reserve(record, 2, 4, 6));
    // The 8 vertices and 30 indices follow at vertex 8 and index 12, so the next record starts at
    // vertex 16 and index 42.
    ASSERT_TRUE(Reserve(record, 1, 8, 30));
    EXPECT_THAT(Ranges(record), ElementsAre("0/0/2/0 | 0/0/12/0", "0/8/1/0 | 0/12/30/0"));
    DrawCallRecord next;
    ASSERT_TRUE(Reserve(next, 1, 4, 6));
    EXPECT_THAT(Ranges(next), ElementsAre("0/16/1/0 | 0/42/6/0"));
}

TEST_F(ScratchBufferManagerTest, RefusedRequests)
{
    ASSERT_TRUE(m_Manager.Init(m_Ids, 100, 60, 4));
    const uint32_t unsorted[] = {4, 3};
    struct Case {
        const char* Name;
        const uint32_t* Sums;
        uint32_t Count;
        bool Indices;
        const char* Message;
    };
    const Case cases[] = {
        {"empty vertex sums", unsorted, 0, false, "Invalid vertices sum vector shouldn't be zero sized!"},
        {"unsorted vertex sums", unsorted, 2, false, "Vertices sum vector should be sorted!"},
        {"empty index sums", unsorted, 0, true, "Invalid vector to sum of the indices!"},
        {"unsorted index sums", unsorted, 2, true, "Vertices sum vector should be sorted"},
    };
    for (const Case& c : cases) {
        // The handler is cleared for each case, so ElementsAre sees only the message this request
        // produced.
        m_Handler.Clear();
        DrawCallRecord record;
        GeometryRequest request;
        request.Target = &record;
        request.ItemCount = 2;
        request.VerticesPerItem = 4;
        request.IndicesPerItem = 6;
        (c.Indices ? request.IndexSums : request.VertexSums) = c.Sums;
        (c.Indices ? request.IndexSumCount : request.VertexSumCount) = c.Count;
        EXPECT_FALSE(m_Manager.Allocate(request, m_Resources)) << c.Name;
        EXPECT_THAT(m_Handler.Texts(), ElementsAre("Assert failure: " + std::string(c.Message) + " ")) << c.Name;
    }

    // An item larger than a whole buffer fails at once instead of making
    // buffers forever.
    m_Handler.Clear();
    DrawCallRecord huge;
    // 70000 vertices exceed a whole buffer of 100. The handler first gets a clamping message to
    // 65535, then the refusal.
    EXPECT_FALSE(Reserve(huge, 1, 70000, 6));
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre(HasSubstr("Clamping to 65535"), "A geometry item is larger than a whole vertex buffer!"));
}

TEST_F(ScratchBufferManagerTest, InitClampsItsSettings)
{
    // 0x1000001 is one above the largest allowed minimum index count, 0x1000000, and 9 is outside
    // the ring range [1;8]. Both are clamped, each with its own message, in that order.
    ASSERT_TRUE(m_Manager.Init(m_Ids, 100, 0x1000001, 9));
    EXPECT_EQ(m_Manager.RingSize(), 4u);
    EXPECT_EQ(m_Manager.MinIndexCount(), 0x1000000u);
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre("Minimum index buffer size exceeds maximum size. Clamping to 16777216",
                            "Vertex/Index ring buffer size is incorrect, should be in the range [1;8]. Setting to 4"));
}

TEST_F(ScratchBufferManagerTest, RingEntriesAcrossFrames)
{
    ASSERT_TRUE(m_Manager.Init(m_Ids, 100, 60, 2));
    DrawCallRecord a;
    ASSERT_TRUE(Reserve(a, 10, 4, 6));
    // This moves to the next ring entry, which has no buffers yet, so b's buffers get the new ids
    // 1.
    m_Manager.AdvanceRing();
    DrawCallRecord b;
    ASSERT_TRUE(Reserve(b, 10, 4, 6)); // the second entry has buffers of its own
    EXPECT_THAT(Ranges(b), ElementsAre("0/0/10/1 | 0/0/60/1"));
    // With two entries this wraps back to the first one. ResetCurrentEntry rewinds its use, so c
    // starts again at 0 in buffers 0.
    m_Manager.AdvanceRing();
    m_Manager.ResetCurrentEntry();
    DrawCallRecord c;
    ASSERT_TRUE(Reserve(c, 10, 4, 6)); // the first entry's buffers again, from the start
    EXPECT_THAT(Ranges(c), ElementsAre("0/0/10/0 | 0/0/60/0"));

    DrawCallRecord instances;
    // Instances take vertex buffer 2 with no index range, shown by count 0 and id -1.
    ASSERT_TRUE(m_Manager.AllocateInstances(instances, 150, m_Resources));
    EXPECT_THAT(Ranges(instances), ElementsAre("0/0/150/2 | 0/0/0/-1"));
    // Two advances go round the ring to the same entry. After the reset, the instance buffer is
    // reused from 0.
    m_Manager.AdvanceRing();
    m_Manager.AdvanceRing();
    m_Manager.ResetCurrentEntry();
    DrawCallRecord again;
    ASSERT_TRUE(m_Manager.AllocateInstances(again, 150, m_Resources)); // instance use starts over too
    EXPECT_THAT(Ranges(again), ElementsAre("0/0/150/2 | 0/0/0/-1"));
}

} // namespace
} // namespace mirzel
