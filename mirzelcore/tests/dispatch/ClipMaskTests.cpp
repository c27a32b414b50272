/*
 * Exercises clipping through two mask textures instead of the stencil. ClipMaskTest drives
 * ApplyMaskClipValue with a callback that snapshots the block and the draw state at the moment the
 * shape is drawn. It then checks which mask index was written and read, the lanes, the blend row,
 * the transform into the mask, and the clears or copy that prepared it. Further tests run the
 * ordinary clip executors with AaClipping set, bind the active mask for batches through
 * BindLayerClipMask, and create the textures with CreateClipMaskTextures through a
 * ScratchTextureManager.
 */
#include "ExecutorTestSupport.h"
#include "ResourceTestSupport.h"

#include "backend/BlendRows.h"
#include "backend/StateHandler.h"
#include "base/LibrarySettings.h"
#include "batching/BatchItem.h"
#include "batching/PipelineKey.h"
#include "dispatch/ClipExecutors.h"
#include "dispatch/ClipMasks.h"
#include "recording/RecordedCommands.h"
#include "resources/BackendIds.h"
#include "resources/ScratchTextureManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Passed to MakeTarget; the clear strings and bound texture slot 4 show these back as the two
// masks' colour ids.
constexpr uint32_t FirstMaskId = 40;
constexpr uint32_t SecondMaskId = 41;

// What a clip shape saw when it was drawn.
struct ShapeSeen {
    bool Drawn = false;
    ClipMaskBlock Block{};
    // Starts at 99 rather than 0, so a test can tell that the state's count was read at draw time.
    uint32_t ClipMaskCount = 99;
    uint32_t TargetId = 0;
    PipelineStateDesc Pipeline{};
    float Transform[16] = {};
    float Scissor[4] = {};
};

// A 256 x 128 layer clipping through two masks of 300 x 200 textures, the
// second region at (8, 16).
class ClipMaskTest : public testing::ExecutorTest {
protected:
    // Both masks are 300 x 200 R8 textures whose 256 x 128 regions match the layer's size.
    // m_LayerMasks refers to the fixture's own m_Masks and m_Layer, and AaClipping switches the
    // clip executors to masks.
    void SetUp() override
    {
        ExecutorTest::SetUp();
        m_Masks[0].Target = testing::MakeTarget(FirstMaskId);
        m_Masks[1].Target = testing::MakeTarget(SecondMaskId);
        for (RegionTarget& mask : m_Masks) {
            mask.Target.Texture.Width = 300;
            mask.Target.Texture.Height = 200;
            mask.Target.Texture.Format = PixelFormat::R8;
        }
        m_Masks[0].Region = Rect{0, 0, 0, 256, 128};
        m_Masks[1].Region = Rect{8, 16, 0, 256, 128};
        m_Layer = MakeLayerRecord();
        m_Clip.AaClipping = true;
        m_LayerMasks.Targets = m_Masks;
        m_LayerMasks.Layer = &m_Layer;
        m_Layer.Target.Texture.Width = 256;
        m_Layer.Target.Texture.Height = 128;
        StartFrame();
    }
    void TearDown() override
    {
        for (BatchItem& item : m_Items)
            item.Release();
        ExecutorTest::TearDown();
    }

    // Shape callback run inside the pass, so State().Top() is the state the shape is drawn with;
    // header is read as a ClipMaskBlock from its first sizeof bytes.
    static void Record(void* user, const uint8_t* header)
    {
        auto* self = static_cast<ClipMaskTest*>(user);
        ShapeSeen& seen = self->m_Seen;
        seen.Drawn = true;
        std::memcpy(&seen.Block, header, sizeof(seen.Block));
        const DrawState* top = self->State().Top();
        seen.ClipMaskCount = top->ClipMaskCount;
        seen.TargetId = top->RenderTarget.ColorId;
        seen.Pipeline = top->Pipeline;
        std::memcpy(seen.Transform, top->Transform, sizeof(seen.Transform));
        std::memcpy(seen.Scissor, top->Scissor, sizeof(seen.Scissor));
    }
    // Clears the snapshot so a value that draws nothing leaves Drawn false, then applies the value
    // with the fixture as the callback's user pointer.
    bool Apply(int32_t value)
    {
        m_Seen = ShapeSeen{};
        ExecutorTarget target = Target();
        return ApplyMaskClipValue(target, m_LayerMasks, 0, value, MaskShapeDraw{Record, this});
    }
    // The value is packed into the pipeline key's clip field next to a no-blend field, apart from
    // the record's own ClipValue; bounds are always 10 x 10.
    template <class Record> const BatchItem& Item(const Record& record, uint32_t value)
    {
        m_Items.emplace_back();
        BatchItem& item = m_Items.back();
        item.Init(uint8_t(Record::Id), reinterpret_cast<const uint8_t*>(&record));
        item.ClipBounds = Rect{0, 0, 0, 10, 10};
        item.PipelineKey = (PipelineKeyNoBlend << PipelineKeyField::BlendShift) |
                           (value << PipelineKeyField::ClipShift);
        return item;
    }
    // The colour clears sent, as "id:red channel".
    std::vector<std::string> Clears()
    {
        std::vector<std::string> out;
        for (const std::string& command : Commands()) {
            // Only colour clears are kept; each reads "TargetClear <id> -1 c1 d0 s0 <value>", and
            // the tests match it by prefix.
            if (command.rfind("TargetClear ", 0) == 0)
                out.push_back(command);
        }
        return out;
    }

