/*
 * Checks that the fast join entry points give exactly the batch items that the full insertion
 * gives. A seeded generator produces random commands of seven kinds, and each command gets its own
 * zeroed byte record. Each command is filed twice: once through JoinLastBatch, JoinRecentBatch or
 * JoinTransformToLastBatch, falling back to InsertBatchItem, and once through InsertBatchItem
 * alone. After every command the two collections must hold the same count. At the end each item
 * must match byte for byte, with heap list addresses blanked. The fixture keeps a thread scratch
 * scope open around both collections for the whole test.
 */
#include "ScratchTestSupport.h"

#include "batching/BatchCollection.h"
#include "recording/RecordedClipCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::ScratchMemoryTest;

// Type codes written as the first byte of each command's record; FillPathCommand appears only for
// Kind::Alone commands, which are filed as standalone.
constexpr uint8_t FillRect = uint8_t(RecordedCommandType::FillRectCommand);
constexpr uint8_t ClipRect = uint8_t(RecordedCommandType::ClipRectCommand);
constexpr uint8_t DrawImage = uint8_t(RecordedCommandType::DrawImageCommand);
constexpr uint8_t DrawText = uint8_t(RecordedCommandType::DrawTextCommand);
constexpr uint8_t SetTransform = uint8_t(RecordedCommandType::SetTransformCommand);
constexpr uint8_t Standalone = uint8_t(RecordedCommandType::FillPathCommand);

// Bytes an item points at: a clip's flags are read through its record.
struct CommandBytes {
    // Zeroed, so every byte past the type byte or the copied clip record is zero and both
    // collections see identical input.
    alignas(16) uint8_t Bytes[64] = {};
};

enum class Kind { Shape, Image, Transform, Clip, Glyphs, Marker, Alone };

// Shape feeds the fast join calls directly and Build copies it into the item; Glyphs matters only
// for the Glyphs kind.
struct Command {
    Kind What = Kind::Shape;
    ShapeBatchFields Shape;
    uint8_t Type = FillRect;
    uint64_t Glyphs = 0;
    std::string_view Marker;
};

// Keys few enough that joins are common; bounds in a small field, so that
// overlaps stop many searches and others reach the depth limit.
class CommandGenerator {
public:
    explicit CommandGenerator(uint32_t seed)
        : m_Random(seed)
    {
    }

    Command Next()
    {
        Command c;
        // One command in four carries a marker, split evenly between the two names; the rest get
        // an empty view.
        c.Marker = Pick(4) == 0 ? std::string_view(Pick(2) ? "panel" : "row") : std::string_view();
        const uint32_t roll = Pick(100);
        // The first two values are multiples of 9 from 0 to 99 and the last two run from 1 to 30,
        // so a 30-wide rect at 0 reaches past one at 27 while many others stay apart.
        c.Shape.Bounds = Rect{float(Pick(12) * 9), float(Pick(12) * 9), 0.0f, float(1 + Pick(30)), float(1 + Pick(30))};
        // Only six draw keys (3 × 2), so neighbouring commands often share a key and can join.
        c.Shape.PipelineKey = DrawPipelineKey(Pick(3), Pick(2));
        c.Shape.PaintExtra = Pick(3) == 0 ? int32_t(Pick(2)) : PaintExtraNone;
        // The roll splits into 40% shapes, 25% images, 12% transforms, 10% clips, 6% glyph runs,
        // 4% markers and 3% standalone commands.
        if (roll < 40)
            return c;
        if (roll < 65) {
            c.What = Kind::Image;
            c.Type = DrawImage;
            c.Shape.PipelineKey = DrawPipelineKey(7, Pick(2));
            c.Shape.Textured = true;
            // Empty texture and sampler slots come up one time in six, so joins meet missing
            // bindings as well as differing ones.
            c.Shape.Texture = Pick(6) == 0 ? EmptySlot : int32_t(Pick(3));
            c.Shape.Sampler = Pick(6) == 0 ? EmptySlot : int32_t(1 + 2 * Pick(2));
            c.Shape.TextureTag = Pick(3) == 0 ? 0 : uint64_t(1 + Pick(2));
            return c;
        }
        if (roll < 77) {
            c.What = Kind::Transform;
            c.Type = SetTransform;
            return c;
        }
        if (roll < 87) {
            c.What = Kind::Clip;
            c.Type = ClipRect;
            c.Shape.PipelineKey = ClipPipelineKey(9, Pick(4));
            c.Shape.PaintExtra = int32_t(Pick(2)); // the clip's edge flags
            return c;
        }
        if (roll < 93) {
            c.What = Kind::Glyphs;
            c.Type = DrawText;
            // Counts run from MaxBatchGlyphs / 2 - 2 to MaxBatchGlyphs / 2 + 2, so two runs
            // together total between MaxBatchGlyphs - 4 and MaxBatchGlyphs + 4, on both sides of
            // that value.
            c.Glyphs = MaxBatchGlyphs / 2 - 2 + Pick(5);
            return c;
        }
        if (roll < 97) {
            c.What = Kind::Marker;
            // Pushes and pops are drawn independently, so the sequence need not be balanced.
            c.Type = uint8_t(Pick(2) ? RecordedCommandType::PushMarkerCommand : RecordedCommandType::PopMarkerCommand);
            return c;
        }
        c.What = Kind::Alone;
        c.Type = Standalone;
        return c;
    }

private:
    // Uniform over 0 to n - 1; n must be at least 1.
    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_Random); }

    std::mt19937 m_Random;
};

