/*
 * Exercises the functions that create and destroy the vertex, index and instance buffers of a
 * GeometryBufferSet. Each create call sizes the buffer from the request and the set's ring
 * minimum, appends one create command, plus a name command when debug names are on, and records
 * the buffer and an empty mapping in the set's lists. With tracing on, the work sits between begin
 * and end trace events. A companion, when given, is told of each vertex or instance buffer created
 * or destroyed between those events. DestroyGeometryBuffers empties every list.
 */
#include "ResourceTestSupport.h"

#include "resources/BackendIds.h"
#include "resources/GeometryBuffers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Bytes;
using testing::DecodeResources;
using testing::DecodedCommand;
using Event = testing::RecordingTracer::Event;

// Records the ids passed to each hook. With a tracer, value id 0 marks a creation and value id 1 a
// destruction.
class CompanionLog final : public GeometryBufferCompanion {
public:
    explicit CompanionLog(testing::RecordingTracer* tracer = nullptr) : m_Tracer(tracer) {}
    void OnGeometryBufferCreated(uint32_t bufferId) override
    {
        Created.push_back(bufferId);
        // Marks where the hook ran among the trace events.
        if (m_Tracer)
            m_Tracer->ReportValue(0, bufferId);
    }
    void OnGeometryBufferDestroyed(uint32_t vertexBufferId) override
    {
        Destroyed.push_back(vertexBufferId);
        if (m_Tracer)
            m_Tracer->ReportValue(1, vertexBufferId);
    }
    std::vector<uint32_t> Created;
    std::vector<uint32_t> Destroyed;

private:
    testing::RecordingTracer* m_Tracer;
};

// A ring count of 3 gives minimums of 3 × 1000 = 3000 vertices and 3 × 1500 = 4500 indices.
GeometryBufferSet MakeSet(uint32_t vertexType, uint32_t indexFormat)
{
    GeometryBufferSet set;
    set.RingCount = 3;
    set.VerticesPerRingEntry = 1000;
    set.IndicesPerRingEntry = 1500;
    set.VertexType = vertexType;
    set.IndexFormat = indexFormat;
    return set;
}

class GeometryBuffersTest : public testing::ResourceTest {
protected:
    BackendIdCounters m_Ids;
};

TEST_F(GeometryBuffersTest, AVertexCountPastTheIndexRangeIsClampedWithOneWarning)
{
    struct Case {
        uint32_t IndexFormat;
        uint64_t Requested;
        uint32_t Created;
        bool Warned;
    };
    // 16-bit and 8-bit formats clamp to 65535 with a warning, exactly 65535 passes quietly, and
    // 32-bit indices take 70000 as asked.
    const Case cases[] = {
        {IndexFormat16, 70000, 65535, true},
        {IndexFormat8, 65536, 65535, true},
        {IndexFormat16, 65535, 65535, false},
        {IndexFormat32, 70000, 70000, false},
        {IndexFormat16, 100, 3000, false}, // the ring size is the minimum
    };
    for (const Case& c : cases) {
        m_Handler.Clear();
        GeometryBufferSet set = MakeSet(VT_Standard, c.IndexFormat);
        BackendResourceBuffer resources;
        ASSERT_TRUE(CreateGeometryVertexBuffer(set, c.Requested, resources, m_Ids, nullptr, 0));
        const std::vector<DecodedCommand> commands = DecodeResources(resources);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].Type, BRC_CreateVertexBuffer);
        // The payload holds the vertex type, the new id, the vertex count and 1.
        EXPECT_EQ(commands[0].Payload, Bytes().U32(VT_Standard).U32(commands[0].Id).U32(c.Created).U32(1).Get());
        if (c.Warned)
            EXPECT_THAT(m_Handler.Texts(),
                        ElementsAre("Minimum vertex buffer size exceeds maximum size. Clamping to 65535"));
        else
            EXPECT_THAT(m_Handler.Texts(), IsEmpty());
        ASSERT_EQ(set.VertexBuffers[VT_Standard].Size(), 1u);
        // A standard vertex is 32 bytes, so the size is the created count times 32.
        EXPECT_EQ(set.VertexBuffers[VT_Standard][0].Bytes, uint64_t(c.Created) * 32);
    }
}

