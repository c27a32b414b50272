/*
 * Pins down PayloadStream, a payload byte block and a header array that commands are appended to,
 * and BackendResourceBuffer built on it. The tests fix growth rules for both arrays, 8-byte
 * alignment of offsets, zero padding and text terminators, the capacity prefix stored before the
 * data, the 4 GiB cap with refusal and an assertion message, behaviour when allocation fails, and
 * what Reset, Empty and moving do to storage. Replacement allocators installed with
 * SetLibraryAllocator either fill blocks with 0xCD or hand out short blocks; each is uninstalled
 * only after its stream's inner scope has ended.
 */
#include "BackendStreamTestSupport.h"

#include "stream/BackendResourceBuffer.h"
#include "stream/PayloadStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The out-of-memory test expects this type number in its log message.
constexpr uint32_t AnyType = 3;
constexpr uint64_t Head = 0x1122334455667788ull;

// Hands out blocks full of 0xCD, so that bytes the stream forgets to write
// show up.
class DirtyAllocator final : public IAllocator {
public:
    // Only fresh blocks are dirtied; Reallocate and the frees pass straight through.
    explicit DirtyAllocator(testing::CountingAllocator& inner) : m_Inner(inner) {}
    void* Allocate(size_t size) override { return Dirty(m_Inner.Allocate(size), size); }
    void* Reallocate(void* pointer, size_t size) override { return m_Inner.Reallocate(pointer, size); }
    void Free(void* pointer) override { m_Inner.Free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return Dirty(m_Inner.AllocateAligned(size, alignment), size);
    }
    void FreeAligned(void* pointer) override { m_Inner.FreeAligned(pointer); }

private:
    // A null block from a failed allocation is returned as is, unfilled.
    static void* Dirty(void* block, size_t size)
    {
        if (block)
            std::memset(block, 0xCD, size);
        return block;
    }
    testing::CountingAllocator& m_Inner;
};

class PayloadStreamTest : public testing::StreamTest {
protected:
    // Appends one command with the fixed 8-byte head and an optional body; returns the command's
    // payload offset.
    static uint32_t AppendHead(PayloadStream& stream, const void* body = nullptr, uint64_t bodySize = 0)
    {
        return stream.Append(AnyType, &Head, sizeof(Head), body, bodySize);
    }
};

// Each append needs 8 bytes: lengths 8, 16, 24, 32, 40, and the stream grows whenever the length
// would reach the capacity.
TEST_F(PayloadStreamTest, PayloadGrowsToTwiceItsCapacityOrBeyondTheNeed)
{
    PayloadStream stream(16, 4);
    EXPECT_EQ(stream.Capacity(), 16u);
    std::vector<uint64_t> capacities;
    for (int i = 0; i < 5; ++i) {
        AppendHead(stream);
        capacities.push_back(stream.Capacity());
    }
    // The second append would exactly fill 16 bytes: it grows first.
    EXPECT_THAT(capacities, ElementsAre(16, 32, 32, 64, 64));

    const uint8_t big[312] = {};
    AppendHead(stream, big, sizeof(big));
    // Doubling 64 to 128 falls short of the 320 bytes needed, so the new capacity is the old one
    // plus the append: 64 + 8 + 312 = 384.
    EXPECT_EQ(stream.Capacity(), 64u + 8 + 312);
}

TEST_F(PayloadStreamTest, APayloadThatExactlyFillsTheBlockGrowsItBeforeItIsWritten)
{
    PayloadStream stream(24, 2);
    AppendHead(stream);
    const uint8_t* before = stream.Data();
    const uint64_t second[2] = {1, 2};
    // 8 + 16 = 24 equals the capacity, so the block doubles to 48 and moves before the 16 bytes
    // land at offset 8.
    EXPECT_EQ(stream.Append(AnyType, second, sizeof(second), nullptr, 0), 8u);
    EXPECT_EQ(stream.Capacity(), 48u);
    EXPECT_NE(stream.Data(), before);
    EXPECT_EQ(stream.Length(), 24u);
}

TEST_F(PayloadStreamTest, HeadersGrowByHalfTheirCapacityAtLeastOne)
{
    struct Case {
        uint32_t Initial;
        std::vector<uint32_t> Expected;
    };
    // Growth adds half the capacity rounded up, at least one: 15 becomes 23, 23 becomes 35, and
    // from 0 the steps are 1, 2, 3, 5, 8, 12.
    const Case cases[] = {
        {10, {10, 15, 23, 35}},
        {0, {1, 2, 3, 5, 8, 12}},
    };
    for (const Case& c : cases) {
        PayloadStream stream(1024, c.Initial);
        std::vector<uint32_t> seen;
        // Only changes are recorded, and the first entry is the initial capacity itself, since the
        // first append fits.
        for (int i = 0; i < 40 && seen.size() < c.Expected.size(); ++i) {
            AppendHead(stream);
            if (seen.empty() || seen.back() != stream.HeaderCapacity())
                seen.push_back(stream.HeaderCapacity());
        }
        EXPECT_EQ(seen, c.Expected) << c.Initial;
    }
}

