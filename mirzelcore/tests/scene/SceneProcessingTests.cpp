/*
 * Drives scene processing through the fixture's Process helper, which turns command buffers into a
 * SceneBackendBuffers result that each test must Release. The tests pin the order in which image
 * requests are applied and that they are consumed, how referenced, circular and skipped sublayer
 * buffers contribute, when debug names and release commands are written, the frame statistics and
 * geometry ring advance, the constant copy pool shared by ring and frames, and survival of each
 * allocation failure in turn. The plain TEST cases cover FrameArenaPool's retention and growth,
 * while the RenderContext tests cover BackendBufferPool budgets and the context's clear-target
 * list.
 */
#include "SceneTestSupport.h"

#include "base/LibrarySettings.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "scene/BackendBufferPool.h"
#include "scene/FrameArenaPool.h"
#include "scene/FrameDrawLists.h"
#include "scene/RenderContext.h"
#include "stream/BackendCommandTypes.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SceneTest;

// Command types in order, taken from the low 32 bits of each header up to CommandCount.
std::vector<uint32_t> Types(const BackendResourceBuffer& buffer)
{
    std::vector<uint32_t> types;
    for (uint64_t i = 0; i < buffer.CommandCount(); ++i)
        types.push_back(uint32_t(buffer.Headers()[i]));
    return types;
}

// A one-mip image description whose content rectangle matches its size; the defaults give a 4x4
// image with usage 0.
ImageDescription Description(uint32_t width = 4, uint32_t height = 4, uint32_t usage = 0)
{
    ImageDescription desc;
    desc.Width = width;
    desc.Height = height;
    desc.Usage = usage;
    desc.ContentWidth = width;
    desc.ContentHeight = height;
    desc.MipLevels = 1;
    return desc;
}

Paint Fill()
{
    return Paint{};
}

class SceneProcessingTest : public SceneTest {
protected:
    // A buffer with one of each image request, in an order that differs
    // from the order they are applied in.
    CommandBufferImpl* BufferWithEveryRequest()
    {
        // Recorded as update, user update, user create, create with data, create; processing has
        // to reorder them.
        CommandBufferImpl* buffer = Make();
        buffer->UpdateImage(Image{1}, m_Pixels, sizeof(m_Pixels), false);
        buffer->UpdateUserImage(Image{3}, Description(), 0x5678);
        buffer->CreateUserImage(Image{3}, Description(), 0x1234);
        buffer->CreateImageWithData(Image{2}, Description(), m_Pixels, sizeof(m_Pixels), false);
        buffer->CreateImage(Image{1}, Description());
        return buffer;
    }

    // Zeroed bytes shared by every pixel-carrying request; sizeof gives the data length passed
    // with them.
    uint8_t m_Pixels[64] = {};
};

TEST_F(SceneProcessingTest, NoBuffersGiveAResultWithoutCommands)
{
    // Even an empty list yields a result object, which still has to be released.
    SceneBackendBuffers* frame = Process({});
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->HasCommands());
    EXPECT_TRUE(frame->FrameLists.Empty());
    frame->Release();
}

TEST_F(SceneProcessingTest, RequestsAreAppliedInTheirFixedOrderAndOnlyOnce)
{
    CommandBufferImpl* buffer = BufferWithEveryRequest();
    SceneBackendBuffers* frame = Process({buffer});
    ASSERT_EQ(frame->FrameLists.Size(), 1u);
    // Five requests yield six commands; the plain CreateTexture comes first and UpdateTexture
    // last, although the update was recorded first.
    EXPECT_THAT(Types(frame->FrameLists[0]->Resources),
                ElementsAre(BRC_CreateTexture, BRC_CreateTextureWithData, BRC_WrapUserTexture, BRC_DestroyTexture,
                            BRC_WrapUserTexture, BRC_UpdateTexture));
    frame->Release();

    // Processing the same buffer again finds its requests consumed: still one frame list, but no
    // resource commands.
    SceneBackendBuffers* again = Process({buffer});
    ASSERT_EQ(again->FrameLists.Size(), 1u);
    EXPECT_THAT(Types(again->FrameLists[0]->Resources), IsEmpty());
    // The pixels stay with the buffer until it is released.
    EXPECT_EQ(buffer->PixelBlocks().Size(), 2u);
    again->Release();
}