TEST_F(GeometryBuffersTest, AVertexBufferIsListedTracedAndAnnouncedInOrder)
{
    testing::RecordingTracer tracer;
    TraceInto(tracer);
    DebugNamesEnabled().store(true);
    CompanionLog companion(&tracer);
    GeometryBufferSet set = MakeSet(VT_Glyph, IndexFormat16);
    BackendResourceBuffer resources;
    // Uses up id 0, so the buffer created next gets id 1.
    m_Ids.NewVertexBufferId();

    ASSERT_TRUE(CreateGeometryVertexBuffer(set, 0, resources, m_Ids, &companion, 7));
    EXPECT_THAT(companion.Created, ElementsAre(1u));
    ASSERT_EQ(tracer.Events.size(), 3u);
    const Event& begin = tracer.Events[0];
    EXPECT_EQ(begin.Kind, 'B');
    // Event 58 is used for vertex buffer creation, instance buffers included, and the kind 7
    // passed to the call comes back as the payload kind.
    EXPECT_EQ(begin.EventId, 58u);
    EXPECT_EQ(begin.ObjectId, InvalidBackendId);
    EXPECT_EQ(begin.Id, 1u);
    EXPECT_EQ(begin.PayloadKind, 7u);
    EXPECT_EQ(begin.PayloadZero, 0u);
    EXPECT_EQ(begin.Mask, 0x1ffffu);
    EXPECT_EQ(tracer.Events[1].Kind, 'V'); // the companion, between begin and end
    EXPECT_EQ(tracer.Events[2].Kind, 'E');
    EXPECT_EQ(tracer.Events[2].EventId, 58u);

    EXPECT_THAT(testing::Names(resources), ElementsAre("Mirzel VBO 1"));
    ASSERT_EQ(set.VertexBuffers[VT_Glyph].Size(), 1u);
    EXPECT_EQ(set.VertexBuffers[VT_Glyph][0].Id, 1u);
    // A glyph vertex is 48 bytes: 3000 × 48.
    EXPECT_EQ(set.VertexBuffers[VT_Glyph][0].Bytes, 3000u * 48);
    ASSERT_EQ(set.VertexMappings[VT_Glyph].Size(), 1u);
    // The mapping starts empty but keeps its vertex type.
    EXPECT_EQ(set.VertexMappings[VT_Glyph][0].Data, nullptr);
    EXPECT_EQ(set.VertexMappings[VT_Glyph][0].Length, 0u);
    EXPECT_EQ(set.VertexMappings[VT_Glyph][0].VertexType, uint32_t(VT_Glyph));
    // The kind passed in is also stored in the set.
    EXPECT_EQ(set.KindValue, 7u);
}

TEST_F(GeometryBuffersTest, AnIndexBufferTakesTheRingMinimumWithoutClamping)
{
    testing::RecordingTracer tracer;
    TraceInto(tracer);
    DebugNamesEnabled().store(true);
    GeometryBufferSet set = MakeSet(VT_Standard, IndexFormat16);
    BackendResourceBuffer resources;

    // 10 rises to the ring minimum of 4500, while 100000 is taken as asked, with no clamp and no
    // warning.
    ASSERT_TRUE(CreateGeometryIndexBuffer(set, 10, resources, m_Ids, nullptr, 1));
    ASSERT_TRUE(CreateGeometryIndexBuffer(set, 100000, resources, m_Ids, nullptr, 1));
    const std::vector<DecodedCommand> commands = DecodeResources(resources);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].Payload, Bytes().U32(IndexFormat16).U32(0).U32(4500).U32(1).Get());
    EXPECT_EQ(commands[1].Name, "Mirzel IBO  0");
    EXPECT_EQ(commands[2].Payload, Bytes().U32(IndexFormat16).U32(1).U32(100000).U32(1).Get());
    EXPECT_EQ(commands[3].Name, "Mirzel IBO  1");
    EXPECT_THAT(m_Handler.Texts(), IsEmpty());
    ASSERT_EQ(set.IndexBuffers[IndexFormat16].Size(), 2u);
    // 4500 16-bit indices take 9000 bytes.
    EXPECT_EQ(set.IndexBuffers[IndexFormat16][0].Bytes, 9000u);
    EXPECT_EQ(set.IndexMappings[IndexFormat16].Size(), 2u);
    ASSERT_EQ(tracer.Events.size(), 4u);
    // Index buffer creation uses event 60, and each of the two buffers gives a begin and an end.
    EXPECT_EQ(tracer.Events[0].EventId, 60u);
    EXPECT_EQ(tracer.Events[3].EventId, 60u);
}