TEST_F(PayloadStreamTest, OffsetsHandedOutEarlierStillAddressTheirPayloadsAfterGrowth)
{
    PayloadStream stream(8, 1);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < 200; ++i) {
        std::vector<uint8_t> body(i % 13 + 1, uint8_t(i));
        const uint64_t head = i;
        offsets.push_back(stream.Append(AnyType, &head, sizeof(head), body.data(), body.size()));
    }
    EXPECT_GT(stream.Capacity(), 1000u);
    const BackendBufferView view = stream.View();
    ASSERT_EQ(view.CommandCount, 200u);
    for (uint32_t i = 0; i < 200; ++i) {
        // Every offset stays a multiple of 8, whatever the 1 to 13 byte bodies.
        EXPECT_EQ(offsets[i] % 8, 0u);
        EXPECT_EQ(CommandHeaderOffset(view.Headers[i]), offsets[i]);
        uint64_t head = 0;
        std::memcpy(&head, view.Payload + offsets[i], sizeof(head));
        EXPECT_EQ(head, i);
        // Body i has i % 13 + 1 bytes, so offset + 8 + i % 13 is its last byte.
        EXPECT_EQ(view.Payload[offsets[i] + 8 + i % 13], uint8_t(i));
    }
}

TEST_F(PayloadStreamTest, ANullBodyWritesTheHeadAloneButGrowsForThePaddedBody)
{
    PayloadStream stream(24, 2);
    // 12 bytes of body pad to 16: 16 + 8 reaches the capacity, so it grows.
    EXPECT_EQ(AppendHead(stream, nullptr, 12), 0u);
    EXPECT_EQ(stream.Capacity(), 48u);
    // A null body reserves room but is not counted, so the length is the head alone and the next
    // command starts at 8.
    EXPECT_EQ(stream.Length(), 8u);
    EXPECT_EQ(AppendHead(stream), 8u);
}

TEST_F(PayloadStreamTest, BodiesArePaddedWithZerosAndTextsGetTheirTerminator)
{
    DirtyAllocator dirty(m_Allocator);
    SetLibraryAllocator(&dirty);
    {
        PayloadStream stream(64, 2);
        const uint8_t body[5] = {1, 2, 3, 4, 5};
        AppendHead(stream, body, sizeof(body));
        stream.AppendText(AnyType, &Head, sizeof(Head), "12345678");
        const BackendBufferView view = stream.View();
        EXPECT_THAT(testing::CommandPayload(view, 0),
                    ElementsAreArray(testing::Bytes().U64(Head).Raw(body, 5).Zeros(3).Get()));
        EXPECT_THAT(testing::CommandPayload(view, 1),
                    ElementsAreArray(testing::Bytes().U64(Head).Text("12345678").Get()));
        // "12345678" with its terminator is 9 bytes, padded to 16, plus the 8-byte head gives 24.
        EXPECT_EQ(testing::CommandPayload(view, 1).size(), 24u);
    }
    // The inner scope has already destroyed the stream, so its blocks went back through the dirty
    // allocator before the fixture's is restored.
    SetLibraryAllocator(&m_Allocator);
}

TEST_F(PayloadStreamTest, TheBlockPrefixHoldsTheCapacityAsAU64)
{
    DirtyAllocator dirty(m_Allocator);
    SetLibraryAllocator(&dirty);
    {
        PayloadStream stream(40, 1);
        AppendHead(stream);
        uint8_t prefix[8];
        std::memcpy(prefix, stream.Data() - 8, sizeof(prefix));
        // The bytes 40, 0, 0, ... show the prefix stored little-endian.
        EXPECT_THAT(prefix, ElementsAre(40, 0, 0, 0, 0, 0, 0, 0));
        uint64_t length = 0;
        std::memcpy(&length, stream.Data() - 8, sizeof(length));
        EXPECT_EQ(length, stream.Capacity());
    }
    SetLibraryAllocator(&m_Allocator);
}

// Hands out 4 KiB blocks whatever the size asked, so that a stream can plan
// blocks of gigabytes as long as it writes only their first bytes.
class ShortBlockAllocator final : public IAllocator {
public:
    void* Allocate(size_t size) override
    {
        // The block is 512 zeroed 64-bit words; requested sizes are only recorded, and no block is
        // freed before the allocator itself is destroyed.
        Requested.push_back(size);
        m_Blocks.push_back(std::make_unique<uint64_t[]>(512));
        return m_Blocks.back().get();
    }
    void* Reallocate(void*, size_t) override { return nullptr; }
    void Free(void*) override {}
    void* AllocateAligned(size_t size, size_t) override { return Allocate(size); }
    void FreeAligned(void*) override {}

