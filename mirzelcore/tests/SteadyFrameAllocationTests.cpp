#include "SceneTestSupport.h"

// Library allocations of a whole steady frame (process, execute, release)
// with the pools given budgets.

namespace mirzel {
namespace {

using testing::SceneTest;

class SteadyFrameAllocationTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        TextureDesc desc{};
        desc.Width = desc.ContentWidth = 1920;
        desc.Height = desc.ContentHeight = 1080;
        desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
        m_Scene->SetUserRenderTarget(&m_NativeTarget, desc, nullptr, DepthStencilDesc{});
        // Room for the geometry of the largest frame below.
        m_Backend.MappedBytes = size_t(1) << 23;
        m_Library->SetCommandBufferPoolMaxCount(16);
        m_Library->SetCommandBufferPoolMaxSize(1u << 26);
        m_Library->SetBackendBufferPoolMaxCount(4);
        m_Library->SetBackendBufferPoolMaxSize(1u << 28);
    }

    CommandBufferImpl* Rects(uint32_t count, bool distinctColours)
    {
        CommandBufferImpl* buffer = Make();
        buffer->Clear(Color{}, false);
        for (uint32_t i = 0; i < count; ++i) {
            Paint paint;
            const uint32_t shade = distinctColours ? i : i % 4;
            paint.PaintColor = Color{1.0f, float(shade % 256) / 255.0f, 0.5f, float(shade / 256 % 256) / 255.0f};
            buffer->FillRect(Rect{float(i % 160) * 12.0f + 0.25f, float(i / 160) * 16.0f, 0, 10.5f, 12.25f}, paint);
        }
        return buffer;
    }

    uint64_t FrameAllocations(CommandBufferImpl* buffer)
    {
        const uint64_t before = m_Allocator.TotalAllocations();
        SceneBackendBuffers* frame = Process({buffer});
        m_Scene->ExecuteBackendBuffers(frame, nullptr);
        frame->Release();
        m_Backend.Calls.clear();
        return m_Allocator.TotalAllocations() - before;
    }

    int m_NativeTarget = 0;
};

// Once the pools hold what a frame needs, a steady frame allocates only what
// every frame allocates whatever its size: the per-frame map entries of the
// texture manager (1), the scratch texture manager (4) and the scene's keyed
// resource commands (2); the result and its frame-list and constant-data
// vectors (3); the fresh draw lists (1); the fresh rendering stream's header
// array and payload block (2); the execution's view list (1). Two rules add a
// fixed amount that does not grow further with the draws:
// - a frame that used more than 1 MiB of its frame memory loses the arena at
//   its release, so the next frame creates one again (the arena, its block
//   list and its block);
// - a frame that fills more than the one constant page kept per stage creates
//   the extra pages and destroys them at its end: its resource buffer and its
//   release commands take their first blocks, and the execution lists their
//   views.
TEST_F(SteadyFrameAllocationTest, ASecondIdenticalFrameMakesTheSameFixedAllocations)
{
    constexpr uint64_t Fixed = 15;
    constexpr uint64_t ArenaCreation = 3;
    constexpr uint64_t ExtraConstantPages = 6;
    const struct {
        uint32_t Draws;
        bool DistinctColours;
        uint64_t Expected;
    } cases[] = {
        {50, false, Fixed},
        {50, true, Fixed},
        {2000, true, Fixed + ExtraConstantPages},
        {5000, false, Fixed + ArenaCreation},
        {5000, true, Fixed + ArenaCreation + ExtraConstantPages},
        {10000, true, Fixed + ArenaCreation + ExtraConstantPages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Draws << " draws, distinct colours " << c.DistinctColours);
        CommandBufferImpl* buffer = Rects(c.Draws, c.DistinctColours);
        // One frame per geometry ring entry and constant slot fills the pools.
        for (int warm = 0; warm < 8; ++warm)
            FrameAllocations(buffer);
        const uint64_t first = FrameAllocations(buffer);
        const uint64_t second = FrameAllocations(buffer);
        EXPECT_EQ(first, c.Expected);
        EXPECT_EQ(second, c.Expected);
    }
}

// The geometry storage follows the backend-buffer pool's budget: kept while
// it has one, dropped when the host clears the pool or takes the budget away.
TEST_F(SteadyFrameAllocationTest, ReleasedGeometryIsKeptOnlyWithinTheBackendPoolBudget)
{
    CommandBufferImpl* buffer = Rects(50, false);
    FrameGeometryPool& kept = m_Library->FrameGeometries();
    FrameAllocations(buffer);
    EXPECT_EQ(kept.IdleCount(), 1u);
    m_Library->ClearBackendBufferPool();
    EXPECT_EQ(kept.IdleCount(), 0u);
    FrameAllocations(buffer);
    EXPECT_EQ(kept.IdleCount(), 1u);
    m_Library->SetBackendBufferPoolMaxCount(0);
    EXPECT_EQ(kept.IdleCount(), 0u);
    FrameAllocations(buffer);
    EXPECT_EQ(kept.IdleCount(), 0u);
}

} // namespace
} // namespace mirzel