class BatchJoinDifferentialTest : public ScratchMemoryTest {
protected:
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        ThreadScratchScope::Enter();
    }
    void TearDown() override
    {
        // Both collections are cleared while the scratch scope from SetUp is still entered, and
        // teardown runs in the reverse of SetUp's order.
        m_Fast.Clear();
        m_Full.Clear();
        ThreadScratchScope::Leave();
        ScratchMemoryTest::TearDown();
    }

    // Init sets the type and the byte pointer; each kind then fills only its own fields, and
    // markers keep Init's values.
    static void Build(const Command& c, const uint8_t* bytes, BatchItem& item)
    {
        item.Init(c.Type, bytes);
        switch (c.What) {
        case Kind::Shape:
        case Kind::Image:
            c.Shape.ApplyTo(item);
            break;
        case Kind::Transform:
            item.AppliesState = 0;
            break;
        case Kind::Clip:
            item.PipelineKey = c.Shape.PipelineKey;
            item.Bounds = c.Shape.Bounds;
            item.BatchMode = BatchStandalone;
            item.WritesColour = 0;
            break;
        case Kind::Glyphs:
            item.PipelineKey = c.Shape.PipelineKey;
            item.Bounds = c.Shape.Bounds;
            item.CompositeBatch = 1;
            item.Overrides = OverrideGlyphCount;
            item.GlyphCount = c.Glyphs;
            break;
        case Kind::Marker:
            break;
        case Kind::Alone:
            item.PipelineKey = c.Shape.PipelineKey;
            item.Bounds = c.Shape.Bounds;
            item.BatchMode = BatchStandalone;
            break;
        }
    }

    static void FileFull(BatchCollection& batches, const Command& c, const uint8_t* bytes)
    {
        BatchItem item;
        Build(c, bytes, item);
        // The last argument is true on both paths, so the two sides differ only in whether a fast
        // join was tried first.
        InsertBatchItem(batches, c.Marker, item, true);
        item.Release();
    }

    // The pre-pass's order: the fast entry points, then the built item.
    static void FileFast(BatchCollection& batches, const Command& c, const uint8_t* bytes)
    {
        // The || stops at the first successful join; a transform may only join the last batch, and
        // any miss or other kind falls through to the full insertion with the same bytes.
        if (c.What == Kind::Shape || c.What == Kind::Image) {
            if (JoinLastBatch(batches, c.Marker, bytes, c.Shape) || JoinRecentBatch(batches, c.Marker, bytes, c.Shape))
                return;
        } else if (c.What == Kind::Transform && JoinTransformToLastBatch(batches, bytes)) {
            return;
        }
        FileFull(batches, c, bytes);
    }

    // The item's bytes with its frame-memory blocks left out (each side has
    // its own), then its lists and marker count.
    static std::string Describe(const BatchCollection& batches, uint32_t i)
    {
        BatchItem item;
        // A raw byte copy, so no copy constructor runs and no list storage is duplicated; the
        // local is only read as bytes and never released.
        std::memcpy(static_cast<void*>(&item), &batches.Items[i], sizeof(BatchItem));
        std::string out(reinterpret_cast<const char*>(&item), sizeof(item));
        const auto list = [&](const auto& v) {
            // Appends Count elements from wherever Data points, inline or heap, so contents are
            // compared even when addresses differ.
            out.append(reinterpret_cast<const char*>(v.Data()), v.Count * sizeof(v.Data()[0]));
        };
        list(item.Commands);
        list(item.CollectionIndices);
        const size_t markers = batches.Markers[i] ? batches.Markers[i]->Size() : 0;
        out.append(reinterpret_cast<const char*>(&markers), sizeof(markers));
        // Blank the blocks' addresses and, behind a block, the stale inline
        // elements, in the leading copy of the item.
        const auto blank = [&](const auto& v) {
            if (!v.Heap)
                return;
            // The list's offset in the item equals its offset in the leading copy inside out; the
            // memset clears Inline and Heap together from there.
            const size_t at = size_t(reinterpret_cast<const uint8_t*>(&v) - reinterpret_cast<const uint8_t*>(&item));
            std::memset(out.data() + at, 0, sizeof(v.Inline) + sizeof(v.Heap));
        };
        blank(item.Commands);
        blank(item.CollectionIndices);
        return out;
    }

    BatchCollection m_Fast;
    BatchCollection m_Full;
};

