// The buffer table on a real Direct3D 11 device (wine's under wine); skipped
// where no device can be made.
#include "d3d11/Dx11BufferTable.h"
#include "d3d11/win32/Dx11DeviceWin32.h"

#include "support/BackendTestSupport.h"

#include <gtest/gtest.h>

#include <d3d11.h>

#include <cstring>

namespace mirzel::dx11 {
namespace {

// Tries a hardware driver and then WARP, each at feature level 11_0 or 10_0, and skips the tests
// when neither gives a device.
class Dx11DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandardBackendLogger::Instance().SetTarget(&m_Log);
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
        for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &m_Device,
                                            nullptr, nullptr)))
                return;
        }
        GTEST_SKIP() << "No Direct3D 11 device here";
    }
    void TearDown() override
    {
        // The device may be null when SetUp skipped.
        if (m_Device)
            m_Device->Release();
        StandardBackendLogger::Instance().SetTarget(nullptr);
    }

    mirzel::testing::BackendLogRecorder m_Log;
    ID3D11Device* m_Device = nullptr;
};

TEST_F(Dx11DeviceTest, BuffersAreCreatedWrittenAndReleased)
{
    // Wraps the real device in the back end's device interface, so the table runs unchanged over
    // it.
    Dx11DeviceWin32 device(m_Device);
    GpuMemoryTracker memory;
    {
        Dx11BufferTable table(device, &memory);
        ASSERT_TRUE(table.CreateVertexBuffer(0, 4, 1, false));
        ASSERT_TRUE(table.CreateVertexBuffer(1, 4, 2, true));
        ASSERT_TRUE(table.CreateIndexBuffer(1, 6, 1, false));
        ASSERT_TRUE(table.CreateConstantBuffer(1, 256));
        for (uint32_t id : {1u, 2u}) {
            void* vertices = table.MapVertexBuffer(id);
            ASSERT_NE(vertices, nullptr) << id;
            // Vertex type 0 uses 32 bytes, so 4 × 32 = 128, and type 1 uses 16 bytes, so 4 × 16 =
            // 64.
            std::memset(vertices, 0, id == 1 ? 128 : 64);
            table.UnmapVertexBuffer(id);
        }
        void* indices = table.MapIndexBuffer(1);
        ASSERT_NE(indices, nullptr);
        // 6 indices × 2 bytes fill the whole 12-byte buffer.
        std::memset(indices, 0, 12);
        table.UnmapIndexBuffer(1);
        // 128 + 64 = 192 bytes across both vertex buffers, with the dynamic one's 64 removed
        // below.
        EXPECT_EQ(memory.Of(GpuResourceKind::VertexBuffers).Current, 192u);
        table.DestroyVertexBuffer(2);
        EXPECT_EQ(memory.Of(GpuResourceKind::VertexBuffers).Current, 128u);
    }
    // An empty log means no creation, map or unmap failed, including the releases made by the
    // table's destructor.
    EXPECT_TRUE(m_Log.Messages.empty());
}

} // namespace
} // namespace mirzel::dx11