// A referenced buffer is no layer of its own, yet its images are the
// frame's to create: once, however often and however circularly referenced.
TEST_F(SceneProcessingTest, ReferencedBuffersCreateTheirImagesOnce)
{
    CommandBufferImpl* deeper = Make();
    deeper->CreateImage(Image{3}, Description());
    deeper->FillRect(Rect{0, 0, 0, 5, 5}, Fill());
    CommandBufferImpl* referenced = Make();
    referenced->CreateImage(Image{2}, Description());
    referenced->DrawCommandBuffer(deeper);
    // This closes a cycle, referenced and deeper drawing each other, which processing must not
    // follow forever.
    deeper->DrawCommandBuffer(referenced);
    CommandBufferImpl* parent = Make();
    parent->CreateImage(Image{1}, Description());
    parent->DrawCommandBuffer(referenced);
    // Drawing the same buffer twice must not create its image twice.
    parent->DrawCommandBuffer(referenced);

    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(frame->FrameLists.Size(), 1u);
    EXPECT_THAT(Types(frame->FrameLists[0]->Resources),
                ElementsAre(BRC_CreateTexture, BRC_CreateTexture, BRC_CreateTexture));
    EXPECT_EQ(referenced->ImageCreations().Size(), 0u);
    EXPECT_EQ(deeper->ImageCreations().Size(), 0u);
    frame->Release();
}

TEST_F(SceneProcessingTest, SkippedSublayerTreeOnlyUpdatesPixels)
{
    CommandBufferImpl* parent = Make();
    parent->CreateImage(Image{1}, Description());
    parent->FillRect(Rect{0, 0, 0, 10, 10}, Fill());
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    ASSERT_NE(child, nullptr);
    child->CreateImage(Image{2}, Description());
    child->UpdateImage(Image{1}, m_Pixels, sizeof(m_Pixels), false);
    child->FillRect(Rect{0, 0, 0, 5, 5}, Fill());
    child->DestroyImage(Image{1});
    // Sublayers() gives const access, so the test casts to mark the child's sublayer as skipped
    // directly.
    const_cast<SublayerEntry&>(parent->Sublayers()[0]).Skip = 1;

    FrameStatistics statistics{};
    SceneBackendBuffers* frame = Process({parent}, &statistics);
    ASSERT_EQ(frame->FrameLists.Size(), 1u);
    // Of the skipped child's requests only UpdateImage is applied: its CreateImage stays queued,
    // and its DestroyImage gives no release commands and stays in its list.
    EXPECT_THAT(Types(frame->FrameLists[0]->Resources), ElementsAre(BRC_CreateTexture, BRC_UpdateTexture));
    EXPECT_EQ(child->ImageCreations().Size(), 1u);
    EXPECT_EQ(frame->ReleaseCommands, nullptr);
    EXPECT_EQ(child->DestroyedImages().Size(), 1u);
    EXPECT_EQ(statistics.RecordedCommands, uint32_t(parent->GetCommandCount()));
    frame->Release();
}

TEST_F(SceneProcessingTest, NamesAreWrittenOnlyWhenEnabledButAlwaysGiveABuffer)
{
    CommandBufferImpl* buffer = Make();
    buffer->CreateImage(Image{1}, Description());
    buffer->SetImageDebugName(Image{1}, "first");
    buffer->SetImageDebugName(Image{1}, "second");
    // Image 9 was never created; naming it writes no command and, below, logs nothing.
    buffer->SetImageDebugName(Image{9}, "unknown");
    auto* nested = static_cast<CommandBufferImpl*>(buffer->CreateSubBuffer(64, SublayerDesc{}, false));
    nested->SetImageDebugName(Image{1}, "nested");

    // With the global switch off a name buffer is still attached but stays empty.
    DebugNamesEnabled().store(false);
    SceneBackendBuffers* off = Process({buffer});
    ASSERT_NE(off->NameCommands, nullptr);
    EXPECT_EQ(off->NameCommands->CommandCount(), 0u);
    EXPECT_TRUE(off->HasCommands());
    off->Release();

    DebugNamesEnabled().store(true);
    m_Log.Clear();
    SceneBackendBuffers* on = Process({buffer});
    // Switched back off before the assertions, so a failing ASSERT cannot leave it on for later
    // tests.
    DebugNamesEnabled().store(false);
    ASSERT_NE(on->NameCommands, nullptr);
    // Four name requests, one for an unknown image, give two commands.
    EXPECT_THAT(Types(*on->NameCommands), ElementsAre(BRC_SetTextureName, BRC_SetTextureName));
    EXPECT_THAT(m_Log.Texts(), IsEmpty());
    on->Release();
}

