/*
 * Exercises DynamicBuffers, a ring of frame slots that each hold 4096-byte constant pages for a
 * vertex and a pixel stage. AdvanceFrame moves to the next slot and creates that slot's first
 * pages through the library buffer. Reserve hands out vertex-stage space, and BeginDrawData opens
 * a pixel-stage block that a DrawDataWriter fills with cached, shared entries. HandOverPages
 * passes on the CPU copies of pages with data, and EndFrame then destroys the extra pages. With a
 * ConstantCopyPool set, handed-over copies come back through the pool and are taken again by later
 * frames.
 */
#include "ResourceTestSupport.h"
#include "StateTestSupport.h"

#include "base/LibrarySettings.h"
#include "resources/DynamicBuffers.h"
#include "resources/EntryMatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

class DynamicBuffersTest : public testing::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // The fixture advances once, so every test starts in slot 1 with both first pages created.
        m_Ring = std::make_unique<DynamicBuffers>(m_Ids, 7);
        ASSERT_TRUE(m_Ring->AdvanceFrame(DynamicBufferSettings{}, m_Library));
    }
    void TearDown() override
    {
        // The setting is global, so it is switched back before the next test runs.
        GetLibrarySettings().EnableAAClipping = false;
        m_Ring->DestroyResources(m_Library);
        m_Ring.reset();
        m_Pool.Drain();
        m_Library.Clear();
        m_Resources.Clear();
        StateTest::TearDown();
    }

    std::vector<float> PageFloats(const ConstantPage& page, uint64_t offset, uint32_t count)
    {
        std::vector<float> values(count);
        // Entries are stored as raw floats, so four bytes per value are copied from the byte
        // offset.
        std::memcpy(values.data(), page.Data + offset, count * 4);
        return values;
    }

    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Library;
    BackendResourceBuffer m_Resources;
    ConstantCopyPool m_Pool;
    std::unique_ptr<DynamicBuffers> m_Ring;
};

TEST_F(DynamicBuffersTest, FirstAdvanceLandsInSlotOneWithOnePagePerStage)
{
    EXPECT_EQ(m_Ring->CurrentSlot(), 1u);
    EXPECT_EQ(m_Ring->PageCount(1, DynamicBuffers::VertexStage), 1u);
    EXPECT_EQ(m_Ring->PageCount(1, DynamicBuffers::PixelStage), 1u);
    const std::vector<testing::DecodedCommand> created = testing::DecodeResources(m_Library);
    ASSERT_EQ(created.size(), 2u);
    // One create command per stage, each for a 4096-byte page.
    EXPECT_EQ(created[0].Payload, testing::Bytes().U32(0).U32(0).U32(4096).Zeros(4).Get());
    EXPECT_EQ(created[1].Payload, testing::Bytes().U32(1).U32(1).U32(4096).Zeros(4).Get());
}

TEST_F(DynamicBuffersTest, ReserveZeroGivesTheLastReservation)
{
    const ConstantReservation first = m_Ring->Reserve(64, m_Resources);
    const ConstantReservation second = m_Ring->Reserve(128, m_Resources);
    const ConstantReservation again = m_Ring->Reserve(0, m_Resources);
    // The first reservation starts at byte 0 and the second at byte 64, which is 4 in 16-byte
    // units. A zero-size Reserve returns the last reservation again without using space, so 64 +
    // 128 = 192 bytes are used.
    EXPECT_EQ(first.Bytes, 0);
    EXPECT_EQ(second.Units, 4);
    EXPECT_EQ(again.Bytes, 64);
    EXPECT_EQ(m_Ring->CurrentPage(DynamicBuffers::VertexStage)->Used, 192u);

    // 4112 is 16 bytes past a 4096-byte page, so no page is returned and an assert message is
    // logged.
    const ConstantReservation tooLarge = m_Ring->Reserve(4112, m_Resources);
    EXPECT_EQ(tooLarge.Page, nullptr);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Assert failure: Constant reservation larger than a page: 4112"));
}

