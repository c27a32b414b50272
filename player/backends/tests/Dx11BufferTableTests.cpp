/*
 * Exercises Dx11BufferTable over a RecordingDx11Device, which writes each device call as a string,
 * can be told to fail creations and keeps the last upload and its live object count. Each test
 * builds a table over that device, either with the fixture's GpuMemoryTracker or with none, and
 * drives it through create, map, unmap, lookup and destroy. It then checks three things: the exact
 * call strings, the level-5 messages caught by the BackendLogRecorder, and the byte totals per
 * resource kind.
 */
#include "d3d11/Dx11BufferTable.h"
#include "testing/RecordingDx11Device.h"

#include "support/BackendTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace mirzel::dx11 {
namespace {

using ::testing::ElementsAre;

// SetUp points the process-wide logger at m_Log, and TearDown detaches it so later writes never
// reach a recorder that has already been destroyed.
class Dx11BufferTableTest : public ::testing::Test {
protected:
    void SetUp() override { StandardBackendLogger::Instance().SetTarget(&m_Log); }
    void TearDown() override { StandardBackendLogger::Instance().SetTarget(nullptr); }

    mirzel::testing::BackendLogRecorder m_Log;
    mirzel::testing::RecordingDx11Device m_Device;
    GpuMemoryTracker m_Memory;
};

TEST_F(Dx11BufferTableTest, FailedCreationsReportAndKeepNothing)
{
    Dx11BufferTable table(m_Device, &m_Memory);
    // One failure for each of the three creations below, so none of them produces a buffer.
    m_Device.FailCreations = 3;
    EXPECT_FALSE(table.CreateVertexBuffer(0, 4, 1, false));
    EXPECT_FALSE(table.CreateIndexBuffer(1, 6, 2, true));
    EXPECT_FALSE(table.CreateConstantBuffer(3, 64));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create vertex buffer!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create index buffer!"));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create constant buffer!"));
    // A failed creation registers nothing and adds no bytes to the tracker.
    EXPECT_EQ(table.LiveBufferCount(), 0u);
    EXPECT_EQ(m_Memory.Of(GpuResourceKind::VertexBuffers).Current, 0u);
}

