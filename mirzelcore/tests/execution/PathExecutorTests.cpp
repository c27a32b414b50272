/*
 * Drives the path executors against the recording test backend. ExecuteFillPath and
 * ExecuteStrokePath read tessellation buffers from a one-span PathLayer and append draw records to
 * m_Lists. They either leave their draws pending until FlushPendingDraw or issue them at once
 * through stencil pipelines. Each test checks the textual commands the backend recorded, the mode
 * and entry fields packed into draw-record words, and the pipeline descriptions that were created.
 * Tests call StartFrame before executing, and the stencil-based paths must leave the draw state at
 * the depth they found it.
 */
#include "ExecutorTestSupport.h"

#include "backend/DrawSubmission.h"
#include "execution/PathExecutors.h"
#include "geometry/FrameGeometry.h"
#include "geometry/GeometryItems.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using PathExecutorTest = testing::ExecutorTest;

// Fixed ids the test backend receives for the path's vertex and index buffers.
constexpr uint32_t PathVertexBuffer = 501;
constexpr uint32_t PathIndexBuffer = 502;

// Builds a 16-bit index buffer over 8 vertices. The first part has split indices and the second
// part the remaining indexCount − split, so Buffers(30, 6) gives a 6-index part and a 24-index
// part.
PathBuffers Buffers(uint32_t indexCount, uint32_t split)
{
    PathBuffers buffers;
    buffers.VertexBufferId = PathVertexBuffer;
    buffers.VertexCount = 8;
    buffers.IndexBufferId = PathIndexBuffer;
    buffers.IndexCount = indexCount;
    buffers.IndexFormat = PathBuffers::Indices16;
    buffers.SplitIndexCount = split;
    return buffers;
}

// Fills differ only in red, so red alone decides whether two fills share a colour entry. Path 3
// draws in these tests, while path 9 draws nothing.
FillPathCommand Fill(float red, uint64_t path = 3)
{
    FillPathCommand fill;
    fill.Color = RecordedColor{.Alpha = 0.5f, .Blue = 0.25f, .Green = 0.5f, .Red = red};
    fill.PathIndex = path;
    return fill;
}

// Takes the top byte of a record word and shifts it to where the PathMode constants keep their
// bits, so word 0x05000123 gives 0x5000. Bits 12 to 23 hold the colour entry.
uint32_t ModeOf(uint32_t word)
{
    return (word >> 24) << 12;
}

class PathRows : public PathExecutorTest {
protected:
    // Replaces the span list with one span carrying the buffers and returns a layer that points at
    // m_Spans. The layer therefore reflects whatever the next Layer call puts there.
    PathLayer Layer(const PathBuffers& buffers)
    {
        m_Spans.Clear();
        EXPECT_TRUE(m_Spans.Append(PrepassSpan{0, 3, buffers}));
        return PathLayer{&m_Spans, 0, 7};
    }
    PrepassSpanList m_Spans;
};

TEST_F(PathRows, FourFillsOfOnePathMakeTwoInstanceBatchesMergedIntoOneDraw)
{
    StartFrame();
    const std::vector<FillPathCommand> fills = {Fill(1.0f), Fill(0.9f), Fill(0.8f), Fill(0.7f)};
    const auto pointers = testing::Pointers(fills);
    ExecutorTarget target = Target();
    ExecuteFillPath(target, pointers.data(), 4, 0, Layer(Buffers(12, 0)));
    // Three fills fill one record (Value 3) and the fourth opens a second record (Value 1). Both
    // records use one mesh, so the flush below issues a single instanced draw of all 4 fills over
    // the 12 indices.
    ASSERT_EQ(m_Lists->Draws.Size(), 2u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_TessellatedPaths);
    EXPECT_EQ(m_Lists->DrawRecords[0].Value, 3.0f);
    EXPECT_EQ(m_Lists->DrawRecords[1].Value, 1.0f);
    const GeometryDrawRecord& first = m_Lists->DrawRecords[0];
    // Every word of the full record carries the fill mode.
    for (uint32_t word : {first.First, first.Second, first.Third})
        EXPECT_EQ(ModeOf(word), PathModeFill);
    // One entry per colour, in order.
    EXPECT_GT((first.Second >> 12) & 0xFFF, (first.First >> 12) & 0xFFF);
    EXPECT_GT((first.Third >> 12) & 0xFFF, (first.Second >> 12) & 0xFFF);
    // A record holding a single fill marks its unused words with UINT32_MAX.
    EXPECT_EQ(m_Lists->DrawRecords[1].Second, UINT32_MAX);
    EXPECT_TRUE(Draws().empty()) << "fills wait in the pending draw";
    FlushPendingDraw(Context(), m_Pending);
    EXPECT_THAT(Draws(), ElementsAre("DrawInstanced 12 4 0"));
    // Flushing consumes the pending draw and resets its vertex buffer id.
    EXPECT_EQ(m_Pending.VertexBuffer, InvalidBackendId);
}

