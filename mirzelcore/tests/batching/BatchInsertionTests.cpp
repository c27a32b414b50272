/*
 * Tests how BatchCollection groups recorded commands into batches, using the counts of items and
 * commands per item that each insertion leaves behind. The fixture turns an ItemFields description
 * into a BatchItem and passes it to InsertBatchItem. Each item points at the next FakeCommand
 * slot, taken in order through m_Used. Every case clears the collection and resets m_Used before
 * replaying, so a replay reuses the same slots and therefore the same command pointers. The later
 * tests file the same inputs twice: once through the full insertion and once through a short path
 * (JoinLastBatch, JoinRecentBatch or JoinTransformToLastBatch). They then require the resulting
 * BatchItem bytes to be identical.
 */
#include "ScratchTestSupport.h"

#include "batching/BatchCollection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::ScratchMemoryTest;

// Type bytes written at offset 0 of each fake command and given to BatchItem::Init. Insert treats
// SetTransform specially, and the marker type is expected to add no item at all.
constexpr uint8_t FillRect = 0;
constexpr uint8_t ClipRect = 6;
constexpr uint8_t DrawImage = 12;
constexpr uint8_t DrawText = 13;
constexpr uint8_t SetTransform = 23;
constexpr uint8_t PushMarker = 40;

// Recorded bytes the items point at; only a clip's i32 at +28 is read.
struct FakeCommand {
    // Byte 0 always receives the item's type. The 64-byte, 16-aligned buffer gives the items a
    // stable address to point at.
    alignas(16) uint8_t Bytes[64] = {};
};

// Describes one item to insert. The defaults make a composite FillRect with key 0x2000, zero
// bounds and both texture and sampler slots at -1, so each table row names only the fields that
// differ.
struct ItemFields {
    uint8_t Type = FillRect;
    uint32_t Key = 0x2000;
    Rect Bounds{};
    uint8_t Mode = 1;
    uint8_t Composite = 1;
    uint32_t Overrides = 0;
    uint64_t Glyphs = 0;
    int32_t Texture = -1;
    int32_t Sampler = -1;
    uint64_t Tag = 0;
    int32_t PaintExtra = 2;
    int32_t ClipWord = 0;
    uint64_t Collection = 0;
    int32_t SecondTexture = -1; // slot 1
    int32_t SecondSampler = -1;
};