TEST_F(SceneProcessingTest, DestroyedImagesBecomeReleaseCommands)
{
    CommandBufferImpl* first = Make();
    first->CreateImage(Image{1}, Description());
    // Released at once: processing alone is enough for a later buffer to destroy the image.
    Process({first})->Release();
    CommandBufferImpl* second = Make();
    second->DestroyImage(Image{1});
    SceneBackendBuffers* frame = Process({second});
    ASSERT_NE(frame->ReleaseCommands, nullptr);
    // The destruction becomes a DestroyTexture in the frame's release commands, and the buffer's
    // destroyed list is drained.
    EXPECT_THAT(Types(*frame->ReleaseCommands), ElementsAre(BRC_DestroyTexture));
    EXPECT_TRUE(second->DestroyedImages().Empty());
    frame->Release();
}

TEST_F(SceneProcessingTest, StatisticsOfProcessing)
{
    CommandBufferImpl* buffer = Make();
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Fill());
    FrameStatistics statistics{};
    for (uint32_t frameNumber = 0; frameNumber < 2; ++frameNumber) {
        // Reset before each processing; with no execution in between it stays 0, so
        // ProcessingMinusExecutionMs equals ProcessingMs exactly.
        statistics.ExecutionMs = 0.0f;
        SceneBackendBuffers* frame = Process({buffer}, &statistics);
        // FrameNumber counts this scene's processed frames from 0, and the result's own Statistics
        // carries the same number.
        EXPECT_EQ(statistics.FrameNumber, frameNumber);
        EXPECT_EQ(statistics.RecordedCommands, uint32_t(buffer->GetCommandCount()));
        EXPECT_GE(statistics.ProcessingMs, 0.0f);
        EXPECT_EQ(statistics.ProcessingMinusExecutionMs, statistics.ProcessingMs);
        ASSERT_NE(frame->Statistics, nullptr);
        EXPECT_EQ(frame->Statistics->FrameNumber, frameNumber);
        EXPECT_EQ(frame->RecordedCommands, uint32_t(buffer->GetCommandCount()));
        frame->Release();
    }
}

TEST_F(SceneProcessingTest, GeometryRingAdvancesOnlyForFramesWithRecords)
{
    const uint32_t before = m_Scene->GeometryRing().CurrentIndex();
    CommandBufferImpl* empty = Make();
    // A buffer with no records leaves the ring where it was.
    Process({empty})->Release();
    EXPECT_EQ(m_Scene->GeometryRing().CurrentIndex(), before);
    CommandBufferImpl* drawing = Make();
    drawing->FillRect(Rect{0, 0, 0, 10, 10}, Fill());
    SceneBackendBuffers* frame = Process({drawing});
    // The result keeps the entry it was written into; the next frame writes
    // the next one.
    EXPECT_EQ(frame->RingIndex, before);
    // The index wraps at RingSize: with the default ring of 4 and before at 3, the next index is
    // 0.
    EXPECT_EQ(m_Scene->GeometryRing().CurrentIndex(), (before + 1) % m_Scene->GeometryRing().RingSize());
    frame->Release();
}