    RegionTarget m_Masks[2];
    LayerRecord m_Layer{};
    LayerClipMasks m_LayerMasks;
    ClipLayerContext m_Clip{m_Layer, nullptr, Rect{0, 0, 0, 256, 128}, 256, 128, nullptr, &m_LayerMasks};
    ShapeSeen m_Seen{};
    std::vector<BatchItem> m_Items;
};

// Builds the expected pipeline for a blend row from a zeroed desc.
PipelineStateDesc BlendOf(uint32_t row)
{
    PipelineStateDesc desc{};
    ApplyBlendRow(desc, row);
    return desc;
}

// Compares only the five blend fields, so formats and write masks set by the pass do not affect
// the match.
bool SameBlend(const PipelineStateDesc& a, const PipelineStateDesc& b)
{
    return a.BlendEnable == b.BlendEnable && a.SrcColorBlend == b.SrcColorBlend &&
           a.DestColorBlend == b.DestColorBlend && a.SrcAlphaBlend == b.SrcAlphaBlend &&
           a.DestAlphaBlend == b.DestAlphaBlend;
}

TEST_F(ClipMaskTest, EachValueSetsIndicesLanesBlocksAndBlending)
{
    // A sequence on one layer: indices ping-pong except for a union into an
    // active mask; the block names the written and the read region.
    struct Case {
        int32_t Value;
        uint32_t Written; // mask index after the pass
        uint32_t Read;
        uint32_t Lane;
        uint32_t Blend;
        const char* Fill; // how the written mask was prepared
    };
    // Cases run in order on one layer and carry state over. 1 with no mask clears both masks and
    // writes 1; 2 writes 0 while reading 1; 3 unions into 0 with no preparation; 1 again copies
    // mask 0 into 1; 0 writes 0 while reading 1.
    const Case cases[] = {
        {1, 1, 0, 0, 1, "clear 1"}, // no mask yet: all visible, loses the shape
        {2, 0, 1, 2, 7, "clear 0"},
        {3, 0, 0, 1, 7, "none"}, // union into the active mask
        {1, 1, 0, 0, 1, "copy"},
        {0, 0, 1, 1, 7, "clear 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        ClearCommands();
        // Rectangles queued are counted so that a copy shows up as exactly one more.
        const size_t rectsBefore = m_Lists->Rects.Size();
        ASSERT_TRUE(Apply(c.Value));
        ASSERT_TRUE(m_Seen.Drawn);
        EXPECT_EQ(m_Layer.ClipMaskTarget, c.Written);
        EXPECT_EQ(m_Layer.ClipMaskActive, 1);
        const RegionTarget& written = m_Masks[c.Written];
        const RegionTarget& read = m_Masks[c.Read];
        // Regions holds the written region's origin, then the read region's origin.
        EXPECT_THAT(std::vector<float>(m_Seen.Block.Regions, m_Seen.Block.Regions + 4),
                    ElementsAre(written.Region.X, written.Region.Y, read.Region.X, read.Region.Y));
        float lanes[4] = {};
        // Exactly one lane is 1, chosen by the case; the fourth lane is 0 in every case.
        lanes[c.Lane] = 1.0f;
        EXPECT_THAT(std::vector<float>(m_Seen.Block.Lanes, m_Seen.Block.Lanes + 4),
                    ElementsAre(lanes[0], lanes[1], lanes[2], 0.0f));
        // Size is the mask texture's 300 x 200, not the region's size.
        EXPECT_THAT(std::vector<float>(m_Seen.Block.Size, m_Seen.Block.Size + 4), ElementsAre(300, 200, 0, 0));
        // The shape draws unmasked into the written mask, in its region.
        EXPECT_EQ(m_Seen.ClipMaskCount, 0u);
        EXPECT_EQ(m_Seen.TargetId, written.Target.ColorId);
        EXPECT_TRUE(SameBlend(m_Seen.Pipeline, BlendOf(c.Blend)));
        EXPECT_EQ(m_Seen.Pipeline.RenderTargetFormat, uint32_t(PixelFormat::R8));
        EXPECT_EQ(m_Seen.Pipeline.StencilEnable, 0);
        EXPECT_EQ(m_Seen.Pipeline.ColorWriteMask, 15u);
        // The layer's 0..1 target space into the mask's (the state below
        // has the identity).
        EXPECT_FLOAT_EQ(m_Seen.Transform[0], 256.0f / 300.0f);
        EXPECT_FLOAT_EQ(m_Seen.Transform[5], 128.0f / 200.0f);
        // For the second mask the offset is 8 / 300 and 16 / 200.
        EXPECT_FLOAT_EQ(m_Seen.Transform[3], written.Region.X / 300.0f);
        EXPECT_FLOAT_EQ(m_Seen.Transform[7], written.Region.Y / 200.0f);
        const std::vector<std::string> clears = Clears();
        const std::string fill = c.Fill;
        if (fill == "none" || fill == "copy") {
            EXPECT_THAT(clears, IsEmpty());
        } else {
            // Losing a shape with no mask yet reads an all-visible current mask.
            const bool both = fill == "clear 1";
            ASSERT_EQ(clears.size(), both ? 2u : 1u);
            // With no mask before, the read mask is cleared first and the written one after, both
            // with 1; otherwise only the written mask is cleared, with 0.
            const std::string prefix = "TargetClear " + std::to_string(written.Target.ColorId) + " -1 c1 d0 s0 " +
                                       (both ? "1" : "0");
            EXPECT_EQ(clears.back().rfind(prefix, 0), 0u) << clears.back();
            if (both) {
                const std::string readClear = "TargetClear " + std::to_string(read.Target.ColorId) + " -1 c1 d0 s0 1";
                EXPECT_EQ(clears[0].rfind(readClear, 0), 0u) << clears[0];
            }
        }
        // A copy draws the read mask into the written one first.
        EXPECT_EQ(m_Lists->Rects.Size() - rectsBefore, fill == "copy" ? 1u : 0u);
    }
}

TEST_F(ClipMaskTest, AUnionWithoutAnActiveMaskStartsLikeValueZero)
{
    // Value 3 with no active mask writes index 1 on lane 1 and clears mask 41 to 0, as value 0
    // does.
    ASSERT_TRUE(Apply(3));
    EXPECT_EQ(m_Layer.ClipMaskTarget, 1u);
    EXPECT_EQ(m_Seen.Block.Lanes[1], 1.0f);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].rfind("TargetClear 41 -1 c1 d0 s0 0", 0), 0u);
}