// Fixture that owns the collection and a fixed pool of fake commands, and records every inserted
// item against a pool slot.
class BatchInsertionTest : public ScratchMemoryTest {
protected:
    // Base setup runs before the thread scratch scope is entered. The pool is sized once to 64 and
    // never resized afterwards, so the Bytes pointers held by batched items stay valid for the
    // whole test.
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        ThreadScratchScope::Enter();
        m_Commands.resize(64);
    }
    // Mirrors SetUp in reverse: the collection is cleared while the scratch scope is still
    // entered, and only then is the scope left.
    void TearDown() override
    {
        m_Batches.Clear();
        ThreadScratchScope::Leave();
        ScratchMemoryTest::TearDown();
    }

    // Fills the next pool slot and builds an item from the fields, then inserts it under the
    // optional marker name with the given aa flag. It returns the slot's bytes so a test can match
    // them against entries of an item's Commands list.
    const uint8_t* Insert(const ItemFields& fields, std::string_view marker = {}, bool aa = false)
    {
        // Unchecked index into the 64-slot pool. A case may consume at most 64 commands between
        // resets of m_Used.
        FakeCommand& command = m_Commands[m_Used++];
        command.Bytes[0] = fields.Type;
        // Copies the clip word to offset 28, the only payload bytes the batching code reads from a
        // command.
        std::memcpy(command.Bytes + 28, &fields.ClipWord, 4);
        BatchItem item;
        item.Init(fields.Type, command.Bytes);
        item.PipelineKey = fields.Key;
        item.Bounds = fields.Bounds;
        item.BatchMode = fields.Mode;
        item.CompositeBatch = fields.Composite;
        item.Overrides = fields.Overrides;
        item.GlyphCount = fields.Glyphs;
        item.Textures[0] = fields.Texture;
        item.Samplers[0] = fields.Sampler;
        item.Textures[1] = fields.SecondTexture;
        item.Samplers[1] = fields.SecondSampler;
        item.TextureTag = fields.Tag;
        item.PaintExtra = fields.PaintExtra;
        item.CollectionIndex = fields.Collection;
        // Transform items are inserted with AppliesState 0. LoneTransformTakesTheJoinedKey expects
        // this to read 1 once an image has joined that item.
        if (fields.Type == SetTransform)
            item.AppliesState = 0;
        InsertBatchItem(m_Batches, marker, item, aa);
        // The local item is released after insertion, so everything the tests inspect afterwards
        // lives in m_Batches.
        item.Release();
        return command.Bytes;
    }

    // A shape command filed as the pre-pass files it: the short join first
    // when `tryShort`, else (or when that declines) a built item. True when
    // the short join took it.
    bool FileShape(const ShapeBatchFields& fields, bool tryShort)
    {
        // A slot is consumed whether or not the short join accepts the command, so both passes of
        // a comparison use identical slots.
        FakeCommand& command = m_Commands[m_Used++];
        // Textured shapes are recorded as DrawImage and others as FillRect; the same type is given
        // to Init on the fallback path.
        const uint8_t type = fields.Textured ? DrawImage : FillRect;
        command.Bytes[0] = type;
        if (tryShort && JoinLastBatch(m_Batches, {}, command.Bytes, fields))
            return true;
        BatchItem item;
        item.Init(type, command.Bytes);
        // ApplyTo copies the shape's fields into the built item, giving the full insertion the
        // same inputs the short join saw.
        fields.ApplyTo(item);
        InsertBatchItem(m_Batches, {}, item, false);
        item.Release();
        return false;
    }

    // Lists the command count of each batch in order. For example, {2, 1} means the first batch
    // holds two commands and the second holds one.
    std::vector<uint32_t> ItemSizes() const
    {
        std::vector<uint32_t> sizes;
        for (uint32_t i = 0; i < m_Batches.Count; ++i)
            sizes.push_back(m_Batches.Items[i].Commands.Count);
        return sizes;
    }

    // Collection under test; it is cleared in TearDown and before each table case.
    BatchCollection m_Batches;
    std::vector<FakeCommand> m_Commands;
    // Number of pool slots handed out since the last reset.
    uint32_t m_Used = 0;
};

// Builds a rectangle at (x, y), with the third component left at 0 and a default size of 10 by 10.
// For example, At(0, 50) spans x 0..10 and y 50..60.
Rect At(float x, float y, float w = 10.0f, float h = 10.0f)
{
    return Rect{x, y, 0.0f, w, h};
}

constexpr uint32_t ImageKey = 0x2007;
// Equal to ClipKey(0).
constexpr uint32_t ClipKey0 = 0x780 | 9;
// Places the clip value in bits 11 and up above the fixed low bits 0x789. For example, ClipKey(2)
// = 0x789 | 0x1000 = 0x1789.
constexpr uint32_t ClipKey(uint32_t value)
{
    return 0x780 | 9 | (value << 11);
}

// One table row: the items to insert in order and the expected command count per resulting batch.
struct InsertionCase {
    const char* Name;
    std::vector<ItemFields> Items;
    std::vector<uint32_t> ExpectedSizes;
};

