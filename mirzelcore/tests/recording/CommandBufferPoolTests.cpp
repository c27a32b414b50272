/*
 * Checks command buffer pooling through the library. Without pool budgets a released buffer is
 * destroyed. With budgets, a released buffer and its sub-buffers go back to the pool and come out
 * reset, and the maximum count caps how many are kept. Buffers from Library::CreateBuffer stay out
 * of the pool. The fixture starts a library over a counting allocator and a recording log handler,
 * and after Uninitialize it requires every allocation to have been returned.
 */
#include "base/LibrarySettings.h"
#include "core/LibraryImpl.h"
#include "recording/CommandBufferImpl.h"
#include "recording/CommandBufferPool.h"
#include "recording/RecordedCommandWalker.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

const Rect Box{1, 2, 0, 3, 4};

class CommandBufferPooling : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the global settings, since other tests change them (own clipping, for one).
        GetLibrarySettings() = LibrarySettings{};
        RenderingLibraryParams params;
        params.Allocator = &m_Allocator;
        params.LogHandler = &m_Handler;
        params.LogLevel = Logging::Trace;
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Library, nullptr);
        // Drops the messages logged during initialization so that tests compare only their own.
        m_Handler.Clear();
    }

    void TearDown() override
    {
        m_Library->Uninitialize();
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    // Only the current count is used; the maximum returned by the same call is ignored.
    uint32_t PooledCount()
    {
        uint32_t count = 0;
        uint32_t maximum = 0;
        m_Library->GetCommandBufferPoolCount(&count, &maximum);
        return count;
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Handler;
    LibraryImpl* m_Library = nullptr;
};

TEST_F(CommandBufferPooling, WithoutBudgetsEveryBufferIsNewAndReleasedBuffersAreDestroyed)
{
    CommandBuffer* first = m_Library->ObtainCommandBuffer(256, 0, 0);
    ASSERT_NE(first, nullptr);
    // A buffer obtained without budgets has no owner pool, and its Release lowers Outstanding
    // because the buffer is freed.
    EXPECT_EQ(static_cast<CommandBufferImpl*>(first)->OwnerPool(), nullptr);
    const size_t live = m_Allocator.Outstanding();
    first->Release();
    EXPECT_LT(m_Allocator.Outstanding(), live);
    EXPECT_EQ(PooledCount(), 0u);
}

TEST_F(CommandBufferPooling, AReleasedBufferComesBackCleanAndIsReused)
{
    m_Library->SetCommandBufferPoolMaxCount(4);
    m_Library->SetCommandBufferPoolMaxSize(1 << 20);
    auto* buffer = static_cast<CommandBufferImpl*>(m_Library->ObtainCommandBuffer(256, 0, CommandBuffer::ScaleAware));
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->OwnerPool(), nullptr);
    EXPECT_EQ(buffer->Settings().ScaleAware, 1u);
    buffer->FillRect(Box, Paint{});
    buffer->UpdateImage(Image{3}, "pixels", 6, true);
    buffer->SetImageDebugName(Image{3}, "a name long enough to take a block of its own");
    buffer->CreateSubBuffer(64, SublayerDesc{}, false)->FillRect(Box, Paint{});
    const uint32_t firstId = buffer->BufferId();
    buffer->Release();
    // Release returns both the buffer and the sub-buffer it created, so two buffers are pooled.
    EXPECT_EQ(PooledCount(), 2u) << "the buffer and its child";

    // Takes one pooled buffer for image 9. The checks show that nothing from its earlier use
    // survives: there are no commands, the stream is empty, the id is new, and the pixel blocks
    // and debug names are gone. ScaleAware is back to 0 because the flags passed are 0.
    auto* again = static_cast<CommandBufferImpl*>(m_Library->ObtainCommandBufferForImage(Image{9}, 200, 0, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PooledCount(), 1u);
    EXPECT_EQ(again->GetCommandCount(), 0u);
    EXPECT_EQ(again->Stream().Length(), 0u);
    EXPECT_NE(again->BufferId(), firstId);
    EXPECT_EQ(again->TargetImage(), 9);
    // A buffer obtained for an image starts with its overwrite flag set.
    EXPECT_TRUE(again->OverwriteFlag());
    EXPECT_EQ(again->Settings().ScaleAware, 0u);
    EXPECT_TRUE(again->PixelBlocks().Empty());
    EXPECT_TRUE(again->ImageDebugNames().Empty());
    again->FillRect(Box, Paint{});
    // Because the state was reset, the first draw again records a transform before the FillRect,
    // giving 2 commands.
    EXPECT_EQ(again->GetCommandCount(), 2u) << "the first draw records its transform again";
    again->Release();
    EXPECT_THAT(m_Handler.Texts(), ElementsAre()) << "no reinitialisation found leftovers";
    m_Library->ClearCommandBufferPool();
    EXPECT_EQ(PooledCount(), 0u);
}

TEST_F(CommandBufferPooling, AFullPoolStillServesItsBuffers)
{
    // With room for one buffer, b's release finds the pool full and b is destroyed; c then takes
    // a's pooled buffer.
    m_Library->SetCommandBufferPoolMaxCount(1);
    m_Library->SetCommandBufferPoolMaxSize(1 << 20);
    CommandBuffer* a = m_Library->ObtainCommandBuffer(64, 0, 0);
    CommandBuffer* b = m_Library->ObtainCommandBuffer(64, 0, 0);
    a->Release();
    b->Release();
    EXPECT_EQ(PooledCount(), 1u) << "the second does not fit the budget";
    CommandBuffer* c = m_Library->ObtainCommandBuffer(64, 0, 0);
    EXPECT_EQ(PooledCount(), 0u);
    c->Release();
}

TEST_F(CommandBufferPooling, ExportedBuffersAreNotPooled)
{
    m_Library->SetCommandBufferPoolMaxCount(4);
    m_Library->SetCommandBufferPoolMaxSize(1 << 20);
    CommandBuffer* buffer = Library::CreateBuffer(64, 4, CommandBuffer::NoOptions);
    ASSERT_NE(buffer, nullptr);
    // The buffer's address is a multiple of 16, and on release it is not added to the pool even
    // though the pool has room.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
    buffer->Release();
    EXPECT_EQ(PooledCount(), 0u);
}

} // namespace
} // namespace mirzel