TEST_F(PathRows, EqualColoursShareTheirEntry)
{
    StartFrame();
    const std::vector<FillPathCommand> fills = {Fill(1.0f), Fill(1.0f)};
    const auto pointers = testing::Pointers(fills);
    ExecutorTarget target = Target();
    ExecuteFillPath(target, pointers.data(), 2, 0, Layer(Buffers(12, 0)));
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    // Both fills resolve to the same entry, so the two words of the single record are equal.
    EXPECT_EQ(m_Lists->DrawRecords[0].First, m_Lists->DrawRecords[0].Second);
}

TEST_F(PathRows, HairlineParts)
{
    struct Case {
        const char* Name;
        uint32_t Split;
        std::vector<std::string> Draws;
        uint32_t Records;
    };
    // Split 12 of 12 keeps only the first part. Split 0 keeps only the second part, which draws
    // with 1 in its last field and adds a HairlineEnd record. Split 6 draws both 6-index halves.
    const Case cases[] = {
        {"second part count equals the index count: the first part only", 12, {"DrawInstanced 12 1 0"}, 1},
        {"second part count 0: the second part only, one instance", 0, {"DrawInstanced 12 1 1"}, 2},
        {"both parts", 6, {"DrawInstanced 6 1 0", "DrawInstanced 6 1 1"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from no recorded commands, fresh geometry lists and a reset ring entry,
        // so the counts and the constant page reflect this stroke only.
        ClearCommands();
        m_Lists.emplace();
        m_Ring.ResetCurrentEntry();
        StartFrame();
        StrokePathCommand stroke;
        stroke.PathIndex = 3;
        stroke.Color = RecordedColor{.Alpha = 1.0f, .Blue = 0.0f, .Green = 0.0f, .Red = 1.0f};
        ExecutorTarget target = Target();
        ExecuteStrokePath(target, stroke, 0.75f, Layer(Buffers(12, c.Split)));
        EXPECT_EQ(Draws(), c.Draws);
        ASSERT_EQ(m_Lists->DrawRecords.Size(), c.Records);
        EXPECT_EQ(ModeOf(m_Lists->DrawRecords[0].First), PathModeHairline);
        if (c.Records == 2) {
            const uint32_t end = m_Lists->DrawRecords[1].First;
            EXPECT_EQ(ModeOf(end), PathModeHairlineEnd);
            EXPECT_EQ(end & 0xFFFFFF, m_Lists->DrawRecords[0].First & 0xFFFFFF) << "same entry and block";
        }
        // The hairline's width heads the pixel-stage data.
        const ConstantPage* page = m_Constants->CurrentPage(DynamicBuffers::PixelStage);
        // Copies the first 16 bytes of the current pixel-stage page: width 0.75 followed by 1, 0,
        // 0.
        float row[4];
        std::memcpy(row, page->Data, sizeof(row));
        EXPECT_THAT(std::vector<float>(row, row + 4), ElementsAre(0.75f, 1.0f, 0.0f, 0.0f));
    }
}

TEST_F(PathRows, WideStrokeTakesThreeStencilPasses)
{
    StartFrame();
    StrokePathCommand stroke;
    stroke.PathIndex = 3;
    stroke.Color = RecordedColor{.Alpha = 0.5f, .Blue = 0.0f, .Green = 0.0f, .Red = 1.0f};
    ExecutorTarget target = Target();
    const uint32_t depth = State().Depth();
    // Width 2.0 takes the stencil route. Of the 30 indices split at 6, the 24 past the split are
    // the body and the 6 before it the fringe.
    ExecuteStrokePath(target, stroke, 2.0f, Layer(Buffers(30, 6)));
    EXPECT_EQ(State().Depth(), depth) << "the pushed state is popped";
    // Body, fringe outside it, body again with the next reference.
    EXPECT_THAT(Draws(), ElementsAre("DrawInstanced 24 1 0", "DrawInstanced 6 1 0", "DrawInstanced 24 1 0"));
    // rfind at position 0 matches the StencilRef prefix only. The last reference recorded must be
    // 1.
    std::vector<std::string> stencil;
    for (const std::string& command : Commands())
        if (command.rfind("StencilRef", 0) == 0)
            stencil.push_back(command);
    ASSERT_FALSE(stencil.empty());
    EXPECT_EQ(stencil.back(), "StencilRef 1");
    ASSERT_EQ(m_Lists->DrawRecords.Size(), 1u);
    EXPECT_EQ(ModeOf(m_Lists->DrawRecords[0].First), PathModeFill);
}

// The fans mark the pixels they reach inside the clip (top bit), wind the
// low bits, unmark what wound back to zero; the fringe paints unmarked
// pixels, the cover each marked one once, putting the clip's level back.
TEST_F(PathRows, GpuTessellatedFillWindsTheStencilAndCoversItOnce)
{
    StartFrame();
    // Split 12 gives the 12-index fan draws and the 18-index remainder seen among the draws.
    PathBuffers buffers = Buffers(30, 12);
    buffers.GeometryKind = 3;
    std::vector<FillPathCommand> fills = {Fill(1.0f), Fill(0.5f)};
    fills[0].FillRule = 1; // non-zero
    const auto pointers = testing::Pointers(fills);
    ExecutorTarget target = Target();
    // Reference 3 is the clip level. Adding the mark bit 0x80 gives 131 (128 + 3), and afterwards
    // the reference returns to 3.
    State().SetStencilReference(3);
    const uint32_t depth = State().Depth();
    ExecuteFillPath(target, pointers.data(), 2, 0, Layer(buffers));
    EXPECT_EQ(State().Depth(), depth) << "the pushed state is popped";
    // The two fills are not batched: the log says so and only one fill record is made.
    EXPECT_THAT(Texts(), ElementsAre(HasSubstr("GPU tessellated paths are not batchable!")));
    EXPECT_THAT(Draws(), ElementsAre("DrawInstanced 12 1 0", "DrawInstanced 12 1 0", "DrawInstanced 12 1 0",
                                     "DrawInstanced 18 1 0", "DrawInstanced 12 1 0"));
    std::vector<std::string> references;
    for (const std::string& command : Commands())
        if (command.rfind("StencilRef", 0) == 0)
            references.push_back(command);
    EXPECT_THAT(references, ElementsAre("StencilRef 131", "StencilRef 3"));

    struct Pass {
        uint32_t Compare, FrontOp, BackOp, ReadMask, WriteMask, ColorMask;
    };
    // Values as the pipeline descriptions store them. Index 3 of a face's stencil array is read as
    // its compare function and index 2 as its pass op.
    constexpr uint32_t Keep = 0, Replace = 2, Invert = 3, Up = 6, Down = 7;
    constexpr uint32_t Equal = 5, NotEqual = 6;
    // Masks split the byte: 0x7F holds the clip level and the winding count, 0x80 holds the mark.
    // Only the last two passes write colour (mask 15).
    const std::vector<Pass> want{
        {Equal, Replace, Replace, 0x7F, 0xFF, 0},     {Equal, Up, Down, 0x80, 0x7F, 0},
        {Equal, Invert, Invert, 0xFF, 0x80, 0},       {Equal, Keep, Keep, 0xFF, 0, 15},
        {NotEqual, Replace, Replace, 0x80, 0xFF, 15},
    };
    std::vector<Pass> got;
    for (const PipelineStateDesc& desc : testing::CreatedPipelines(m_Pipelines->Resources)) {
        // Front faces count up and back faces count down, so no pass may cull either face, and
        // both faces must compare alike.
        EXPECT_EQ(desc.CullEnable, 0u);
        EXPECT_EQ(desc.RenderTargetFormat, 7u);
        EXPECT_EQ(desc.FrontStencil[3], desc.BackStencil[3]);
        got.push_back({desc.FrontStencil[3], desc.FrontStencil[2], desc.BackStencil[2], desc.StencilReadMask,
                       desc.StencilWriteMask, desc.ColorWriteMask});
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].Compare, want[i].Compare);
        EXPECT_EQ(got[i].FrontOp, want[i].FrontOp);
        EXPECT_EQ(got[i].BackOp, want[i].BackOp);
        EXPECT_EQ(got[i].ReadMask, want[i].ReadMask);
        EXPECT_EQ(got[i].WriteMask, want[i].WriteMask);
        EXPECT_EQ(got[i].ColorMask, want[i].ColorMask);
    }
    ASSERT_EQ(m_Lists->DrawRecords.Size(), 1u);
    EXPECT_EQ(ModeOf(m_Lists->DrawRecords[0].First), PathModeFill);
}