// Each row is replayed on a fresh collection, and the per-batch command counts are compared with
// the expected list.
TEST_F(BatchInsertionTest, JoinRulesTable)
{
    // An item with mode 2 and composite 0. The "standalone between" row shows that it stops a
    // later rectangle from joining the rectangle before it.
    const ItemFields standalone{.Type = 5, .Key = 0x2180, .Mode = 2, .Composite = 0};
    // Builds a rectangle at (0, 0) followed by ten images with distinct keys at x = 100, 120, ...,
    // 280, none touching it. A final rectangle at (0, 50) then sits eleven items after the first
    // one, and every item stays alone.
    std::vector<ItemFields> elevenApart{ItemFields{.Bounds = At(0, 0)}};
    for (int i = 0; i < 10; ++i)
        elevenApart.push_back(
            ItemFields{.Type = DrawImage, .Key = ImageKey + uint32_t(i), .Bounds = At(100.0f + 20 * i, 0)});
    elevenApart.push_back(ItemFields{.Bounds = At(0, 50)});
    // Drops the last image and the final rectangle, then appends a new final rectangle. That
    // leaves the first rectangle ten items back, so it takes the new one and the first batch gets
    // two commands while nine batches of one remain.
    std::vector<ItemFields> tenApart(elevenApart.begin(), elevenApart.end() - 2);
    tenApart.push_back(ItemFields{.Bounds = At(0, 50)});

    // Row notes. The image at (5, 45) spans 5..15 by 45..55 and overlaps the new rectangle at
    // 0..10 by 50..60, so the rectangle cannot pass it. An x of 10.0005 is within 0.001 of the
    // edge at 10 and also counts as overlapping. 16000 + 383 = 16383 glyphs join, while 16384 do
    // not. Clip value 0 replaces the previous clip, leaving a single command. A value of 3 then
    // joins that item, giving 2.
    const std::vector<InsertionCase> cases = {
        {"image between, apart",
         {{.Bounds = At(0, 0)}, {.Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0)}, {.Bounds = At(0, 50)}},
         {2, 1}},
        {"image overlaps the new rectangle",
         {{.Bounds = At(0, 0)}, {.Type = DrawImage, .Key = ImageKey, .Bounds = At(5, 45)}, {.Bounds = At(0, 50)}},
         {1, 1, 1}},
        {"edge touching within 0.001 overlaps",
         {{.Bounds = At(0, 0)},
          {.Type = DrawImage, .Key = ImageKey, .Bounds = At(10.0005f, 50)},
          {.Bounds = At(0, 50)}},
         {1, 1, 1}},
        {"standalone between", {{.Bounds = At(0, 0)}, standalone, {.Bounds = At(0, 50)}}, {1, 1, 1}},
        {"ten items back joins", tenApart, {2, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"eleven items back does not", elevenApart, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"16383 glyphs join",
         {{.Type = DrawText, .Overrides = OverrideGlyphCount, .Glyphs = 16000},
          {.Type = DrawText, .Overrides = OverrideGlyphCount, .Glyphs = 383}},
         {2}},
        {"16384 glyphs do not",
         {{.Type = DrawText, .Overrides = OverrideGlyphCount, .Glyphs = 16000},
          {.Type = DrawText, .Bounds = At(50, 50), .Overrides = OverrideGlyphCount, .Glyphs = 384}},
         {1, 1}},
        {"equal tags join",
         {{.Type = DrawImage, .Key = ImageKey, .Overrides = 0xC, .Texture = 1, .Tag = 9},
          {.Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0), .Overrides = 0xC, .Texture = 2, .Tag = 9}},
         {2}},
        {"different tags do not",
         {{.Type = DrawImage, .Key = ImageKey, .Overrides = 0xC, .Texture = 1, .Tag = 9},
          {.Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0), .Overrides = 0xC, .Texture = 2, .Tag = 8}},
         {1, 1}},
        {"no tags, same texture",
         {{.Type = DrawImage, .Key = ImageKey, .Overrides = 0xC, .Texture = 1},
          {.Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0), .Overrides = 0xC, .Texture = 1}},
         {2}},
        {"clip value 0 replaces",
         {{.Type = ClipRect, .Key = ClipKey(1), .Mode = 2, .Composite = 0},
          {.Type = ClipRect, .Key = ClipKey0, .Mode = 2, .Composite = 0}},
         {1}},
        {"clip value 2 never joins",
         {{.Type = ClipRect, .Key = ClipKey(2), .Mode = 2, .Composite = 0},
          {.Type = ClipRect, .Key = ClipKey(2), .Mode = 2, .Composite = 0}},
         {1, 1}},
        {"equal clip values join",
         {{.Type = ClipRect, .Key = ClipKey(1), .Mode = 2, .Composite = 0},
          {.Type = ClipRect, .Key = ClipKey(1), .Mode = 2, .Composite = 0}},
         {2}},
        {"3 after 0 joins",
         {{.Type = ClipRect, .Key = ClipKey(1), .Mode = 2, .Composite = 0},
          {.Type = ClipRect, .Key = ClipKey0, .Mode = 2, .Composite = 0},
          {.Type = ClipRect, .Key = ClipKey(3), .Mode = 2, .Composite = 0}},
         {2}},
        {"different word at +28",
         {{.Type = ClipRect, .Key = ClipKey(1), .Mode = 2, .Composite = 0},
          {.Type = ClipRect, .Key = ClipKey(1), .Mode = 2, .Composite = 0, .ClipWord = 4}},
         {1, 1}},
        {"markers insert nothing", {{.Type = PushMarker, .Mode = 2}}, {}},
    };
    // SCOPED_TRACE labels any failure with the row name. The clear and reset make each row
    // independent of the previous one.
    for (const InsertionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Batches.Clear();
        m_Used = 0;
        for (const ItemFields& fields : c.Items)
            Insert(fields);
        EXPECT_EQ(ItemSizes(), c.ExpectedSizes);
    }
}