TEST_F(ClipMaskTest, UnknownValuesLeaveTheMasksAlone)
{
    // 5, 7 and -1 are not clip values: each returns false, draws nothing, sends no command and
    // logs one message.
    for (int32_t value : {5, 7, -1}) {
        EXPECT_FALSE(Apply(value));
        EXPECT_FALSE(m_Seen.Drawn);
    }
    EXPECT_EQ(m_Layer.ClipMaskTarget, 0u);
    EXPECT_EQ(m_Layer.ClipMaskActive, 0);
    EXPECT_THAT(Commands(), IsEmpty());
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unknown clip value passed!"), 3);
}

TEST_F(ClipMaskTest, ThePushedStateIsPoppedAfterThePass)
{
    // Depth, target and mask count are captured before the pass; the count is set to 1 so the test
    // can see it restored after the shape saw 0.
    const uint32_t depth = State().Depth();
    const uint32_t target = State().Top()->RenderTarget.ColorId;
    State().Top()->ClipMaskCount = 1;
    ASSERT_TRUE(Apply(2));
    EXPECT_EQ(State().Depth(), depth);
    EXPECT_EQ(State().Top()->RenderTarget.ColorId, target);
    EXPECT_EQ(State().Top()->ClipMaskCount, 1u);
}

TEST_F(ClipMaskTest, ClipExecutorsDrawIntoTheMasksUntracked)
{
    // Type 17 and the other shapes: one draw into the written mask each, no
    // stencil reference, nothing tracked.
    ClipRectCommand rect;
    // Rect 0 writes 1, quad 2 writes 0, circle 3 unions into 0, and rounded 1 copies 0 into 1 and
    // writes there; that makes four shape draws plus one copy.
    rect.Rect = RecordedRect{10, 10, 0, 20, 20};
    rect.ClipValue = 0;
    ClipQuadCommand quad;
    quad.ClipValue = 2;
    quad.EdgeFlags = 5;
    ClipCircleCommand circle;
    circle.ClipValue = 3;
    ClipRoundedRectCommand rounded;
    rounded.Rect = RecordedRect{0, 0, 0, 30, 30};
    rounded.ClipValue = 1;
    ExecutorTarget target = Target();
    ExecuteClipRect(target, m_Clip, Item(rect, 0));
    EXPECT_EQ(m_Layer.ClipMaskTarget, 1u);
    ExecuteClipQuad(target, m_Clip, Item(quad, 2));
    EXPECT_EQ(m_Layer.ClipMaskTarget, 0u);
    ExecuteClipCircle(target, m_Clip, Item(circle, 3));
    EXPECT_EQ(m_Layer.ClipMaskTarget, 0u);
    ExecuteClipRoundedRect(target, m_Clip, Item(rounded, 1));
    EXPECT_EQ(m_Layer.ClipMaskTarget, 1u);
    EXPECT_EQ(Draws().size(), 5u); // four shapes and the copy of the mask
    // No command may set a stencil reference.
    for (const std::string& command : Commands())
        EXPECT_NE(command.rfind("StencilRef", 0), 0u) << command;
    EXPECT_EQ(m_Layer.TrackedClips.Count, 0u);
    EXPECT_EQ(m_Layer.ClipMaskActive, 1);
}