// Under the even-odd rule the fans flip the lowest bit of the marked
// pixels: an even count lands back on the clip's level and is unmarked.
TEST_F(PathRows, GpuTessellatedEvenOddFillFlipsTheLowestBit)
{
    StartFrame();
    PathBuffers buffers = Buffers(30, 12);
    buffers.GeometryKind = 3;
    const std::vector<FillPathCommand> fills = {Fill(1.0f)};
    const auto pointers = testing::Pointers(fills);
    ExecutorTarget target = Target();
    ExecuteFillPath(target, pointers.data(), 1, 0, Layer(buffers));
    const std::vector<PipelineStateDesc> created = testing::CreatedPipelines(m_Pipelines->Resources);
    ASSERT_EQ(created.size(), 5u);
    constexpr uint32_t Invert = 3, Equal = 5;
    // The second created pipeline is the winding pass. Under even-odd it inverts bit 0 of marked
    // pixels instead of counting.
    const PipelineStateDesc& winding = created[1];
    EXPECT_EQ(winding.FrontStencil[3], Equal);
    EXPECT_EQ(winding.FrontStencil[2], Invert);
    EXPECT_EQ(winding.BackStencil[2], Invert);
    EXPECT_EQ(winding.StencilReadMask, 0x80u);
    EXPECT_EQ(winding.StencilWriteMask, 0x01u);
    EXPECT_EQ(winding.ColorWriteMask, 0u);
}