TEST_F(DynamicBuffersTest, BlocksLargerThanAPageAreRefused)
{
    // With a clip record the block needs 16 bytes more than its data area.
    struct Case {
        uint32_t Bytes;
        bool Clip;
        bool Accepted;
    };
    // The clip record is written only with AA clipping on and a clip mask on the top state.
    GetLibrarySettings().EnableAAClipping = true;
    State().Top()->ClipMaskCount = 1;
    // 4080 + 16 = 4096 still fits, but 4096 + 16 = 4112 does not.
    for (const Case& c :
         {Case{4096, false, true}, Case{4112, false, false}, Case{4080, true, true}, Case{4096, true, false}}) {
        SCOPED_TRACE(c.Bytes);
        m_Handler.Clear();
        const ConstantPage* before = m_Ring->CurrentPage(DynamicBuffers::PixelStage);
        const uint64_t used = before->Used;
        DrawDataWriter writer;
        EXPECT_EQ(m_Ring->BeginDrawData(writer, c.Bytes, m_Resources, c.Clip ? &State() : nullptr, 0, false),
                  c.Accepted);
        // A refused block leaves the current page and its used count untouched.
        if (!c.Accepted) {
            EXPECT_EQ(m_Ring->CurrentPage(DynamicBuffers::PixelStage), before);
            EXPECT_EQ(before->Used, used);
            EXPECT_THAT(m_Handler.Texts(), ElementsAre("Assert failure: Draw data block larger than a page: " +
                                                       std::to_string(c.Bytes + (c.Clip ? 16 : 0))));
        }
    }
}

TEST_F(DynamicBuffersTest, BlocksKeepSixtyFourBytesFree)
{
    // 4096-byte pages: a block leaving exactly 64 bytes stays, 63 moves on.
    struct Case {
        uint32_t Used;
        uint32_t Block;
        bool Moves;
    };
    // 0 + 4032 leaves 64 bytes free and stays. 16 + 4032 leaves 48 and moves. A full 4096-byte
    // block leaves none and moves to a fresh page.
    for (const Case c : {Case{0, 4032, false}, Case{16, 4032, true}, Case{0, 4096, true}}) {
        // Each case starts a new frame, so it begins on its slot's first page, and ends the frame
        // so the extra pages are gone.
        ASSERT_TRUE(m_Ring->AdvanceFrame(DynamicBufferSettings{}, m_Library));
        ConstantPage* page = m_Ring->CurrentPage(DynamicBuffers::PixelStage);
        page->Used = c.Used;
        DrawDataWriter writer;
        ASSERT_TRUE(m_Ring->BeginDrawData(writer, c.Block, m_Resources, nullptr, 0, false));
        EXPECT_EQ(writer.Page != page, c.Moves) << c.Used << " " << c.Block;
        m_Ring->EndFrame(m_Resources);
    }
    DrawDataWriter writer;
    // A block larger than a page is refused even at the start of the next page.
    EXPECT_FALSE(m_Ring->BeginDrawData(writer, 4112, m_Resources, nullptr, 0, false));
}

