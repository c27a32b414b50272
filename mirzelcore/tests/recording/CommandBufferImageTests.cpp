/*
 * Checks how a recording command buffer handles image requests. Refused creations and updates log
 * one assert and queue or allocate nothing. Pixel data that is copied, handed over or borrowed is
 * freed according to who owns it. Repeat origins are clamped into the source rectangle, and image
 * draws set or clear the buffer's flags. Surface creations become image creations, and queued
 * image work is counted over a sublayer tree. Every test gets its buffers from the fixture's Make
 * and reads results from the request queues, the decoded stream, the fixture's log and the
 * counting allocator.
 */
#include "CommandBufferTestSupport.h"

#include "memory/ThreadScratchScope.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>

namespace mirzel::testing {
namespace {

using ::testing::ElementsAre;

// Shared source and destination rectangle; its fourth and fifth values are nonzero, so draws that
// use it are not refused for lack of area.
const Rect Box{ 10.0f, 20.0f, 0.0f, 30.0f, 40.0f };

// Only width and height are set and every other field keeps ImageDescription's default, so the
// refusals below depend on size and name alone.
ImageDescription Described(uint32_t width, uint32_t height)
{
    ImageDescription desc;
    desc.Width = width;
    desc.Height = height;
    return desc;
}

class ImageRequests : public CommandBufferTest { };

TEST_F(ImageRequests, RefusedRequestsQueueAndAllocateNothing)
{
    // Message is null for a call that must be accepted; otherwise it is the one log line the call
    // must produce.
    struct Case {
        const char* Name;
        std::function<void(CommandBufferImpl&)> Call;
        const char* Message;
    };
    // Static so that the capture-less lambdas below can refer to it.
    static uint8_t pixels[16];
    const Case cases[] = {
        { "zero width", [](CommandBufferImpl& b) { b.CreateImage(Image{ 1 }, Described(0, 100)); },
          "Assert failure: Cannot create image with width/height of zero! " },
        { "a product that wraps in 32 bits",
          [](CommandBufferImpl& b) { b.CreateImage(Image{ 1 }, Described(65536, 65536)); }, nullptr },
        { "invalid name", [](CommandBufferImpl& b) { b.CreateImage(Image{}, Described(1, 1)); },
          "Assert failure: Cannot allocate image with invalid name. " },
        { "update of an invalid name", [](CommandBufferImpl& b) { b.UpdateImage(Image{}, pixels, 16, true); },
          "Assert failure: Cannot update image with invalid name. " },
        { "data creation without area",
          [](CommandBufferImpl& b) { b.CreateImageWithData(Image{ 1 }, Described(4, 0), pixels, 16, false); },
          "Assert failure: Cannot create image with width/height of zero! " },
        { "user image without area", [](CommandBufferImpl& b) { b.CreateUserImage(Image{ 1 }, Described(0, 0), 5); },
          "Assert failure: Cannot create user image with width/height of zero! " },
        { "user image of an invalid name", [](CommandBufferImpl& b) { b.CreateUserImage(Image{}, Described(1, 1), 5); },
          "Assert failure: Cannot allocate image with invalid name. " },
        { "user update of an invalid name",
          [](CommandBufferImpl& b) { b.UpdateUserImage(Image{}, Described(1, 1), 5); },
          "Assert failure: Cannot update user image with invalid name. " },
    };
    // Each case gets a fresh buffer, so requests queued by one case cannot hide those of another.
    for (const Case& c : cases) {
        CommandBufferImpl* buffer = Make();
        // Cleared after Make so that only the call's own messages are compared.
        m_Log.Clear();
        // TotalAllocations is cumulative, so an allocation made and freed again during the call
        // still shows up as a difference.
        const uint64_t before = m_Allocator.TotalAllocations();
        c.Call(*buffer);
        if (c.Message) {
            EXPECT_THAT(Logged(), ElementsAre(c.Message)) << c.Name;
            EXPECT_EQ(m_Allocator.TotalAllocations(), before) << c.Name;
            EXPECT_TRUE(buffer->ImageCreations().Empty() && buffer->PixelBlocks().Empty() &&
                        buffer->UserImageCreations().Empty() && buffer->ImageUpdates().Empty())
                << c.Name;
        } else {
            // 65536 × 65536 is 2^32, which is 0 in 32-bit arithmetic. The case expects no message
            // and one queued creation, so a zero check on the 32-bit product of the sides would
            // refuse it.
            EXPECT_THAT(Logged(), ElementsAre()) << c.Name;
            EXPECT_EQ(buffer->ImageCreations().Size(), 1u) << c.Name;
        }
    }
}

// A refused CreateImageWithData frees an owned block before returning, so Outstanding is back at
// its starting value. A borrowed block is left to the caller, who frees it here.
TEST_F(ImageRequests, RefusedOwnedBlocksAreFreedAtOnceAndBorrowedOnesStayTheCallers)
{
    struct Case {
        const char* Name;
        Image Id;
        ImageDescription Desc;
    };
    const Case cases[] = {
        { "zero side", Image{ 1 }, Described(4, 0) },
        { "invalid name", Image{}, Described(2, 2) },
    };
    // One buffer serves both cases; the final check shows that neither refused call queued a block
    // or a creation.
    CommandBufferImpl* buffer = Make();
    for (const Case& c : cases) {
        const size_t before = m_Allocator.Outstanding();
        void* handedOver = LibraryAllocate(16, 1);
        buffer->CreateImageWithData(c.Id, c.Desc, handedOver, 16, true);
        EXPECT_EQ(m_Allocator.Outstanding(), before) << c.Name;

        void* borrowed = LibraryAllocate(16, 1);
        buffer->CreateImageWithData(c.Id, c.Desc, borrowed, 16, false);
        // The extra one is the borrowed block, which stays live until the LibraryFree below.
        EXPECT_EQ(m_Allocator.Outstanding(), before + 1) << c.Name;
        LibraryFree(borrowed, 1);
    }
    EXPECT_TRUE(buffer->PixelBlocks().Empty() && buffer->ImageCreationsWithData().Empty());
}

TEST_F(ImageRequests, CopiedPixelsAreFreedAtReleaseAndBorrowedOnesNever)
{
    // Read before Make, so returning to this value after Release means the buffer, the copied
    // bytes, the handed-over block and the long debug name were all freed; borrowed comes from
    // std::malloc and is freed by the test at the end.
    const size_t before = m_Allocator.Outstanding();
    CommandBufferImpl* buffer = Make();
    uint8_t* borrowed = static_cast<uint8_t*>(std::malloc(16));
    auto* handedOver = static_cast<uint8_t*>(LibraryAllocate(32, 1));
    {
        // The caller frees its bytes right after the copying update, so the later read of block 0
        // can only succeed from the buffer's own copy.
        uint8_t* temporary = static_cast<uint8_t*>(std::malloc(8));
        std::memset(temporary, 0xAB, 8);
        buffer->UpdateImage(Image{ 1 }, temporary, 8, true);
        std::free(temporary);
    }
    buffer->UpdateImage(Image{ 2 }, borrowed, 16, false);
    buffer->CreateImageWithData(Image{ 3 }, Described(2, 2), handedOver, 32, true);
    buffer->CreateImageWithData(Image{ 4 }, Described(2, 2), borrowed, 16, false);
    buffer->CreateImage(Image{ 5 }, Described(1, 1));
    buffer->SetImageDebugName(Image{ 5 }, "an image name that does not fit inline");
    buffer->DestroyImage(Image{ 6 });

    // Four blocks: the copy, the borrowed update, the handed-over creation and the borrowed
    // creation, numbered in call order across updates and creations with data.
    ASSERT_EQ(buffer->PixelBlocks().Size(), 4u);
    EXPECT_EQ(static_cast<const uint8_t*>(buffer->PixelBlocks()[0].Data)[7], 0xAB)
        << "the copy outlives the caller's bytes";
    // From that shared numbering, the second update (image 2) points at block 1 and the first
    // creation with data (image 3) at block 2.
    EXPECT_EQ(buffer->ImageUpdates()[1].PixelBlock, 1u);
    EXPECT_EQ(buffer->ImageCreationsWithData()[0].PixelBlock, 2u);
    EXPECT_EQ(buffer->DestroyedImages()[0], 6);
    EXPECT_EQ(buffer->ImageDebugNames()[0].Id, 5);
    // None of these image requests sets the buffer's overwrite flag.
    EXPECT_FALSE(buffer->OverwriteFlag());

    buffer->Release();
    Forget(buffer);
    EXPECT_EQ(m_Allocator.Outstanding(), before);
    std::free(borrowed);
}

// Clearing the update and creation queues, as the scene does, leaves the pixel block list alone,
// so an upload that still holds a block index keeps valid bytes.
TEST_F(ImageRequests, PixelBlocksStayWithTheBufferWhenTheSceneTakesTheRequests)
{
    CommandBufferImpl* buffer = Make();
    const uint8_t pixels[4] = {1, 2, 3, 4};
    buffer->UpdateImage(Image{1}, pixels, 4, true);
    buffer->CreateImage(Image{2}, Described(1, 1));
    // What the scene does when it applies the requests.
    buffer->ImageUpdates().Clear();
    buffer->ImageCreations().Clear();
    EXPECT_EQ(buffer->PixelBlocks().Size(), 1u) << "uploads may still point at the copy";
    EXPECT_EQ(static_cast<const uint8_t*>(buffer->PixelBlocks()[0].Data)[3], 4u);
}

// The source spans 10 to 30 on both axes (start 10 plus size 20), so each origin coordinate is
// clamped into [10, 30]. For example, -5 becomes 10, 100 becomes 30, 15 and 25 pass unchanged, and
// (5, 40) becomes (10, 30).
TEST_F(ImageRequests, RepeatOriginsAreClampedIntoTheSource)
{
    struct Case {
        Vec2 Origin;
        float ExpectedX;
        float ExpectedY;
    };
    const Rect source{ 10, 10, 0, 20, 20 };
    const Case cases[] = {
        { { -5, -5 }, 10, 10 }, { { 100, 100 }, 30, 30 }, { { 15, 25 }, 15, 25 },
        { { 10, 30 }, 10, 30 }, { { 5, 40 }, 10, 30 },
    };
    for (const Case& c : cases) {
        CommandBufferImpl* buffer = Make();
        buffer->DrawImageRepeated(Image{ 1 }, source, Box, c.Origin, Vec2{ 1, 1 }, 3, PaintOfKind(1));
        buffer->DrawImageRoundedEx(Image{ 1 }, source, Box, c.Origin, Vec2{ 1, 1 }, CornerRadii{}, PaintOfKind(1));
        buffer->DrawImageCircleEx(Image{ 1 }, source, Circle{}, c.Origin, Vec2{ 1, 1 }, PaintOfKind(1));
        buffer->DrawImageEllipseEx(Image{ 1 }, source, Box, c.Origin, Vec2{ 1, 1 }, PaintOfKind(1));
        // The first draw on each fresh buffer records a transform first, so records 1 to 4 are the
        // four draws.
        const auto records = Decode(*buffer);
        ASSERT_EQ(records.size(), 5u);
        const RecordedFloat2 origins[] = { records[1].As<DrawImageRepeatedCommand>().RepeatOrigin,
                                           records[2].As<DrawImageRoundedExCommand>().RepeatOrigin,
                                           records[3].As<DrawImageCircleExCommand>().RepeatOrigin,
                                           records[4].As<DrawImageEllipseExCommand>().RepeatOrigin };
        for (const RecordedFloat2& origin : origins) {
            EXPECT_EQ(origin.X, c.ExpectedX) << c.Origin.X;
            EXPECT_EQ(origin.Y, c.ExpectedY) << c.Origin.Y;
        }
    }
}

// Scale (0, 5) has a zero x component, so the repeated draw is refused with an assert and nothing
// is recorded.
TEST_F(ImageRequests, ImageDrawsFollowTheirFlagRules)
{
    CommandBufferImpl* buffer = Make();
    buffer->DrawImageRepeated(Image{ 1 }, Box, Box, Vec2{}, Vec2{ 0.0f, 5.0f }, 0, PaintOfKind(1));
    EXPECT_EQ(buffer->GetCommandCount(), 0u);
    EXPECT_THAT(Logged(), ElementsAre("Assert failure: Cannot repeat image with zero scale! "));
    buffer->DrawImage(Image{ 1 }, Box, Box, PaintOfKind(1));
    // After a plain and a repeated image draw the duplicate check flag is set; the YUVA draw with
    // sampling 3 clears it.
    buffer->DrawImageRepeated(Image{ 1 }, Box, Box, Vec2{}, Vec2{ 1, 1 }, 0, PaintOfKind(1));
    EXPECT_TRUE(buffer->DuplicateCheckFlag());
    Paint sampled = PaintOfKind(1);
    sampled.ImageSampling = 3;
    EXPECT_EQ(buffer->DrawYUVAImage(Image{ 1 }, Image{ 2 }, Image{ 3 }, Image{}, Box, Box, sampled), 3);
    EXPECT_FALSE(buffer->DuplicateCheckFlag());
    buffer->DrawImageAt(Image{ 1 }, Point3{}, Color{}, 2);
    buffer->DrawSurfaceRect(Surface{ 1 }, Box, Box, Color{}, 2);
    // The three counted draws are DrawImage, DrawImageRepeated and DrawYUVAImage; the refused draw
    // and the two draws after the YUVA one do not raise the count.
    EXPECT_EQ(buffer->DrawCount(), 3u) << "render-surface draws count as commands only";
    // Record 3 is the YUVA draw, after the transform and the two image draws; the
    // default-constructed alpha plane is recorded as -1.
    const auto yuva = Decode(*buffer)[3].As<DrawYUVAImageCommand>();
    EXPECT_EQ(yuva.ImageA, -1);
}

// Two CreateSurface calls queue two image creations whose usage differs with the boolean argument.
// UnsupportedSurfaceCall only logs its assert and queues nothing.
TEST_F(ImageRequests, SurfacesBecomeImagesWithTheirUsage)
{
    CommandBufferImpl* buffer = Make();
    buffer->CreateSurface(Surface{ 7 }, SurfaceSize{ 8, 4, 4 }, true);
    buffer->CreateSurface(Surface{ 8 }, SurfaceSize{ 8, 4, 1 }, false);
    buffer->UnsupportedSurfaceCall();
    ASSERT_EQ(buffer->ImageCreations().Size(), 2u);
    const ImageDescription& depth = buffer->ImageCreations()[0].Description;
    EXPECT_EQ(depth.Usage, 0x7000u);
    EXPECT_EQ(depth.Value36, 2);
    EXPECT_EQ(depth.MipLevels, 1u);
    EXPECT_EQ(depth.Value56, 4u);
    EXPECT_EQ(buffer->ImageCreations()[1].Description.Usage, 0x3000u);
    EXPECT_THAT(Logged(), ElementsAre("Assert failure: Mirzel does no support Surfaces anymore. Use mirzel::Image "));
}

// Root has children a and b, and a has child a1, so a level-by-level visit gives root, a, b, a1.
// The total of 5 is root's creation, a's user update, one for b because its circle clip uses the
// stencil, and a1's update and user creation. The update with null data and size zero still
// counts.
TEST_F(ImageRequests, QueuedWorkIsCountedBreadthFirstOverTheSublayerTree)
{
    CommandBufferImpl* root = Make();
    root->CreateImage(Image{ 1 }, Described(1, 1));
    auto* a = static_cast<CommandBufferImpl*>(root->CreateSubBuffer(64, SublayerDesc{}, false));
    auto* b = static_cast<CommandBufferImpl*>(root->CreateSubBuffer(64, SublayerDesc{}, true));
    auto* a1 = static_cast<CommandBufferImpl*>(a->CreateSubBuffer(64, SublayerDesc{}, false));
    a->UpdateUserImage(Image{ 2 }, Described(1, 1), 9);
    b->ClipCircle(Circle{ 1, 1, 0, 1 }, 1);
    a1->UpdateImage(Image{ 3 }, nullptr, 0, false);
    a1->CreateUserImage(Image{ 4 }, Described(1, 1), 9);

    // With the caller's scratch scope and without one.
    for (const bool callerScope : { true, false }) {
        // The first pass runs inside a scratch scope that the caller opened and the second without
        // one; both must give the same total and the same order.
        if (callerScope)
            ThreadScratchScope::Enter();
        std::vector<CommandBufferImpl*> order;
        // The callback receives each visited buffer, which is how the visiting order is captured.
        const uint64_t total = CommandBufferImpl::CountQueuedImageWork(
            *root, [&](CommandBufferImpl& buffer) { order.push_back(&buffer); });
        if (callerScope)
            ThreadScratchScope::Leave();
        EXPECT_EQ(total, 5u) << "four requests and one buffer that uses the stencil";
        EXPECT_THAT(order, ElementsAre(root, a, b, a1));
    }
    // Neither pass may log anything.
    EXPECT_THAT(Logged(), ElementsAre());
}

} // namespace
} // namespace mirzel::testing