TEST_F(ClipMaskTest, FullTargetClipsResetsAndEmptyPaths)
{
    ExecutorTarget target = Target();
    // A value-0 clip of the whole target: the current mask all visible.
    ClipRectCommand whole;
    // The full 256 x 128 rectangle with value 0 becomes a clear of mask 40 to 1, with no draw and
    // no change of index.
    whole.Rect = RecordedRect{0, 0, 0, 256, 128};
    ExecuteClipRect(target, m_Clip, Item(whole, 0));
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_EQ(m_Layer.ClipMaskActive, 1);
    EXPECT_EQ(m_Layer.ClipMaskTarget, 0u);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].rfind("TargetClear 40 -1 c1 d0 s0 1", 0), 0u);

    // An empty path with value 0: the region becomes nothing.
    ClearCommands();
    // PathIndex 3 with no buffer on the layer: value 0 becomes a clear of the next mask, 41, to 0.
    ClipPathCommand path;
    path.ClipValue = 0;
    path.PathIndex = 3;
    ExecuteClipPath(target, m_Clip, Item(path, 0));
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_EQ(m_Layer.ClipMaskTarget, 1u);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].rfind("TargetClear 41 -1 c1 d0 s0 0", 0), 0u);

    // A reset: the layer's mask all visible again and no longer drawn through.
    ClearCommands();
    // Reset clears the mask last written, 41, to 1 and turns the layer's mask off.
    ExecuteResetClip(target, m_Clip);
    EXPECT_EQ(m_Layer.ClipMaskActive, 0);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].rfind("TargetClear 41 -1 c1 d0 s0 1", 0), 0u);
}

TEST_F(ClipMaskTest, BatchesCarryTheLayersActiveMask)
{
    // With no active mask, nothing is bound even when binding is asked for.
    BindLayerClipMask(State(), &m_LayerMasks, true);
    EXPECT_EQ(State().Top()->ClipMaskCount, 0u);
    m_Layer.ClipMaskActive = 1;
    m_Layer.ClipMaskTarget = 1;
    // Active mask index 1 binds one mask; the record holds the texture size and then the region
    // origin, and texture slot 4 holds mask 41.
    BindLayerClipMask(State(), &m_LayerMasks, true);
    EXPECT_EQ(State().Top()->ClipMaskCount, 1u);
    float record[4];
    std::memcpy(record, State().Top()->ClipRecord, sizeof(record));
    EXPECT_THAT(std::vector<float>(record, record + 4), ElementsAre(300, 200, 8, 16));
    EXPECT_EQ(State().Top()->Textures[4], SecondMaskId);
    // Passing false as the last argument binds no mask.
    BindLayerClipMask(State(), &m_LayerMasks, false);
    EXPECT_EQ(State().Top()->ClipMaskCount, 0u);
    // Without masks for the frame nothing is bound.
    m_Masks[0].Target.ColorId = InvalidBackendId;
    BindLayerClipMask(State(), &m_LayerMasks, true);
    EXPECT_EQ(State().Top()->ClipMaskCount, 0u);
}