TEST_F(DynamicBuffersTest, EntriesAreWrittenByteExactAndShared)
{
    GetLibrarySettings().EnableAAClipping = true;
    DrawState* top = State().Top();
    top->ClipMaskCount = 1;
    for (uint8_t i = 0; i < 16; ++i)
        top->ClipRecord[i] = uint8_t(0xC0 + i);

    DrawDataWriter writer;
    // The 16-byte clip record goes first, so the data area starts at byte 16.
    ASSERT_TRUE(m_Ring->BeginDrawData(writer, 32, m_Resources, &State(), 1, false));
    EXPECT_EQ(writer.Start, 16);
    const ConstantPage& page = *writer.Page;
    EXPECT_EQ(page.Data[0], 0xC0);
    const float v[4] = {1, 2, 3, 4};
    // Offsets count 16-byte units: 16 bytes for the clip record plus 32 for the data area is 48
    // bytes, which is unit 3.
    EXPECT_EQ(writer.AddEntry(v, 5.0f), 3); // behind the clip record and the data area
    // An entry takes 32 bytes: the four values, the scalar and three 1.0 fill values.
    EXPECT_THAT(PageFloats(page, 48, 8), ElementsAre(1, 2, 3, 4, 5, 1, 1, 1));
    const float negativeZero[4] = {-0.0f, 2, 3, 4};
    const float zero[4] = {0.0f, 2, 3, 4};
    const uint16_t signed0 = writer.AddEntry(negativeZero, 0.0f);
    // The comparison takes -0.0 and 0.0 as equal in both the vector and the scalar, so this entry
    // shares the earlier offset.
    EXPECT_EQ(writer.AddEntry(zero, -0.0f), signed0);
    const float nan[4] = {NAN, 0, 0, 0};
    // NaN never matches, so each NaN entry is written anew.
    EXPECT_NE(writer.AddEntry(nan, 0), writer.AddEntry(nan, 0));

    // Eight distinct entries fill the cache; the ninth replaces the first.
    DrawDataWriter fresh;
    ASSERT_TRUE(m_Ring->BeginDrawData(fresh, 0, m_Resources, nullptr, 0, false));
    std::vector<uint16_t> offsets;
    for (int i = 0; i < 9; ++i) {
        const float value[4] = {float(i), 0, 0, 0};
        offsets.push_back(fresh.AddEntry(value, 0));
    }
    const float secondAgain[4] = {1, 0, 0, 0};
    // The value 1 was still cached, so it shares its first offset.
    EXPECT_EQ(fresh.AddEntry(secondAgain, 0), offsets[1]);
    const float firstAgain[4] = {0, 0, 0, 0};
    // The value 0 was replaced, so it is written again, two units past the ninth entry.
    EXPECT_EQ(fresh.AddEntry(firstAgain, 0), offsets.back() + 2);
}

TEST_F(DynamicBuffersTest, CachedEntriesAreFoundWhereverTheProbeStarts)
{
    DrawDataWriter writer;
    ASSERT_TRUE(m_Ring->BeginDrawData(writer, 0, m_Resources, nullptr, 0, false));
    std::vector<uint16_t> offsets;
    for (int i = 0; i < 4; ++i) {
        const float value[4] = {float(i), 1, 1, 1};
        offsets.push_back(writer.AddEntry(value, 0));
    }
    // Repeats, cycles and jumps back all share the first entries written.
    for (int i : {3, 3, 0, 1, 2, 3, 0, 2, 1, 1, 0}) {
        const float value[4] = {float(i), 1, 1, 1};
        // CachedOffset only looks up. AddEntry on a hit returns the stored offset without writing,
        // which keeps EntryCount at 4.
        EXPECT_EQ(writer.CachedOffset(value, 0), offsets[size_t(i)]) << i;
        EXPECT_EQ(writer.AddEntry(value, 0), offsets[size_t(i)]) << i;
    }
    const float other[4] = {9, 1, 1, 1};
    // A value never written is not found.
    EXPECT_EQ(writer.CachedOffset(other, 0), DrawDataWriter::Refused);
    EXPECT_EQ(writer.EntryCount, 4);
}

// The vector form of the entry comparison against the plain one, bit for bit.
TEST(EntryMatchTest, VectorAndPlainComparisonsAgree)
{
    const float inf = INFINITY;
    const float denormal = 1e-40f;
    const float words[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, denormal, -denormal, inf, -inf, NAN, -NAN};
    const size_t n = sizeof(words) / sizeof(words[0]);
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = 0; b < n; ++b) {
            // Position 4 puts the special value in the scalar instead of a vector lane, so each of
            // the 11 × 11 value pairs is tried in all five places.
            for (uint32_t position = 0; position < 5; ++position) {
                float first[4] = {0.25f, 0.5f, 0.75f, 1.0f};
                float second[4] = {0.25f, 0.5f, 0.75f, 1.0f};
                float firstScalar = 2.0f;
                float secondScalar = 2.0f;
                (position < 4 ? first[position] : firstScalar) = words[a];
                (position < 4 ? second[position] : secondScalar) = words[b];
                // The cached side is built as an EntryKey and the query as an EntryQuery, while
                // the plain comparison reads the raw floats of the query.
                const EntryKey cached = MakeEntryKey(first, firstScalar);
                const EntryQuery query(second, secondScalar);
                EXPECT_EQ(SameEntry(cached, query), SameEntryScalar(cached, second, secondScalar))
                    << a << " " << b << " " << position;
            }
        }
    }
}