TEST_F(GeometryBuffersTest, TheInstanceBufferIsClampedNamedAndTracedAsKindTwo)
{
    testing::RecordingTracer tracer;
    TraceInto(tracer);
    DebugNamesEnabled().store(true);
    GeometryBufferSet set = MakeSet(VT_Standard, IndexFormat16);
    BackendResourceBuffer resources;
    CompanionLog companion;

    // The instance buffer gets the same 65535 clamp and warning under a 16-bit index format.
    ASSERT_TRUE(CreateInstanceVertexBuffer(set, 70000, resources, m_Ids, &companion));
    const std::vector<DecodedCommand> commands = DecodeResources(resources);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].Payload, Bytes().U32(VT_Instance).U32(0).U32(65535).U32(1).Get());
    EXPECT_EQ(commands[1].Name, "Mirzel Instance VBO 0");
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Minimum vertex buffer size exceeds maximum size. Clamping to 65535"));
    EXPECT_THAT(companion.Created, ElementsAre(0u));
    ASSERT_EQ(set.InstanceBuffers.Size(), 1u);
    // Four bytes per instance: 65535 × 4.
    EXPECT_EQ(set.InstanceBuffers[0].Bytes, 65535u * 4);
    EXPECT_EQ(set.InstanceMappings.Size(), 1u);
    ASSERT_EQ(tracer.Events.size(), 2u);
    EXPECT_EQ(tracer.Events[0].EventId, 58u);
    // The instance call takes no kind argument and is traced as kind 2.
    EXPECT_EQ(tracer.Events[0].PayloadKind, 2u);
}

TEST_F(GeometryBuffersTest, NothingIsTracedOrNamedWhileBothAreOff)
{
    testing::RecordingTracer tracer;
    // Stored without TraceInto, so tracing stays off, and debug names are off as well.
    LibraryTracer().store(&tracer); // installed, but tracing stays off
    GeometryBufferSet set = MakeSet(VT_Path, IndexFormat32);
    BackendResourceBuffer resources;
    ASSERT_TRUE(CreateGeometryVertexBuffer(set, 1, resources, m_Ids, nullptr, 0));
    ASSERT_TRUE(CreateGeometryIndexBuffer(set, 1, resources, m_Ids, nullptr, 0));
    ASSERT_TRUE(CreateInstanceVertexBuffer(set, 1, resources, m_Ids, nullptr));
    EXPECT_THAT(tracer.Events, IsEmpty());
    EXPECT_THAT(testing::Names(resources), IsEmpty());
    // Only the three create commands, with no name commands.
    EXPECT_EQ(resources.CommandCount(), 3u);
}

TEST_F(GeometryBuffersTest, SetsWithoutAListForTheirTypeAreRefused)
{
    // No list exists for vertex type 6 or index format 3, so both calls fail before writing a
    // command, each logging one message.
    GeometryBufferSet badVertex = MakeSet(6, IndexFormat16);
    GeometryBufferSet badIndex = MakeSet(VT_Standard, 3);
    BackendResourceBuffer resources;
    EXPECT_FALSE(CreateGeometryVertexBuffer(badVertex, 1, resources, m_Ids, nullptr, 0));
    EXPECT_FALSE(CreateGeometryIndexBuffer(badIndex, 1, resources, m_Ids, nullptr, 0));
    EXPECT_EQ(resources.CommandCount(), 0u);
    EXPECT_EQ(m_Handler.Texts().size(), 2u);
}