// The transform is placed after the image. When the second rectangle joins the first, it jumps
// back over the image, and the rectangle item receives the transform as well.
TEST_F(BatchInsertionTest, JoinAcrossTransformCarriesIt)
{
    const uint8_t* first = Insert({.Bounds = At(0, 0)});
    Insert({.Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0)});
    const uint8_t* transform = Insert({.Type = SetTransform, .Key = 0});
    const uint8_t* second = Insert({.Bounds = At(0, 50)});
    ASSERT_EQ(m_Batches.Count, 2u);
    const BatchItem& rects = m_Batches.Items[0];
    ASSERT_EQ(rects.Commands.Count, 3u);
    EXPECT_EQ(rects.Commands[0], first);
    EXPECT_EQ(rects.Commands[1], transform);
    EXPECT_EQ(rects.Commands[2], second);
    // The rectangle item records the carried transform as its last transform, in addition to
    // listing it between the two rectangles.
    EXPECT_EQ(rects.LastTransform, transform);
    // The transform joined the composite image item.
    EXPECT_EQ(m_Batches.Items[1].Commands.Count, 2u);
}

// A transform inserted into an empty collection forms an item of its own. The image that follows
// joins it, and that item takes the image's pipeline key.
TEST_F(BatchInsertionTest, LoneTransformTakesTheJoinedKey)
{
    const uint8_t* transform = Insert({.Type = SetTransform, .Key = 0, .Composite = 1});
    Insert({.Type = DrawImage, .Key = ImageKey, .Bounds = At(0, 0)});
    ASSERT_EQ(m_Batches.Count, 1u);
    EXPECT_EQ(m_Batches.Items[0].PipelineKey, ImageKey);
    EXPECT_EQ(m_Batches.Items[0].Commands[0], transform);
    EXPECT_EQ(m_Batches.Items[0].AppliesState, 1);
}