TEST_F(DynamicBuffersTest, AnEntryNeverPassesThePage)
{
    DrawDataWriter writer;
    // 4032 leaves exactly 64 bytes, room for two 32-byte entries at units 252 and 254.
    ASSERT_TRUE(m_Ring->BeginDrawData(writer, 4032, m_Resources, nullptr, 0, false));
    const float v[4] = {1, 1, 1, 1};
    const float w[4] = {2, 2, 2, 2};
    const float x[4] = {3, 3, 3, 3};
    EXPECT_EQ(writer.AddEntry(v, 0), 252);
    EXPECT_EQ(writer.AddEntry(w, 0), 254);
    // A cached entry needs no room, so v still passes while x has none.
    EXPECT_TRUE(writer.HasRoomOrCachedEntry(v, 0));
    EXPECT_FALSE(writer.HasRoomOrCachedEntry(x, 0));
    EXPECT_EQ(writer.AddEntry(x, 0), DrawDataWriter::Refused);
    // The page is exactly full, and the refused entry wrote nothing past it.
    EXPECT_EQ(writer.Page->Used, 4096u);
}

TEST_F(DynamicBuffersTest, ExtraPagesAreDestroyedAtTheEndOfTheFrame)
{
    DrawDataWriter writer;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_Ring->BeginDrawData(writer, 2048, m_Resources, nullptr, 0, true));
    EXPECT_EQ(m_Ring->PageCount(1, DynamicBuffers::PixelStage), 4u);
    EXPECT_EQ(m_Ring->PagesWithData(), 3u);
    std::vector<uint32_t> handed;
    // Only pages holding data are handed over, and the callback frees their copies here.
    m_Ring->HandOverPages([&](const ConstantPage& page) {
        handed.push_back(page.Id);
        FreeConstantCopy(page.Data);
    });
    EXPECT_THAT(handed, ElementsAre(2, 3, 4));
    m_Ring->EndFrame(m_Resources);
    EXPECT_EQ(m_Ring->PageCount(1, DynamicBuffers::PixelStage), 1u);
    std::vector<uint32_t> destroyed;
    for (const testing::DecodedCommand& c : testing::DecodeResources(m_Resources)) {
        if (c.Type == BRC_DestroyConstantBuffer)
            destroyed.push_back(c.Id);
    }
    // Extra pages are destroyed newest first, leaving only the slot's first page.
    EXPECT_THAT(destroyed, ElementsAre(4, 3, 2));

    // Slots 2, 3 and 0 get their own pages; slot 1 comes round again.
    for (uint32_t expected : {2u, 3u, 0u, 1u}) {
        ASSERT_TRUE(m_Ring->AdvanceFrame(DynamicBufferSettings{}, m_Library));
        EXPECT_EQ(m_Ring->CurrentSlot(), expected);
        m_Ring->EndFrame(m_Resources);
    }
    // Two creates for slot 1 and two for each of slots 2, 3 and 0 make 8. Slot 1, coming round
    // again, creates nothing.
    EXPECT_EQ(testing::DecodeResources(m_Library).size(), 8u);
}

TEST_F(DynamicBuffersTest, OpenBlocksSurviveLaterPages)
{
    // Pages appended behind an open block or reservation leave it where it is.
    DrawDataWriter source;
    ASSERT_TRUE(m_Ring->BeginDrawData(source, 64, m_Resources, nullptr, 0, false));
    std::memset(source.DataArea(), 0xAB, 64);
    // Written is less than the block size, so the copies must carry this count.
    source.Written = 48;
    const ConstantReservation transform = m_Ring->Reserve(2048, m_Resources);
    std::vector<DrawDataWriter> copies(4);
    for (DrawDataWriter& copy : copies) {
        ASSERT_TRUE(m_Ring->DuplicateDrawData(copy, source, m_Resources, nullptr));
        // A full-page reservation each round forces a new page after each copy.
        ASSERT_TRUE(m_Ring->Reserve(4096, m_Resources).Page);
    }
    EXPECT_EQ(m_Ring->PageCount(1, DynamicBuffers::PixelStage), 5u);
    EXPECT_EQ(source.Page->Id, 1u);
    // The source block and the reservation keep their pages and used counts even though later
    // pages were appended.
    EXPECT_EQ(source.Page->Used, 64u);
    EXPECT_EQ(transform.Page->Id, 0u);
    EXPECT_EQ(transform.Page->Used, 2048u);
    for (const DrawDataWriter& copy : copies) {
        EXPECT_EQ(copy.Written, 48);
        // Each copy holds the source's written count and bytes.
        EXPECT_EQ(copy.DataArea()[47], 0xAB);
    }
}