TEST_F(SceneProcessingTest, ConstantCopiesReturnToTheLibraryWithTheirFrame)
{
    // The scene's ring and its frames share the library's pool: a copy a
    // released frame held is the next frame's, and Uninitialize frees what
    // stays (the fixture's check).
    ConstantCopyPool& pool = m_Library->ConstantCopies();
    // The dynamic buffers' copy pool is the library's pool itself, not one per scene.
    EXPECT_EQ(m_Scene->GetDynamicBuffers()->CopyPool(), &pool);
    CommandBufferImpl* buffer = Make();
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Fill());
    SceneBackendBuffers* frame = Process({buffer});
    EXPECT_EQ(frame->ConstantCopies, &pool);
    const uint64_t held = pool.HeldBytes();
    // A 4096-byte copy taken from the pool is pushed as a constant page so the frame holds it.
    uint8_t* copy = pool.Take(4096);
    ASSERT_TRUE(frame->ConstantData.PushBack(ConstantPage{1, 0, copy, 0, 16, 4096}));
    frame->Release();
    // Releasing the frame gives the copy back: the pool holds 4096 bytes more and hands out the
    // same pointer on the next Take of that size, and Give returns it again for the fixture's leak
    // check.
    EXPECT_EQ(pool.HeldBytes(), held + 4096);
    EXPECT_EQ(pool.Take(4096), copy);
    pool.Give(copy);
}

TEST_F(SceneProcessingTest, EachTopLevelBufferGetsItsOwnOutput)
{
    CommandBufferImpl* first = Make();
    first->CreateImage(Image{1}, Description());
    CommandBufferImpl* second = Make();
    second->CreateImage(Image{2}, Description());
    second->CreateImage(Image{3}, Description());
    SceneBackendBuffers* frame = Process({first, second});
    // One frame list per top-level buffer, in the order given, each with only its own creations.
    ASSERT_EQ(frame->FrameLists.Size(), 2u);
    EXPECT_EQ(frame->FrameLists[0]->Resources.CommandCount(), 1u);
    EXPECT_EQ(frame->FrameLists[1]->Resources.CommandCount(), 2u);
    frame->Release();
}

TEST_F(SceneProcessingTest, ExecutionRunsTheProcessedFrame)
{
    CommandBufferImpl* buffer = BufferWithEveryRequest();
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Fill());
    FrameStatistics statistics{};
    // ExecuteBuffers processes and executes in one call, filling the same statistics.
    m_Scene->ExecuteBuffers(reinterpret_cast<CommandBuffer**>(&buffer), 1, &statistics);
    EXPECT_THAT(m_Backend.Calls, ::testing::Contains("ExecuteRenderingCommands"));
    EXPECT_EQ(statistics.RecordedCommands, uint32_t(buffer->GetCommandCount()));
}

TEST_F(SceneProcessingTest, CallbackRunsAfterEachTopLevelBufferWithTheContext)
{
    struct Seen {
        std::vector<void*> Contexts;
    } seen;
    using Callback = void (*)(void*, void*);
    Callback callback = [](void* context, void* user) { static_cast<Seen*>(user)->Contexts.push_back(context); };
    // ReservedMethod with key 3 installs the callback and key 4 its user pointer, which arrives as
    // the callback's second argument.
    m_Library->ReservedMethod(3, reinterpret_cast<void*>(callback));
    m_Library->ReservedMethod(4, &seen);
    Process({Make(), Make()})->Release();
    ASSERT_EQ(seen.Contexts.size(), 2u);
    EXPECT_NE(seen.Contexts[0], nullptr);
    // Two top-level buffers give two calls, both with the same non-null context.
    EXPECT_EQ(seen.Contexts[0], seen.Contexts[1]);
}