// Long random sequences filed through the fast entry points and through the
// full insertion alone leave the same items, byte for byte.
TEST_F(BatchJoinDifferentialTest, FastEntryPointsMatchTheFullInsertion)
{
    constexpr uint32_t Seeds = 8;
    constexpr uint32_t Length = 4000;
    uint64_t joins = 0;
    for (uint32_t seed = 1; seed <= Seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        m_Fast.Clear();
        m_Full.Clear();
        // Kept for the whole seed, since filed items point into these records.
        std::vector<CommandBytes> bytes(Length);
        CommandGenerator generator(seed);
        for (uint32_t n = 0; n < Length; ++n) {
            const Command c = generator.Next();
            bytes[n].Bytes[0] = c.Type;
            if (c.What == Kind::Clip) {
                // A clip's record is a ClipRectCommand with the clip value from its pipeline key
                // and edge flags from PaintExtra, so both paths read the same flags.
                ClipRectCommand clip;
                clip.ClipValue = int32_t(DecodePipelineKey(c.Shape.PipelineKey).Clip);
                clip.EdgeFlags = c.Shape.PaintExtra;
                std::memcpy(bytes[n].Bytes, &clip, sizeof(clip));
            }
            const uint32_t before = m_Fast.Count;
            FileFast(m_Fast, c, bytes[n].Bytes);
            FileFull(m_Full, c, bytes[n].Bytes);
            // An unchanged fast count means the command joined an existing batch.
            joins += m_Fast.Count == before;
            // Comparing counts after every command pins a divergence to the command that caused
            // it.
            ASSERT_EQ(m_Fast.Count, m_Full.Count) << "command " << n;
        }
        for (uint32_t i = 0; i < m_Full.Count; ++i)
            ASSERT_EQ(Describe(m_Fast, i), Describe(m_Full, i)) << "item " << i;
    }
    // The sequences exercise joins, not only appends.
    EXPECT_GT(joins, uint64_t(Seeds) * Length / 4);
}

} // namespace
} // namespace mirzel