TEST_F(DynamicBuffersTest, ASteadyFrameAllocatesOnlyWhatThePoolCannotGive)
{
    // First pages of both stages plus three extra pixel-stage pages: five
    // CPU copies without a pool, none with one once every slot has been
    // through a frame.
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled);
        m_Ring->SetCopyPool(pooled ? &m_Pool : nullptr);
        BackendResourceBuffer resources;
        const auto frame = [&] {
            ASSERT_TRUE(m_Ring->AdvanceFrame(DynamicBufferSettings{}, m_Library));
            ASSERT_TRUE(m_Ring->Reserve(64, resources).Page);
            DrawDataWriter writer;
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(m_Ring->BeginDrawData(writer, 2048, resources, nullptr, 0, true));
            // Copies go back to the ring's pool, or are freed when it has none.
            m_Ring->HandOverPages([&](const ConstantPage& page) { ReturnConstantCopy(m_Ring->CopyPool(), page.Data); });
            m_Ring->EndFrame(resources);
        };
        // Five frames visit slots 2, 3, 0, 1 and 2 again, so every slot has its pages before
        // counting starts.
        for (int i = 0; i < 5; ++i) {
            resources = BackendResourceBuffer(1024, 0, 16);
            frame();
        }
        resources = BackendResourceBuffer(1024, 0, 16);
        // This command makes the resource buffer take its storage now, outside the counted frame.
        resources.DestroyConstantBuffer(InvalidBackendId);
        const size_t before = m_Allocator.TotalAllocations();
        frame();
        EXPECT_EQ(m_Allocator.TotalAllocations() - before, pooled ? 0u : 5u);
    }
}

TEST_F(DynamicBuffersTest, ASecondIdenticalFrameDrawsWithoutAllocating)
{
    // 1000 draws of a 64-byte block, four entries and a 64-byte reservation:
    // some 60 pages. The copies of the first frame come back to the pool
    // when its result is released; the next frame's draws take them again.
    m_Ring->DestroyResources(m_Library);
    m_Ring->SetCopyPool(&m_Pool);
    BackendResourceBuffer resources;
    uint64_t loopAllocations[2] = {};
    uint32_t pages[2] = {};
    for (int frame = 0; frame < 2; ++frame) {
        // The frame's resource buffer takes its storage once per frame, at
        // its first command (a context buffer): here before the draws.
        resources = BackendResourceBuffer(1 << 16, 0, 256);
        resources.DestroyConstantBuffer(InvalidBackendId);
        ASSERT_TRUE(m_Ring->AdvanceFrame(DynamicBufferSettings{}, m_Library));
        const size_t before = m_Allocator.TotalAllocations();
        for (uint32_t i = 0; i < 1000; ++i) {
            DrawDataWriter writer;
            ASSERT_TRUE(m_Ring->BeginDrawData(writer, 64, resources, nullptr, 0, false));
            for (uint32_t item = 0; item < 4; ++item) {
                const float vector[4] = {float(item), 0, 0, 1};
                ASSERT_NE(writer.AddEntry(vector, 1.0f), DrawDataWriter::Refused);
            }
            ASSERT_TRUE(m_Ring->Reserve(64, resources).Page);
        }
        loopAllocations[frame] = m_Allocator.TotalAllocations() - before;
        std::vector<ConstantPage> handed;
        // The page structs are kept so their copies can be returned after EndFrame.
        m_Ring->HandOverPages([&](const ConstantPage& page) { handed.push_back(page); });
        pages[frame] = uint32_t(handed.size());
        m_Ring->EndFrame(resources);
        // Copies return to the pool only after EndFrame, as they would when a frame's result is
        // released.
        for (const ConstantPage& page : handed)
            ReturnConstantCopy(&m_Pool, page.Data);
    }
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_GT(pages[0], 50u);
    EXPECT_GT(loopAllocations[0], 0u);
    EXPECT_EQ(loopAllocations[1], 0u);
    // Every copy of the second frame is back in the pool, at 4096 bytes each.
    EXPECT_EQ(m_Pool.HeldBytes(), uint64_t(pages[1]) * 4096);
}