TEST_F(Dx11BufferTableTest, SizesPastFourGigabytesAreRefusedWithoutAskingTheDevice)
{
    Dx11BufferTable table(m_Device, nullptr);
    // 52-byte vertices: 0x5000'0000 of them is past u32 bytes.
    EXPECT_FALSE(table.CreateVertexBuffer(4, 0x5000'0000u, 1, false));
    EXPECT_TRUE(m_Log.Contains(5, "Unable to create vertex buffer!"));
    // The size check runs before the device is asked: 0x5000'0000 × 52 is about 69.8 billion
    // bytes, so no CreateBuffer is recorded.
    EXPECT_TRUE(m_Device.Calls.empty());
}

TEST_F(Dx11BufferTableTest, ConstantBuffersPastTheDevicesRegisterLimitAreRefused)
{
    Dx11BufferTable table(m_Device, nullptr);
    // 4096 × 16 = 65,536 bytes is the largest accepted size, and 16 bytes more is refused with a
    // single report.
    EXPECT_TRUE(table.CreateConstantBuffer(1, 4096 * 16));
    EXPECT_FALSE(table.CreateConstantBuffer(2, 4096 * 16 + 16));
    EXPECT_EQ(m_Log.Count("Unable to create constant buffer!"), 1u);
    EXPECT_EQ(table.LiveBufferCount(), 1u);
}

TEST_F(Dx11BufferTableTest, UnknownIdsReportWithTheirMessages)
{
    Dx11BufferTable table(m_Device, nullptr);
    EXPECT_EQ(table.MapVertexBuffer(7), nullptr);
    EXPECT_EQ(table.MapIndexBuffer(7), nullptr);
    table.UnmapVertexBuffer(7);
    table.UnmapIndexBuffer(7);
    table.DestroyVertexBuffer(7);
    table.DestroyIndexBuffer(8);
    table.DestroyConstantBuffer(9);
    // Map and Unmap each log the same lookup failure, so each kind counts two messages.
    EXPECT_EQ(m_Log.Count("Unable to find vertex buffer to update!"), 2u);
    EXPECT_EQ(m_Log.Count("Unable to find index buffer to update!"), 2u);
    EXPECT_TRUE(m_Log.Contains(5, "Trying to destroy non-registered VB: 7"));
    EXPECT_TRUE(m_Log.Contains(5, "Trying to destroy non-registered IB: 8"));
    EXPECT_TRUE(m_Log.Contains(5, "Trying to destroy non-registered CB: 9"));
    // No lookup failure touches the device.
    EXPECT_TRUE(m_Device.Calls.empty());
}

TEST_F(Dx11BufferTableTest, StaticBuffersGoThroughOneShadowUploadedWholeAtUnmap)
{
    Dx11BufferTable table(m_Device, nullptr);
    ASSERT_TRUE(table.CreateVertexBuffer(1, 3, 5, false)); // 16-byte vertices
    // A static buffer hands out a CPU shadow, and mapping it twice returns the same pointer.
    void* first = table.MapVertexBuffer(5);
    void* second = table.MapVertexBuffer(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    std::memset(first, 0xab, 48);
    table.UnmapVertexBuffer(5);
    // The buffer is created with default usage, and the whole shadow (3 × 16 = 48 bytes) goes up
    // in one UpdateBuffer at unmap.
    EXPECT_THAT(m_Device.Calls, ElementsAre("CreateBuffer vertex 48 default -> #1", "UpdateBuffer #1 48"));
    EXPECT_EQ(m_Device.LastUpload, std::vector<uint8_t>(48, 0xab));
    // The shadow is emptied: a second unmap uploads nothing.
    table.UnmapVertexBuffer(5);
    EXPECT_EQ(m_Device.Calls.size(), 2u);
    uint32_t stride = 0;
    // The lookup also reports the stride through its out parameter.
    EXPECT_NE(table.VertexBuffer(5, stride), nullptr);
    EXPECT_EQ(stride, 16u);
}

TEST_F(Dx11BufferTableTest, ABindLookupSeesTheBufferReplacedOrDestroyedSinceTheLastOne)
{
    Dx11BufferTable table(m_Device, &m_Memory);
    ASSERT_TRUE(table.CreateVertexBuffer(1, 4, 5, true));
    ASSERT_TRUE(table.CreateVertexBuffer(1, 4, 6, true));
    uint32_t stride = 0;
    // Two live ids must resolve to distinct resources.
    Dx11Resource* other = table.VertexBuffer(6, stride);
    Dx11Resource* first = table.VertexBuffer(5, stride);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, other);
    EXPECT_EQ(stride, VertexStride(1));

    // Recreated under the same id with another vertex type: the new buffer and stride.
    ASSERT_TRUE(table.CreateVertexBuffer(0, 4, 5, true));
    Dx11Resource* second = table.VertexBuffer(5, stride);
    EXPECT_NE(second, first);
    EXPECT_EQ(stride, VertexStride(0));
    // A repeated lookup with nothing changed returns the same resource.
    EXPECT_EQ(table.VertexBuffer(5, stride), second);

    table.DestroyVertexBuffer(5);
    // A destroyed id resolves to null, and the neighbouring id is left alone.
    EXPECT_EQ(table.VertexBuffer(5, stride), nullptr);
    EXPECT_NE(table.VertexBuffer(6, stride), nullptr);
}

TEST_F(Dx11BufferTableTest, DynamicBuffersAreMappedWithWriteDiscard)
{
    Dx11BufferTable table(m_Device, nullptr);
    // Index type 1 takes 2 bytes, so 6 indices make the 12-byte buffer.
    ASSERT_TRUE(table.CreateIndexBuffer(1, 6, 2, true));
    EXPECT_NE(table.MapIndexBuffer(2), nullptr);
    table.UnmapIndexBuffer(2);
    // Dynamic buffers have no shadow: Map and Unmap go straight to the device with write-discard.
    EXPECT_THAT(m_Device.Calls, ElementsAre("CreateBuffer index 12 dynamic -> #1", "MapWriteDiscard #1", "Unmap #1"));
}

TEST_F(Dx11BufferTableTest, MemoryIsCountedPerKindAndEverythingIsReleased)
{
    {
        Dx11BufferTable table(m_Device, &m_Memory);
        ASSERT_TRUE(table.CreateVertexBuffer(0, 10, 1, false));
        ASSERT_TRUE(table.CreateIndexBuffer(2, 10, 1, false));
        ASSERT_TRUE(table.CreateConstantBuffer(1, 256));
        // 10 vertices of type 0 make 320 bytes (32 each), and 10 indices of type 2 make 40 bytes
        // (4 each).
        EXPECT_EQ(m_Memory.Of(GpuResourceKind::VertexBuffers).Current, 320u);
        EXPECT_EQ(m_Memory.Of(GpuResourceKind::IndexBuffers).Current, 40u);
        EXPECT_EQ(m_Memory.Of(GpuResourceKind::ConstantBuffers).Current, 256u);
        table.DestroyVertexBuffer(1);
        EXPECT_EQ(m_Memory.Of(GpuResourceKind::VertexBuffers).Current, 0u);
        // Destroying a buffer lowers Current but leaves Peak at its high-water mark.
        EXPECT_EQ(m_Memory.Of(GpuResourceKind::VertexBuffers).Peak, 320u);
        // A re-created id replaces its buffer.
        ASSERT_TRUE(table.CreateConstantBuffer(1, 128));
        // The old 256-byte buffer is released rather than added, so the total is 128 and not 384.
        EXPECT_EQ(m_Memory.Of(GpuResourceKind::ConstantBuffers).Current, 128u);
        EXPECT_EQ(m_Device.LiveObjects(), 2u); // the index and the new constant buffer
    }
    // Destroying the table releases every buffer it still holds.
    EXPECT_EQ(m_Device.LiveObjects(), 0u);
}

} // namespace
} // namespace mirzel::dx11