// Every allocation of a processed, executed and released frame fails in
// turn: processing logs and goes on, and nothing stays allocated once the
// library is gone.
TEST_F(SceneProcessingTest, EveryFailurePointOfAFrameIsSurvived)
{
    // Builds a buffer that reaches many allocation sites: every image request, a fill, a debug
    // name, a destruction, a sublayer drawing an image and one with composition bounds.
    const auto frame = [this] {
        CommandBufferImpl* buffer = BufferWithEveryRequest();
        buffer->FillRect(Rect{0, 0, 0, 10, 10}, Fill());
        buffer->SetImageDebugName(Image{1}, "image");
        buffer->DestroyImage(Image{2});
        auto* child = static_cast<CommandBufferImpl*>(buffer->CreateSubBuffer(64, SublayerDesc{}, false));
        child->DrawImage(Image{1}, Rect{0, 0, 0, 4, 4}, Rect{1, 1, 0, 4, 4}, Fill());
        child->EndSublayer(Matrix4{});
        auto* composed = static_cast<CommandBufferImpl*>(buffer->CreateSubBuffer(64, SublayerDesc{}, false));
        composed->FillRect(Rect{0, 0, 0, 5, 5}, Fill());
        composed->SetCompositionBounds(7, Rect{0, 0, 0, 5, 5});
        composed->EndSublayer(Matrix4{});
        return buffer;
    };
    // Processing may fail outright under injected failures; execution and release happen only for
    // a result.
    const auto run = [this](CommandBufferImpl* buffer) {
        FrameStatistics statistics{};
        SceneBackendBuffers* result = Process({buffer}, &statistics);
        if (result) {
            m_Scene->ExecuteBackendBuffers(result, &statistics);
            result->Release();
        }
    };

    CommandBufferImpl* buffer = frame();
    // A full successful run counts the allocations a frame makes; each becomes a failure point
    // below, and more than 10 shows the frame reaches enough of them.
    const uint64_t before = m_Allocator.TotalAllocations();
    run(buffer);
    const auto total = int64_t(m_Allocator.TotalAllocations() - before);
    ASSERT_GT(total, 10);
    // For n successes the fixture is torn down and restarted, the buffer rebuilt before failures
    // are armed, then FailAfter(n) lets n allocations succeed and fails the rest until NeverFail.
    for (int64_t successes = 0; successes < total; ++successes) {
        Stop();
        Start(nullptr);
        buffer = frame();
        m_Allocator.FailAfter(successes);
        run(buffer);
        m_Allocator.NeverFail();
        // Stops at the first failing n and reports it.
        if (::testing::Test::HasFailure())
            FAIL() << "after " << successes << " successful allocations";
    }
}

// Frames up to 1 MiB return their arena; a larger one after them does not,
// so that one large frame does not pin its memory; another as large after
// it does, so that steady large frames keep theirs.
TEST(FrameArenaPool, FramesUpToOneMebibyteOrLikeTheLastReturnToThePool)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    {
        FrameArenaPool pool;
        struct Case {
            uint64_t Used;
            uint32_t Idle;
        };
        // Each case obtains for 0x200000 and uses Used bytes: 0x1000 and 0x100000 keep one idle
        // arena, the first 0x200001 frame keeps none, the second of that size keeps one.
        for (const Case c : {Case{0x1000, 1}, Case{0x100000, 1}, Case{0x200001, 0}, Case{0x200001, 1}}) {
            ThreadScratchArena* arena = pool.Obtain(0x200000);
            ASSERT_NE(arena, nullptr);
            ASSERT_NE(arena->AllocateAligned(c.Used, 8), nullptr);
            pool.Return(arena);
            EXPECT_EQ(pool.IdleCount(), c.Idle) << c.Used;
            // Taking the idle arena out and destroying it empties the pool, so each case starts
            // with no idle arena while the pool still knows the last frame's size.
            ThreadScratchArena::Destroy(pool.Obtain(16));
        }
    }
    SetLibraryAllocator(nullptr);
    // Destroying the pool at scope end frees every arena it held.
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

TEST(FrameArenaPool, AnIdleArenaTooSmallForTheFrameIsReplaced)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    {
        FrameArenaPool pool;
        // An idle 4096-byte arena cannot serve a 65536-byte frame, so Obtain replaces it with one
        // whose first block is at least that large.
        pool.Return(pool.Obtain(4096));
        ThreadScratchArena* arena = pool.Obtain(65536);
        ASSERT_NE(arena, nullptr);
        EXPECT_GE(arena->Block(0).Size, 65536u);
        pool.Return(arena);
    }
    SetLibraryAllocator(nullptr);
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