TEST_F(DynamicBuffersTest, AReusedCopyReadsZeroPastWhatThisFrameWrote)
{
    // A frame fills part of each page (or none, leaving only the pool's link
    // in the copy); the copy comes back through the pool to the next frame's
    // pages, which must read all zero though only the part written before is
    // cleared.
    struct Case {
        uint32_t vertexBytes;
        uint32_t pixelBytes;
    };
    for (const Case& c : {Case{0, 0}, Case{16, 64}, Case{4096, 2048}, Case{1024, 4000}}) {
        SCOPED_TRACE(::testing::Message() << c.vertexBytes << "/" << c.pixelBytes);
        // Each case starts from no pages, so earlier cases leave only pooled copies behind.
        m_Ring->DestroyResources(m_Library);
        m_Ring->SetCopyPool(&m_Pool);
        DynamicBufferSettings settings;
        // With one slot, every frame reuses the same slot and so takes back the copies the
        // previous frame returned.
        settings.SlotCount = 1;
        BackendResourceBuffer resources;
        for (int frame = 0; frame < 3; ++frame) {
            resources = BackendResourceBuffer(1024, 0, 16);
            ASSERT_TRUE(m_Ring->AdvanceFrame(settings, m_Library));
            for (const DynamicBuffers::Stage stage : {DynamicBuffers::VertexStage, DynamicBuffers::PixelStage}) {
                const ConstantPage* page = m_Ring->CurrentPage(stage);
                ASSERT_TRUE(page && page->Data);
                // The whole page is compared, including bytes the previous frame never wrote and
                // those the pool's link used while it held the copy.
                EXPECT_EQ(std::vector<uint8_t>(page->Data, page->Data + page->Size),
                          std::vector<uint8_t>(page->Size, 0))
                    << "frame " << frame << ", stage " << stage;
            }
            if (c.vertexBytes) {
                const ConstantReservation reservation = m_Ring->Reserve(c.vertexBytes, resources);
                ASSERT_TRUE(reservation.Page);
                // Bytes is the reservation's byte offset in its page.
                std::memset(reservation.Page->Data + reservation.Bytes, 0xA5, c.vertexBytes);
            }
            if (c.pixelBytes) {
                DrawDataWriter writer;
                // 4000 leaves 96 bytes free, so the block stays on the first page.
                ASSERT_TRUE(m_Ring->BeginDrawData(writer, c.pixelBytes, resources, nullptr, 0, false));
                std::memset(writer.DataArea(), 0x5A, c.pixelBytes);
            }
            m_Ring->HandOverPages([&](const ConstantPage& page) { ReturnConstantCopy(&m_Pool, page.Data); });
            m_Ring->EndFrame(resources);
        }
    }
}

TEST_F(DynamicBuffersTest, DestroyStartsAfresh)
{
    m_Ring->DestroyResources(m_Library);
    m_Library.Clear();
    DynamicBufferSettings settings;
    settings.SlotCount = 1;
    // After a destroy the ring starts over, and with a single slot the first advance lands in slot
    // 0.
    ASSERT_TRUE(m_Ring->AdvanceFrame(settings, m_Library));
    EXPECT_EQ(m_Ring->CurrentSlot(), 0u);
    EXPECT_EQ(testing::DecodeResources(m_Library).size(), 2u);
    RendererCaps caps{};
    caps.ConstantBufferRingLength = 9;
    // A ring length of 9 gives four slots, and a length of 0 still gives one.
    EXPECT_EQ(RingSettingsFromCaps(caps).SlotCount, 4u);
    caps.ConstantBufferRingLength = 0;
    EXPECT_EQ(RingSettingsFromCaps(caps).SlotCount, 1u);
}

} // namespace
} // namespace mirzel