// The clip's levels keep seven bits: deeper, the fill is not drawn.
TEST_F(PathRows, GpuTessellatedFillPastTheMarkBitIsSkipped)
{
    StartFrame();
    PathBuffers buffers = Buffers(30, 12);
    buffers.GeometryKind = 3;
    const std::vector<FillPathCommand> fills = {Fill(1.0f)};
    const auto pointers = testing::Pointers(fills);
    ExecutorTarget target = Target();
    // Reference 128 already needs the mark bit, which the 0x7F level mask cannot hold, so the fill
    // is skipped and logged.
    State().SetStencilReference(128);
    ExecuteFillPath(target, pointers.data(), 1, 0, Layer(buffers));
    EXPECT_TRUE(Draws().empty());
    EXPECT_THAT(Texts(), ElementsAre(HasSubstr("more than 127 clip levels are skipped")));
}

TEST_F(PathRows, MissingTessellationsAndTheAtlasDrawNothing)
{
    StartFrame();
    const std::vector<FillPathCommand> fills = {Fill(1.0f, 9)};
    const auto pointers = testing::Pointers(fills);
    ExecutorTarget target = Target();
    // Path 9 has no tessellation in the layer, so nothing is recorded.
    ExecuteFillPath(target, pointers.data(), 1, 0, Layer(Buffers(12, 0)));
    // The atlas method, called twice, records no draw and logs no 'not supported yet' text.
    ExecuteFillPath(target, pointers.data(), 1, PathRenderMethodAtlas, Layer(Buffers(12, 0)));
    ExecuteFillPath(target, pointers.data(), 1, PathRenderMethodAtlas, Layer(Buffers(12, 0)));
    EXPECT_EQ(m_Lists->Draws.Size(), 0u);
    FlushPendingDraw(Context(), m_Pending);
    EXPECT_TRUE(Draws().empty());
    for (const std::string& text : Texts())
        EXPECT_EQ(text.find("not supported yet"), std::string::npos) << text;
}

} // namespace
} // namespace mirzel