// A frame that outgrew its arena's first block gets one whose first block
// holds what it used the next time; from then on no allocation.
TEST(FrameArenaPool, AnArenaGrowsToHoldItsFrame)
{
    testing::CountingAllocator allocator;
    SetLibraryAllocator(&allocator);
    {
        FrameArenaPool pool;
        const auto frame = [&](uint64_t lastBlock) {
            ThreadScratchArena* arena = pool.Obtain(4096);
            ASSERT_NE(arena, nullptr);
            for (int i = 0; i < 3; ++i)
                ASSERT_NE(arena->AllocateAligned(3000, 8), nullptr);
            EXPECT_EQ(arena->CurrentBlockIndex(), lastBlock);
            pool.Return(arena);
        };
        // Three 3000-byte allocations, 9000 bytes, overflow a 4096-byte first block and end on
        // block 2; the next frame's arena has a first block holding all of them, so it stays on
        // block 0.
        frame(2);
        frame(0);
        const uint64_t before = allocator.TotalAllocations();
        frame(0);
        EXPECT_EQ(allocator.TotalAllocations(), before);
    }
    SetLibraryAllocator(nullptr);
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

// The pool serves a frame whatever its budget; a context made without room
// in the budget has no owner and is destroyed at its release.
TEST_F(SceneProcessingTest, RenderContextPoolBudgets)
{
    struct Case {
        const char* Name;
        uint64_t MaximumBytes;
        uint32_t MaximumCount;
        bool Owned;
    };
    // A maximum count of 0 or a byte budget of 16 leaves no room, so the context is made without
    // an owner and destroyed on release, leaving the pool empty.
    const Case cases[] = {
        {"under budget", 1u << 24, 4, true},
        {"count full", 1u << 24, 0, false},
        {"bytes full", 16, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BackendBufferPool pool(false);
        pool.SetMaximumBytes(c.MaximumBytes);
        pool.SetMaximumCount(c.MaximumCount);
        RenderContext* context = ObtainRenderContext(&pool, 1024, 16, 1);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->OwnerPool() == &pool, c.Owned);
        context->Release();
        uint32_t count = 0;
        uint32_t maximum = 0;
        pool.GetCount(count, maximum);
        EXPECT_EQ(count, c.Owned ? 1u : 0u);
        if (c.Owned) {
            // An owned context returns to the pool and comes back on the next request even with
            // different sizes.
            RenderContext* reused = ObtainRenderContext(&pool, 512, 8, 2);
            EXPECT_EQ(reused, context);
            reused->Release();
        }
    }
}

// The scratch textures report new targets through the context's resource
// buffer: the report lands in the context's first-bind list after every
// re-initialisation, while a buffer handed on with a frame's commands
// reports to no one.
TEST_F(SceneProcessingTest, NewTargetsReachTheContextThroughItsResourceBuffer)
{
    BackendBufferPool pool(false);
    pool.SetMaximumBytes(1u << 24);
    pool.SetMaximumCount(4);
    RenderTextureDesc target{};
    target.ColorId = 5;
    target.DepthStencilId = InvalidBackendId;
    target.ResolveId = 5;
    RenderContext* context = ObtainRenderContext(&pool, 1024, 16, 1);
    ASSERT_NE(context, nullptr);
    for (uint32_t i = 0; i < 6; ++i) // past the inline four
        EXPECT_TRUE(context->Context().Resources().Notify(target));
    EXPECT_EQ(context->PendingClearTargetCount(), 6u);

    // The taken draw lists belong to the test: reports through their resource buffer do not reach
    // the context, and LibraryDelete frees them.
    FrameDrawLists* taken = context->TakeDrawLists();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->Resources.Notify(target));
    EXPECT_EQ(context->PendingClearTargetCount(), 6u);
    LibraryDelete(taken);

    // The next buffer of the same processing may bind what the last one
    // reported: the list lasts until the processing releases the context.
    context->ResetForNextBuffer(1024, 16, 2);
    EXPECT_EQ(context->PendingClearTargetCount(), 6u);
    EXPECT_TRUE(context->Context().Resources().Notify(target));
    EXPECT_EQ(context->PendingClearTargetCount(), 7u);
    context->Release();

    // Emptied, its storage kept: the next processing's reports allocate nothing.
    RenderContext* reused = ObtainRenderContext(&pool, 512, 8, 3);
    ASSERT_EQ(reused, context);
    EXPECT_EQ(reused->PendingClearTargetCount(), 0u);
    // Counting allocations around six reports shows the kept storage covers them, including the
    // two beyond the inline four.
    const uint64_t before = m_Allocator.TotalAllocations();
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(reused->Context().Resources().Notify(target));
    EXPECT_EQ(m_Allocator.TotalAllocations(), before);
    EXPECT_EQ(reused->PendingClearTargetCount(), 6u);
    reused->Release();
}

} // namespace
} // namespace mirzel