    std::vector<size_t> Requested;

private:
    std::vector<std::unique_ptr<uint64_t[]>> m_Blocks;
};

TEST_F(PayloadStreamTest, TheBlockNeverGrowsPastFourGigabytes)
{
    ShortBlockAllocator shortBlocks;
    SetLibraryAllocator(&shortBlocks);
    {
        // An initial capacity beyond the limit is capped too.
        PayloadStream stream(0x100000010ull, 1);
        EXPECT_EQ(stream.Capacity(), 0xFFFFFFFFull);

        // Null bodies make room without writing: 8 + 0x7FFFFFF8 reaches the
        // capacity, so the block would double past 4 GiB.
        PayloadStream growing(16, 2);
        EXPECT_EQ(AppendHead(growing, nullptr, 0x7FFFFFF0), 0u);
        // The first append needs 8 + 0x7FFFFFF0 = 0x7FFFFFF8; doubling 16 gives only 32, so the
        // capacity becomes 16 + 0x7FFFFFF8 = 0x80000008.
        EXPECT_EQ(growing.Capacity(), 0x80000008u);
        EXPECT_EQ(AppendHead(growing, nullptr, 0x7FFFFFF8), 8u);
        // The second needs 0x80000000 after length 8, reaching 0x80000008; doubling would give
        // 0x100000010, so the capacity stops at 0xFFFFFFFF.
        EXPECT_EQ(growing.Capacity(), 0xFFFFFFFFull);
        uint8_t prefix[8];
        std::memcpy(prefix, growing.Data() - 8, sizeof(prefix));
        EXPECT_THAT(prefix, ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0));
        // The request is the capacity plus the 8-byte prefix.
        EXPECT_EQ(shortBlocks.Requested.back(), 0xFFFFFFFFull + 8);
        EXPECT_EQ(growing.HeaderCount(), 2u);
    }
    SetLibraryAllocator(&m_Allocator);
    // Reaching the cap exactly is not an error: nothing is logged.
    EXPECT_THAT(m_Handler.Texts(), ::testing::IsEmpty());
}

TEST_F(PayloadStreamTest, AStreamPastFourGigabytesIsRefusedWithAnAssertion)
{
    PayloadStream stream(16, 1);
    AppendHead(stream);
    const uint8_t small[8] = {};
    struct Case {
        uint64_t BodySize;
    };
    // The body pointer is never read: the size is refused first.
    for (const Case c : {Case{0xFFFFFFF0ull}, Case{0x100000000ull}, Case{~0ull - 4}}) {
        m_Handler.Clear();
        // With 8 bytes already written and an 8-byte head, each size passes 4 GiB; the last is
        // large enough that the 64-bit sum wraps, and it is refused as well.
        EXPECT_EQ(AppendHead(stream, small, c.BodySize), PayloadStream::Refused) << c.BodySize;
        ASSERT_EQ(m_Handler.Texts().size(), 1u);
        EXPECT_THAT(m_Handler.Texts()[0], HasSubstr("Assert failure: Backend command stream would pass 4 GiB"));
    }
    // Refused appends leave the stream as it was.
    EXPECT_EQ(stream.HeaderCount(), 1u);
    EXPECT_EQ(stream.Length(), 8u);
}

TEST_F(PayloadStreamTest, ResourceCommandsWithTexelsPastFourGigabytesAreRefused)
{
    BackendResourceBuffer buffer;
    const uint8_t texels[4] = {};
    // The texel pointer covers only 4 bytes, so the size must be refused before any texel is
    // copied.
    EXPECT_EQ(buffer.AppendCreateTextureWithData(1, testing::SampleTextureDesc(), texels, 0xFFFFFFF0u),
              PayloadStream::Refused);
    EXPECT_EQ(buffer.CommandCount(), 0u);
    EXPECT_EQ(buffer.View().CommandCount, 0u);
}