TEST_F(GeometryBuffersTest, DestructionEmptiesEveryListTracesEachBufferWithItsKindAndTellsTheCompanion)
{
    GeometryBufferSet set = MakeSet(VT_Standard, IndexFormat16);
    BackendResourceBuffer created;
    ASSERT_TRUE(CreateGeometryVertexBuffer(set, 1, created, m_Ids, nullptr, 4));
    // Changing the type between calls fills two vertex lists. Ids 0, 1 and 2 come from one counter
    // that the instance buffer shares.
    set.VertexType = VT_Path;
    ASSERT_TRUE(CreateGeometryVertexBuffer(set, 1, created, m_Ids, nullptr, 5));
    ASSERT_TRUE(CreateInstanceVertexBuffer(set, 1, created, m_Ids, nullptr));
    set.IndexFormat = IndexFormat32;
    ASSERT_TRUE(CreateGeometryIndexBuffer(set, 1, created, m_Ids, nullptr, 6));

    testing::RecordingTracer tracer;
    TraceInto(tracer);
    CompanionLog companion(&tracer);
    BackendResourceBuffer destroyed;
    DestroyGeometryBuffers(set, destroyed, &companion);
    std::vector<std::pair<uint32_t, uint32_t>> commands;
    for (const DecodedCommand& command : DecodeResources(destroyed))
        commands.emplace_back(command.Type, command.Id);
    // Vertex buffers of every list, then the instance buffer, are destroyed before the index
    // buffers, each in id order.
    EXPECT_THAT(commands, ElementsAre(std::pair(uint32_t(BRC_DestroyVertexBuffer), 0u),
                                      std::pair(uint32_t(BRC_DestroyVertexBuffer), 1u),
                                      std::pair(uint32_t(BRC_DestroyVertexBuffer), 2u),
                                      std::pair(uint32_t(BRC_DestroyIndexBuffer), 0u)));
    // Vertex buffers: begin, the companion, end; index buffers have no hook.
    using Seen = std::tuple<char, uint32_t, uint32_t, uint32_t>; // kind, event or value id, buffer id, trace kind
    std::vector<Seen> events;
    for (const Event& event : tracer.Events)
        events.emplace_back(event.Kind, event.EventId, event.Id, event.PayloadKind);
    // Destroy events are 59 for vertex and 61 for index buffers, each carrying the kind the buffer
    // was created with, which is 2 for the instance buffer.
    const std::vector<Seen> expected = {
        {'B', 59, 0, 4}, {'V', 1, 0, 0}, {'E', 59, 0, 4}, {'B', 59, 1, 5}, {'V', 1, 1, 0}, {'E', 59, 1, 5},
        {'B', 59, 2, 2}, {'V', 1, 2, 0}, {'E', 59, 2, 2}, {'B', 61, 0, 6}, {'E', 61, 0, 6},
    };
    EXPECT_EQ(events, expected);
    EXPECT_THAT(companion.Destroyed, ElementsAre(0u, 1u, 2u));
    EXPECT_THAT(companion.Created, IsEmpty());
    // Every vertex list is emptied, including lists that were never used.
    for (uint32_t i = 0; i < GeometryVertexTypeLists; ++i) {
        EXPECT_TRUE(set.VertexBuffers[i].Empty());
        EXPECT_TRUE(set.VertexMappings[i].Empty());
    }
    EXPECT_TRUE(set.InstanceBuffers.Empty());
    EXPECT_TRUE(set.IndexBuffers[IndexFormat32].Empty());
    EXPECT_TRUE(set.IndexMappings[IndexFormat32].Empty());
}

TEST_F(GeometryBuffersTest, DestructionWithoutACompanionStillDestroysEveryBuffer)
{
    GeometryBufferSet set = MakeSet(VT_Standard, IndexFormat16);
    BackendResourceBuffer created;
    ASSERT_TRUE(CreateGeometryVertexBuffer(set, 1, created, m_Ids, nullptr, 0));
    ASSERT_TRUE(CreateGeometryIndexBuffer(set, 1, created, m_Ids, nullptr, 0));
    BackendResourceBuffer destroyed;
    DestroyGeometryBuffers(set, destroyed, nullptr);
    // One destroy per buffer: a null companion only skips the hooks.
    EXPECT_EQ(destroyed.CommandCount(), 2u);
    EXPECT_TRUE(set.VertexBuffers[VT_Standard].Empty());
    EXPECT_TRUE(set.IndexBuffers[IndexFormat16].Empty());
}

} // namespace
} // namespace mirzel