// Forty rectangles 20 units apart never overlap, so all of them join one item, pushing its command
// list past the inline capacity of eight. The alternating marker names "a" and "b" leave a record
// with two entries.
TEST_F(BatchInsertionTest, GrowthBeyondInlineStorageAndMarkers)
{
    for (int i = 0; i < 40; ++i)
        Insert({.Bounds = At(float(20 * i), 0)}, i % 2 ? "a" : "b");
    ASSERT_EQ(m_Batches.Count, 1u);
    const BatchItem& item = m_Batches.Items[0];
    EXPECT_EQ(item.Commands.Count, 40u);
    EXPECT_GE(item.Commands.Capacity, 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(item.Commands[i], m_Commands[i].Bytes);
    ASSERT_NE(m_Batches.Markers[0], nullptr);
    EXPECT_EQ(m_Batches.Markers[0]->Size(), 2u);
}

// The first item, inserted without a marker name, gets no marker record. The text item, with a
// different key and marker "m", starts a second item that does get one.
TEST_F(BatchInsertionTest, MarkerRecordOnlyWhenAMarkerIsOpen)
{
    Insert({.Bounds = At(0, 0)});
    EXPECT_EQ(m_Batches.Markers[0], nullptr);
    Insert({.Type = DrawText, .Key = 0x2010, .Bounds = At(0, 0), .Collection = (3u << 8) | 1}, "m");
    ASSERT_EQ(m_Batches.Count, 2u);
    ASSERT_NE(m_Batches.Markers[1], nullptr);
    EXPECT_NE(m_Batches.Markers[1]->Find("m"), nullptr);
    ASSERT_EQ(m_Batches.Items[1].CollectionIndices.Count, 1u);
    // Here the collection value (3 << 8) | 1 = 769 is recorded as index 3.
    EXPECT_EQ(m_Batches.Items[1].CollectionIndices[0], 3u);
}

// Consistent with growth to half again, rounded up, with at least one slot. For example, 1 becomes
// 2, 8 becomes 12, and 9 × 1.5 = 13.5 becomes 14.
TEST(BatchListGrowth, HalfAgainAtLeastOne)
{
    EXPECT_EQ(GrownBatchCapacity(0), 1u);
    EXPECT_EQ(GrownBatchCapacity(1), 2u);
    EXPECT_EQ(GrownBatchCapacity(8), 12u);
    EXPECT_EQ(GrownBatchCapacity(9), 14u);
}

// Init supplies the first command and seven pushes fill the list to its inline capacity. The next
// push passes a reference to the list's own element 0, which must still read correctly while the
// storage grows.
TEST_F(BatchInsertionTest, SelfAppendAcrossGrowth)
{
    BatchItem item;
    item.Init(FillRect, m_Commands[0].Bytes);
    for (int i = 0; i < 7; ++i)
        item.Commands.PushBack(m_Commands[1].Bytes);
    ASSERT_EQ(item.Commands.Count, item.Commands.Capacity);
    item.Commands.PushBack(item.Commands[0]);
    EXPECT_EQ(item.Commands[8], m_Commands[0].Bytes);
    item.Release();
    // Release leaves the list with zero capacity.
    EXPECT_EQ(item.Commands.Capacity, 0u);
}

// With start 8 the list is full in its inline storage; with start 12 it is full in a grown block.
TEST_F(BatchInsertionTest, ListAppendsItsOwnElementsAcrossGrowth)
{
    // Inline and from a block: the source range moves while the list grows.
    for (uint32_t start : {8u, 12u}) {
        SCOPED_TRACE(start);
        BatchItem item;
        item.Init(FillRect, m_Commands[0].Bytes);
        for (uint32_t i = 1; i < start; ++i)
            item.Commands.PushBack(m_Commands[i].Bytes);
        ASSERT_EQ(item.Commands.Count, item.Commands.Capacity);
        // Appends the list's own first start entries, doubling its contents.
        ASSERT_TRUE(item.Commands.Append(item.Commands.Data(), start));
        ASSERT_EQ(item.Commands.Count, 2 * start);
        // The numbers match repeated half-again growth until the list fits: 8 → 12 → 18 covers 16
        // entries, and 12 → 18 → 27 covers 24.
        EXPECT_EQ(item.Commands.Capacity, start == 8 ? 18u : 27u);
        for (uint32_t i = 0; i < 2 * start; ++i)
            EXPECT_EQ(item.Commands[i], m_Commands[i % start].Bytes) << i;
        item.Release();
    }
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

// Items inserted first, the shape to file, and whether the short path is expected to accept it.
struct ShortJoinCase {
    const char* Name;
    std::vector<ItemFields> Before;
    ShapeBatchFields Shape;
    bool Short;
};

// A rectangle with the same key as Insert's default item, placed at (0, 50) so that it does not
// overlap a default item at (0, 0).
ShapeBatchFields RectShape(int32_t paintExtra = 2)
{
    return ShapeBatchFields{.Bounds = At(0, 50), .PipelineKey = 0x2000, .PaintExtra = paintExtra};
}

// A textured shape with the image key, a texture, a sampler (3 unless given) and a texture tag.
ShapeBatchFields ImageShape(int32_t texture, uint64_t tag, int32_t sampler = 3)
{
    return ShapeBatchFields{.Bounds = At(0, 50),
                            .PipelineKey = ImageKey,
                            .Textured = true,
                            .Texture = texture,
                            .Sampler = sampler,
                            .TextureTag = tag};
}

// The short join must leave the collection byte for byte as the full
// insertion of the built item does, and decline whatever it cannot decide.
TEST_F(BatchInsertionTest, ShortJoinMatchesTheFullInsertion)
{
    // Image item with texture 4, sampler 3 and tag 7, used as the last item in the texture rows.
    const ItemFields image{.Type = DrawImage, .Key = ImageKey, .Overrides = 0xC, .Texture = 4, .Sampler = 3, .Tag = 7};
    // JoinLastBatch looks only at the last item. In the "earlier item" row, the full insertion
    // still joins the first rectangle, but the short join declines. Same texture and sampler join
    // at any tag; a different texture, a different sampler, a second slot in use or the glyph
    // limit all decline.
    const std::vector<ShortJoinCase> cases = {
        {"empty collection", {}, RectShape(), false},
        {"same key", {{.Bounds = At(0, 0)}}, RectShape(), true},
        {"paint extra joins an item without one", {{.Bounds = At(0, 0)}}, RectShape(1), true},
        {"equal paint extras",
         {{.Bounds = At(0, 0), .Overrides = OverridePaintExtra, .PaintExtra = 1}},
         RectShape(1),
         true},
        {"different paint extras",
         {{.Bounds = At(0, 0), .Overrides = OverridePaintExtra, .PaintExtra = 0}},
         RectShape(1),
         false},
        {"different key", {{.Key = 0x2001, .Bounds = At(0, 0)}}, RectShape(), false},
        {"earlier item",
         {{.Bounds = At(0, 0)}, {.Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0)}},
         RectShape(),
         false},
        {"standalone last", {{.Type = 5, .Key = 0x2000, .Mode = 2, .Composite = 0}}, RectShape(), false},
        {"lone transform last", {{.Type = SetTransform, .Key = 0x2000}}, RectShape(), false},
        {"transform carried in the last item",
         {{.Bounds = At(0, 0)}, {.Type = SetTransform, .Key = 0}},
         RectShape(),
         true},
        {"same image, larger tag", {image}, ImageShape(4, 9), true},
        {"same image, smaller tag", {image}, ImageShape(4, 2), true},
        {"other sampler", {image}, ImageShape(4, 7, 1), false},
        {"other texture, same tag", {image}, ImageShape(5, 7), false},
        {"other texture, other tag", {image}, ImageShape(5, 8), false},
        {"a second texture slot in use",
         {{.Type = DrawImage,
           .Key = ImageKey,
           .Overrides = 0xC,
           .Texture = 4,
           .Sampler = 3,
           .Tag = 7,
           .SecondTexture = 6}},
         ImageShape(4, 7),
         false},
        {"a second sampler slot in use",
         {{.Type = DrawImage,
           .Key = ImageKey,
           .Overrides = 0xC,
           .Texture = 4,
           .Sampler = 3,
           .Tag = 7,
           .SecondSampler = 2}},
         ImageShape(4, 7),
         false},
        {"glyphs beyond the limit",
         {{.Type = DrawImage, .Key = ImageKey, .Overrides = 0xD, .Glyphs = 20000, .Texture = 4, .Sampler = 3}},
         ImageShape(4, 0),
         false},
    };
    // The first pass (tryShort false) always uses the full insertion and records its items. The
    // second pass tries the short join and must reach the same result.
    for (const ShortJoinCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<BatchItem> expected;
        for (bool tryShort : {false, true}) {
            m_Batches.Clear();
            m_Used = 0;
            for (const ItemFields& fields : c.Before)
                Insert(fields);
            // Returns true only when the short join took the command. On the first pass it is
            // always false.
            const bool joined = FileShape(c.Shape, tryShort);
            if (!tryShort) {
                expected.resize(m_Batches.Count);
                if (m_Batches.Count)
                    std::memcpy(static_cast<void*>(expected.data()), m_Batches.Items,
                                m_Batches.Count * sizeof(BatchItem));
                continue;
            }
            // Besides the outcome flag, the item count and every item's bytes must equal the full
            // pass, whether or not the short join accepted.
            EXPECT_EQ(joined, c.Short);
            ASSERT_EQ(m_Batches.Count, expected.size());
            for (uint32_t i = 0; i < m_Batches.Count; ++i)
                EXPECT_EQ(std::memcmp(&m_Batches.Items[i], &expected[i], sizeof(BatchItem)), 0) << "item " << i;
        }
    }
}

// The search of the recent items without a built item: the same item
// joined, byte for byte, and every append or lone-transform case declined.
TEST_F(BatchInsertionTest, ShortSearchMatchesTheFullInsertion)
{
    // The same image as in the previous test. otherImage carries texture 5 without a tag.
    const ItemFields image{.Type = DrawImage, .Key = ImageKey, .Overrides = 0xC, .Texture = 4, .Sampler = 3, .Tag = 7};
    const ItemFields otherImage{
        .Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0), .Overrides = 0xC, .Texture = 5, .Sampler = 3};
    const ItemFields rect{.Bounds = At(0, 0)};
    const ItemFields imageAside{.Type = DrawImage, .Key = ImageKey, .Bounds = At(50, 0)};
    // Ten rectangles with keys 0x2001 to 0x200A at x = 100 to 280, each with its own key and none
    // overlapping the rectangle at (0, 0).
    std::vector<ItemFields> farAway;
    for (int i = 0; i < 10; ++i)
        farAway.push_back({.Key = 0x2001 + uint32_t(i), .Bounds = At(100.0f + 20 * float(i), 0)});
    std::vector<ItemFields> rectThenFarAway = {rect};
    rectThenFarAway.insert(rectThenFarAway.end(), farAway.begin(), farAway.end());
    // With nine of them following, the rectangle is ten items back and can still be reached. With
    // all ten (rectThenFarAway), it lies beyond the search depth.
    std::vector<ItemFields> rectThenNine = {rect};
    rectThenNine.insert(rectThenNine.end(), farAway.begin(), farAway.begin() + 9);
    // Unlike JoinLastBatch, JoinRecentBatch searches back like the full insertion. It joins an
    // earlier item, joins a lone transform of the same key, passes an item with a different paint
    // extra, and accepts a second slot in use. It declines wherever the full insertion would
    // append a new item.
    const std::vector<ShortJoinCase> cases = {
        {"empty collection", {}, RectShape(), false},
        {"same key last", {rect}, RectShape(), true},
        {"earlier item", {rect, imageAside}, RectShape(), true},
        {"earlier item behind an overlapping one",
         {rect, {.Type = DrawImage, .Key = ImageKey, .Bounds = At(0, 45)}},
         RectShape(),
         false},
        {"standalone between", {rect, {.Type = 5, .Key = 0x2005, .Mode = 2, .Composite = 0}}, RectShape(), false},
        {"tenth item back", rectThenNine, RectShape(), true},
        {"beyond the search depth", rectThenFarAway, RectShape(), false},
        {"transform carried from a later item",
         {rect, imageAside, {.Type = SetTransform, .Key = 0}},
         RectShape(),
         true},
        {"lone transform of another key", {{.Type = SetTransform, .Key = 0}}, RectShape(), false},
        {"lone transform of the same key", {{.Type = SetTransform, .Key = 0x2000}}, RectShape(), true},
        {"paint extras differ, then equal",
         {{.Bounds = At(0, 0), .Overrides = OverridePaintExtra, .PaintExtra = 1},
          {.Bounds = At(50, 0), .Overrides = OverridePaintExtra, .PaintExtra = 0}},
         RectShape(1),
         true},
        {"image behind a rectangle", {image, {.Bounds = At(50, 0)}}, ImageShape(4, 9), true},
        {"other texture, same tag, earlier", {image, {.Bounds = At(50, 0)}}, ImageShape(5, 7), true},
        {"other texture, other tag", {image}, ImageShape(5, 8), false},
        {"other sampler", {image}, ImageShape(4, 7, 1), false},
        {"second slot in use",
         {{.Type = DrawImage,
           .Key = ImageKey,
           .Overrides = 0xC,
           .Texture = 4,
           .Sampler = 3,
           .Tag = 7,
           .SecondTexture = 6}},
         ImageShape(4, 7),
         true},
        {"unset texture joins", {otherImage}, ImageShape(-1, 0), true},
        {"glyphs beyond the limit",
         {{.Type = DrawImage, .Key = ImageKey, .Overrides = 0xD, .Glyphs = 20000, .Texture = 4, .Sampler = 3}},
         ImageShape(4, 0),
         false},
    };
    for (const ShortJoinCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<BatchItem> expected;
        std::vector<size_t> expectedMarkers;
        for (bool tryShort : {false, true}) {
            m_Batches.Clear();
            m_Used = 0;
            for (const ItemFields& fields : c.Before)
                Insert(fields);
            // Repeats FileShape but files under marker "panel" and uses JoinRecentBatch, so the
            // marker records are exercised too.
            FakeCommand& command = m_Commands[m_Used++];
            const uint8_t type = c.Shape.Textured ? DrawImage : FillRect;
            command.Bytes[0] = type;
            bool joined = false;
            if (tryShort)
                joined = JoinRecentBatch(m_Batches, "panel", command.Bytes, c.Shape);
            if (!joined) {
                BatchItem item;
                item.Init(type, command.Bytes);
                c.Shape.ApplyTo(item);
                InsertBatchItem(m_Batches, "panel", item, false);
                item.Release();
            }
            // Size of an item's marker record, or 0 when the item has none.
            const auto markers = [&](uint32_t i) { return m_Batches.Markers[i] ? m_Batches.Markers[i]->Size() : 0; };
            if (!tryShort) {
                expected.resize(m_Batches.Count);
                if (m_Batches.Count)
                    std::memcpy(static_cast<void*>(expected.data()), m_Batches.Items,
                                m_Batches.Count * sizeof(BatchItem));
                // Marker record sizes are recorded per item alongside the item bytes, so the short
                // search must also register "panel" exactly as the full insertion does.
                for (uint32_t i = 0; i < m_Batches.Count; ++i)
                    expectedMarkers.push_back(markers(i));
                continue;
            }
            EXPECT_EQ(joined, c.Short);
            ASSERT_EQ(m_Batches.Count, expected.size());
            for (uint32_t i = 0; i < m_Batches.Count; ++i) {
                EXPECT_EQ(std::memcmp(&m_Batches.Items[i], &expected[i], sizeof(BatchItem)), 0) << "item " << i;
                EXPECT_EQ(markers(i), expectedMarkers[i]) << "item " << i;
            }
        }
    }
}