TEST_F(PayloadStreamTest, AFailedAllocationWritesNothingAndTheStreamCarriesOn)
{
    PayloadStream stream(16, 1);
    m_Allocator.FailAfter(0);
    // Construction allocates nothing, so this first append is the one that needs storage; it is
    // refused and leaves the stream empty.
    EXPECT_EQ(AppendHead(stream), PayloadStream::Refused);
    m_Allocator.NeverFail();
    EXPECT_EQ(stream.HeaderCount(), 0u);
    EXPECT_EQ(stream.Length(), 0u);
    EXPECT_THAT(m_Handler.Texts().back(), HasSubstr("Out of memory for backend command 3"));

    AppendHead(stream);
    AppendHead(stream);
    // The second append reached 16 bytes and doubled the block to 32; the headers grew from 1 to
    // 2.
    ASSERT_EQ(stream.Capacity(), 32u);
    // Growing the payload block fails after the header vector grew.
    const uint8_t body[16] = {};
    m_Allocator.FailAfter(1);
    // The header array grows from 2 to 3 first; the payload then needs 16 + 24 = 40 past 32, and
    // that allocation fails.
    EXPECT_EQ(AppendHead(stream, body, sizeof(body)), PayloadStream::Refused);
    m_Allocator.NeverFail();
    EXPECT_EQ(stream.HeaderCount(), 2u);
    EXPECT_EQ(stream.Length(), 16u);
    // Once allocation works again, the same append succeeds at offset 16.
    EXPECT_EQ(AppendHead(stream, body, sizeof(body)), 16u);
}

TEST_F(PayloadStreamTest, ResetFreesTheStorageAndStartsOverWithTheInitialCapacities)
{
    const size_t blocksBefore = m_Allocator.Outstanding();
    PayloadStream stream(16, 2);
    EXPECT_EQ(m_Allocator.Outstanding(), blocksBefore);
    for (int i = 0; i < 10; ++i)
        AppendHead(stream);
    // Ten appends hold exactly two blocks, the payload and the header array.
    EXPECT_EQ(m_Allocator.Outstanding(), blocksBefore + 2);
    stream.Reset();
    EXPECT_EQ(m_Allocator.Outstanding(), blocksBefore);
    EXPECT_EQ(stream.Capacity(), 16u);
    EXPECT_EQ(stream.HeaderCapacity(), 2u);
    EXPECT_EQ(stream.View().CommandCount, 0u);
    // After Reset the next append starts at offset 0 again.
    EXPECT_EQ(AppendHead(stream), 0u);
}

// A resource stream run every frame is emptied for the next one: it keeps
// its blocks, and nothing of the frame before (commands, destroyed textures,
// owner) shows in what it carries next.
TEST_F(PayloadStreamTest, AnEmptiedResourceBufferKeepsItsStorageAndForgetsItsCommands)
{
    BackendResourceBuffer buffer(16, 7, 2);
    for (uint32_t id = 1; id <= 6; ++id)
        buffer.DestroyTexture(id);
    const uint64_t capacity = buffer.PayloadCapacity();
    const uint32_t headers = buffer.HeaderCapacity();
    const uint8_t* payload = buffer.Payload();
    const size_t blocks = m_Allocator.Outstanding();
    const uint64_t allocations = m_Allocator.TotalAllocations();

    buffer.Empty(9);
    EXPECT_EQ(buffer.CommandCount(), 0u);
    EXPECT_EQ(buffer.PayloadLength(), 0u);
    EXPECT_EQ(buffer.View().CommandCount, 0u);
    EXPECT_EQ(buffer.DestroyedTextureCount(), 0u);
    // Empty takes the new owner id and clears the destroyed-texture list with the commands.
    EXPECT_EQ(buffer.OwnerId(), 9u);
    EXPECT_EQ(buffer.PayloadCapacity(), capacity);
    EXPECT_EQ(buffer.HeaderCapacity(), headers);

    std::vector<uint32_t> offsets;
    for (uint32_t id = 11; id <= 16; ++id)
        offsets.push_back(buffer.DestroyTexture(id));
    EXPECT_EQ(offsets[0], 0u);
    // All six commands have the same size, so offsets[1] is the stride and the sixth offset is
    // five strides.
    EXPECT_EQ(offsets[5], 5 * offsets[1]);
    EXPECT_EQ(buffer.Payload(), payload);
    EXPECT_EQ(m_Allocator.Outstanding(), blocks);
    // Refilling the emptied buffer allocated nothing new.
    EXPECT_EQ(m_Allocator.TotalAllocations(), allocations);
    ASSERT_EQ(buffer.DestroyedTextureCount(), 6u);
    EXPECT_EQ(buffer.DestroyedTextures()[0], 11u);
    EXPECT_EQ(buffer.View().CommandCount, 6u);
}

TEST_F(PayloadStreamTest, MovingTakesTheStorageAndLeavesTheSourceEmpty)
{
    PayloadStream source(16, 2);
    AppendHead(source);
    const uint8_t* data = source.Data();
    PayloadStream target(std::move(source));
    EXPECT_EQ(target.Data(), data);
    EXPECT_EQ(target.HeaderCount(), 1u);
    EXPECT_EQ(source.HeaderCount(), 0u);
    EXPECT_EQ(source.Length(), 0u);
    // The moved-from stream is still usable and starts again at offset 0.
    EXPECT_EQ(AppendHead(source), 0u);
}

} // namespace
} // namespace mirzel