class ClipMaskTextureTest : public testing::StreamTest {
protected:
    // Enters a thread scratch scope and builds a manager whose owner points at fixture members. It
    // then registers AllScenes and scene 1 and begins a frame for scene 1.
    void SetUp() override
    {
        StreamTest::SetUp();
        ThreadScratchScope::Enter();
        m_Manager = std::make_unique<ScratchTextureManager>();
        TextureManagerOwner owner;
        owner.Ids = &m_Ids;
        owner.Caps = &m_Caps;
        owner.LibraryBuffer = &m_Library;
        owner.LibraryMutex = &m_LibraryMutex;
        m_Manager->SetOwner(owner);
        for (uint32_t key : {ScratchTextureManager::AllScenes, 1u})
            ASSERT_TRUE(m_Manager->RegisterScene(key));
        m_Manager->BeginSceneFrame(1, 1);
    }
    void TearDown() override
    {
        // Debug names are switched back off, since the naming test turns them on.
        DebugNamesEnabled().store(false);
        // m_Manager is declared before the buffers and mutex its owner points at, so member
        // destruction would end it after them; resetting it here ends it first.
        m_Manager.reset();
        m_Library.Clear();
        m_Resources.Clear();
        ThreadScratchScope::Leave();
        ThreadScratchScope::DestroyFreeArenas();
        StreamTest::TearDown();
    }

    RendererCaps m_Caps{};
    std::unique_ptr<ScratchTextureManager> m_Manager;
    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Library;
    BackendResourceBuffer m_Resources;
    std::mutex m_LibraryMutex;
};

TEST_F(ClipMaskTextureTest, TwoMasksInSeparateTexturesNamedInOrder)
{
    DebugNamesEnabled().store(true);
    // Runs both formats: R8 when a8 is set, RGBA8 otherwise.
    for (bool a8 : {true, false}) {
        SCOPED_TRACE(a8);
        // Resources are cleared on each pass so that only this pass's names are counted.
        m_Resources.Clear();
        RegionTarget masks[2];
        ASSERT_TRUE(CreateClipMaskTextures(*m_Manager, 1, m_Resources, 320, 200, a8, &m_LibraryMutex, masks));
        for (const RegionTarget& mask : masks) {
            EXPECT_EQ(mask.Target.Texture.Format, a8 ? PixelFormat::R8 : PixelFormat::RGBA8);
            EXPECT_EQ(mask.Region.Width, 320.0f);
            EXPECT_EQ(mask.Region.Height, 200.0f);
        }
        // Never the texture a pass reads while it writes the other.
        EXPECT_NE(masks[0].Target.ColorId, masks[1].Target.ColorId);
        EXPECT_EQ(masks[0].Target.Texture.Width, masks[1].Target.Texture.Width);
        std::vector<std::string> names;
        for (const testing::DecodedCommand& c : testing::DecodeResources(m_Resources)) {
            // Only resources named with the mask prefix count; they must come as _1 then _2, each
            // followed by its colour id.
            if (c.Name.rfind("MirzelClippingMask", 0) == 0)
                names.push_back(c.Name);
        }
        EXPECT_THAT(names, ElementsAre("MirzelClippingMask_1 " + std::to_string(masks[0].Target.ColorId),
                                       "MirzelClippingMask_2 " + std::to_string(masks[1].Target.ColorId)));
    }
}

TEST_F(ClipMaskTextureTest, AMaskThatCannotBePlacedIsReported)
{
    RegionTarget masks[2];
    masks[0].Target.ColorId = InvalidBackendId;
    // A width of 0 cannot be placed: the call returns false, logs one message, leaves masks[0]
    // invalid and records no resource command; a null mutex is passed here.
    EXPECT_FALSE(CreateClipMaskTextures(*m_Manager, 1, m_Resources, 0, 200, true, nullptr, masks));
    EXPECT_EQ(masks[0].Target.ColorId, InvalidBackendId);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Unable to allocate texture for clipping mask"));
    EXPECT_EQ(m_Resources.CommandCount(), 0u);
}

} // namespace
} // namespace mirzel