// A transform joins the last composite item without an item of its own,
// leaving the collection byte for byte as the full insertion does.
TEST_F(BatchInsertionTest, ShortTransformJoinMatchesTheFullInsertion)
{
    // Each row lists the items present before the transform and whether JoinTransformToLastBatch
    // is expected to take it.
    const struct {
        const char* Name;
        std::vector<ItemFields> Before;
        bool Short;
    } cases[] = {
        {"empty collection", {}, false},
        {"composite last", {{.Bounds = At(0, 0)}}, true},
        {"standalone last", {{.Type = 5, .Key = 0x2000, .Mode = 2, .Composite = 0}}, false},
        {"transform already carried", {{.Bounds = At(0, 0)}, {.Type = SetTransform, .Key = 0}}, true},
        {"lone transform last", {{.Type = SetTransform, .Key = 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<BatchItem> expected;
        for (bool tryShort : {false, true}) {
            m_Batches.Clear();
            m_Used = 0;
            for (const ItemFields& fields : c.Before)
                Insert(fields);
            bool joined = false;
            if (tryShort) {
                // The short attempt takes the next slot, exactly as the full pass's Insert does.
                FakeCommand& command = m_Commands[m_Used++];
                command.Bytes[0] = SetTransform;
                joined = JoinTransformToLastBatch(m_Batches, command.Bytes);
                if (!joined) {
                    // On decline the slot is handed back, so the fallback Insert writes the same
                    // slot. This keeps command pointers equal to those of the full pass.
                    --m_Used;
                    Insert({.Type = SetTransform, .Key = 0}, "panel");
                }
            } else {
                // The full pass always inserts the transform as a built item under marker "panel".
                // Only items are compared here, not marker records.
                Insert({.Type = SetTransform, .Key = 0}, "panel");
                expected.resize(m_Batches.Count);
                if (m_Batches.Count)
                    std::memcpy(static_cast<void*>(expected.data()), m_Batches.Items,
                                m_Batches.Count * sizeof(BatchItem));
                continue;
            }
            EXPECT_EQ(joined, c.Short);
            ASSERT_EQ(m_Batches.Count, expected.size());
            for (uint32_t i = 0; i < m_Batches.Count; ++i)
                EXPECT_EQ(std::memcmp(&m_Batches.Items[i], &expected[i], sizeof(BatchItem)), 0) << "item " << i;
        }
    }
}

} // namespace
} // namespace mirzel
