/*
 * Exercises the rectangle, quad, clear and instanced-mesh executors through the shared test
 * fixture. Rects and quads append TexturedQuad items and draw records to m_Lists, and pixel-stage
 * constant entries to m_Constants. Adjacent deferred runs extend the pending draw, which reaches
 * the backend only on FlushPendingDraw or when a command drawn at once forces it out. The tests
 * also pin the UsesAntialiasedEdges table, the index and vertex counts that quad edge flags
 * select, and how a failed ring reservation is reported.
 */
#include "ExecutorTestSupport.h"

#include "backend/DrawSubmission.h"
#include "execution/QuadExecutor.h"
#include "execution/RectExecutors.h"
#include "geometry/FrameGeometry.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Only the first rect field varies per call. Alpha, paint kind and paint extra drive the colour
// entries and the geometry choice tested below.
FillRectCommand Rect(float x, float alpha = 1.0f, int32_t paintKind = 0, int32_t extra = 0)
{
    FillRectCommand command;
    command.PaintKind = paintKind;
    command.Rect = RecordedRect{x, 2, 0.5f, 4, 6};
    command.Color = RecordedColor{.Alpha = alpha, .Blue = 0.25f, .Green = 0.5f, .Red = 1.0f};
    command.PaintExtra = extra;
    return command;
}

using RectExecutorTest = testing::ExecutorTest;

TEST_F(RectExecutorTest, OneColourGivesOneEntryOneDrawAndAnItemPerRectangle)
{
    StartFrame();
    std::vector<FillRectCommand> commands;
    for (int i = 0; i < 100; ++i)
        commands.push_back(Rect(float(i)));
    Run(commands);
    ASSERT_EQ(m_Lists->Rects.Size(), 100u);
    // One shared colour means one constant-buffer index word, which the CB helpers split into
    // pixel shader, vertex block and entry.
    const uint32_t indices = m_Lists->Rects[0].CBIndices;
    for (const TexturedQuad& item : m_Lists->Rects)
        EXPECT_EQ(item.CBIndices, indices);
    EXPECT_EQ(CBPixelShader(indices), uint32_t(PS_FlatColor));
    EXPECT_EQ(CBVertexBlock(indices), 0u);
    EXPECT_EQ(CBEntry(indices), 1u); // behind the 16-byte scale row
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_InstancedQuads); // paint kind 0, not drawn now
    EXPECT_EQ(m_Lists->DrawRecords[0].First, 0u);
    EXPECT_EQ(m_Lists->DrawRecords[0].ScaleX, 2.0f);
    EXPECT_EQ(m_TransformChanged, 0);
    EXPECT_TRUE(Draws().empty()); // deferred
    FlushPendingDraw(Context(), m_Pending);
    // 100 rects at 6 indices each make one 600-index draw.
    EXPECT_THAT(Draws(), ElementsAre("Draw 600 0"));

    // The entry: premultiplied colour in reverse component order, the scale row ahead of it.
    const ConstantPage* page = m_Constants->CurrentPage(DynamicBuffers::PixelStage);
    float floats[12];
    std::memcpy(floats, page->Data, sizeof(floats));
    EXPECT_THAT(std::vector<float>(floats, floats + 12),
                ElementsAre(2.0f, 0.5f, 1, 1, 1.0f, 0.5f, 0.25f, 1.0f, 0, 0, 0, 0));
}

TEST_F(RectExecutorTest, ChangingColoursGoOnInANewPage)
{
    StartFrame(16); // 256 bytes: the scale row and seven entries
    std::vector<FillRectCommand> commands;
    for (int i = 0; i < 10; ++i)
        commands.push_back(Rect(float(i), 0.05f * float(i + 1)));
    // Alphas 0.05 to 0.5 differ per rect, so each rect needs its own entry. After seven entries
    // the page is full, and rect 7 starts a second draw on a new page.
    Run(commands);
    ASSERT_EQ(m_Lists->Draws.Size(), 2u);
    EXPECT_EQ(m_Lists->DrawRecords[0].First, 0u);
    // The second record begins at item 7.
    EXPECT_EQ(m_Lists->DrawRecords[1].First, 7u);
    // Both draws still share one 16-bit index buffer.
    EXPECT_EQ(m_Ring.Entry(0)->IndexBuffers[IndexFormat16].Size(), 1u);
    // The second page repeats the header; its first entry follows it again.
    EXPECT_EQ(CBEntry(m_Lists->Rects[7].CBIndices), 1u);
    EXPECT_EQ(m_Constants->PageCount(m_Constants->CurrentSlot(), DynamicBuffers::PixelStage), 2u);
}

TEST_F(RectExecutorTest, GeometryFollowsHairlinesAndTheAntialiasingRule)
{
    struct Case {
        const char* Name;
        bool Hairline;
        int32_t PaintKind;
        int32_t Extra;
        bool DrawNow;
        uint8_t Kind;
    };
    // The hairline case gives filled rects with the hairline shader. The other cases choose
    // between instanced quads and antialiased rects by paint kind, paint extra and drawing now,
    // matching the decision table below.
    const Case cases[] = {
        {"hairline", true, 3, 0, false, GK_FilledRects},
        {"paint 5 deferred", false, 5, 0, false, GK_InstancedQuads},
        {"paint 5 now", false, 5, 0, true, GK_AARects},
        {"paint 3 extra, scale-translate", false, 3, 1, false, GK_InstancedQuads},
        {"paint 3 no extra", false, 3, 0, false, GK_AARects},
    };
    // All cases share one frame, so each adds one record after the previous ones.
    StartFrame();
    for (const Case& c : cases) {
        FillRectCommand command = Rect(0, 1, c.PaintKind, c.Extra);
        if (c.Hairline)
            command.Type = RecordedCommandType::FillHairlineRectCommand;
        const uint32_t before = m_Lists->Draws.Size();
        // Only the third case draws now. It first flushes the two pending rects as one 12-index
        // draw, then draws its own geometry from index 12. The last two cases stay pending because
        // nothing flushes them.
        Run({command}, c.DrawNow);
        ASSERT_EQ(m_Lists->Draws.Size(), before + 1) << c.Name;
        EXPECT_EQ(m_Lists->Draws[before].Kind, c.Kind) << c.Name;
        EXPECT_EQ(CBPixelShader(m_Lists->Rects[before].CBIndices),
                  c.Hairline ? uint32_t(PS_HairlineRect) : uint32_t(PS_FlatColor))
            << c.Name;
    }
    // Drawn now: at once, after the items deferred before it.
    EXPECT_THAT(Draws(), ElementsAre("Draw 12 0", "Draw 30 12"));
}

TEST_F(RectExecutorTest, AntialiasingDecisionTable)
{
    struct Row {
        int32_t PaintKind;
        uint8_t NotScaleTranslate;
        bool DrawNow;
        bool ExtraZero;
        bool Expected;
    };
    // Columns are paint kind, not-scale-translate, draw now, extra is zero, and expected result.
    // For example, paint kind 3 with nonzero extra is antialiased only when the transform is not
    // scale-translate.
    const Row rows[] = {
        {0, 0, false, true, false},  {0, 0, true, true, true},   {2, 0, false, true, true},  {7, 1, false, true, true},
        {3, 0, false, false, false}, {3, 1, false, false, true}, {5, 1, true, false, false}, {4, 0, true, false, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UsesAntialiasedEdges(r.PaintKind, r.NotScaleTranslate, r.DrawNow, r.ExtraZero), r.Expected)
            << r.PaintKind << ' ' << int(r.NotScaleTranslate) << ' ' << r.DrawNow << ' ' << r.ExtraZero;
}

TEST_F(RectExecutorTest, ContiguousRunsMergeIntoOneDraw)
{
    StartFrame();
    // Two runs add two records, but their items are adjacent, so the flush issues one 18-index
    // draw for all three rects.
    Run({Rect(0), Rect(1)});
    Run({Rect(2)});
    EXPECT_EQ(m_Lists->Draws.Size(), 2u);
    FlushPendingDraw(Context(), m_Pending);
    EXPECT_THAT(Draws(), ElementsAre("Draw 18 0"));
}

TEST_F(RectExecutorTest, FailedReservationEndsTheRun)
{
    StartFrame();
    // A default manager has no ring, so the first vertex and index reservation fails and the run
    // ends without a draw.
    m_Ring = ScratchBufferManager{}; // no ring
    Run({Rect(0), Rect(1)});
    EXPECT_TRUE(m_Lists->Draws.Empty());
    EXPECT_THAT(Texts(), Contains("Unable to allocate vb/ib for rects!"));
    EXPECT_THAT(Texts(), Contains(HasSubstr("Couldn't prepare geometry for the drawcall!")));
    FlushPendingDraw(Context(), m_Pending);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(RectExecutorTest, ClearMergesColourAndOpensTheScissor)
{
    StartFrame();
    const float clip[4] = {5, 5, 10, 10};
    State().SetScissor(clip, ScissorEnabled);
    ClearCommand command;
    command.Color = RecordedColor{.Alpha = 0.4f, .Blue = 0.3f, .Green = 0.2f, .Red = 0.1f};
    ExecutorTarget target = Target();
    // The guard is on during the clear, so the scissor reset the clear performs logs the guard
    // message. The top state still ends with the full 300 by 200 scissor and no flags.
    State().SetScissorGuard(true);
    ExecuteClear(target, command, 300, 200);
    State().SetScissorGuard(false);
    const DrawState* top = State().Top();
    // Only the colour part of the pending clear is requested, stored in red, green, blue, alpha
    // order.
    EXPECT_EQ(top->PendingClear.ClearColor, 1);
    EXPECT_EQ(top->PendingClear.ClearDepth, 0);
    EXPECT_THAT(std::vector<float>(top->PendingClear.Color, top->PendingClear.Color + 4),
                ElementsAre(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_THAT(std::vector<float>(top->Scissor, top->Scissor + 4), ElementsAre(0, 0, 300, 200));
    EXPECT_EQ(top->ScissorFlags, 0u);
    EXPECT_THAT(Texts(), Contains(HasSubstr("SetScissor can't be called while DisableAASwitchGuard is on!")));
}

FillQuadCommand QuadCommand(uint32_t flags, int32_t paintKind = 3, int32_t extra = 0)
{
    FillQuadCommand command;
    command.PaintKind = paintKind;
    command.PaintExtra = extra;
    command.Points[0] = RecordedPoint{0, 0, 0};
    command.Points[1] = RecordedPoint{10, 0, 0};
    command.Points[2] = RecordedPoint{10, 10, 0};
    command.Points[3] = RecordedPoint{0, 10, 0};
    command.Color = RecordedColor{.Alpha = 1, .Blue = 1, .Green = 0, .Red = 0};
    // The flags word selects which edges get extra geometry, as the counts below show.
    command.QuadOption = int32_t(flags);
    return command;
}

TEST_F(RectExecutorTest, QuadCountsFollowTheEdgeFlags)
{
    StartFrame();
    const FillQuadCommand commands[] = {QuadCommand(0x5), QuadCommand(0x3), QuadCommand(0)};
    const FillQuadCommand* pointers[] = {&commands[0], &commands[1], &commands[2]};
    ExecutorTarget target = Target();
    ExecuteFillQuad(target, pointers, 3, false, nullptr);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_Quads);
    EXPECT_EQ(m_Lists->DrawRecords[0].Second, 0u);
    EXPECT_THAT(std::vector<uint32_t>(m_Lists->EdgeFlags.Data(), m_Lists->EdgeFlags.Data() + 3),
                ElementsAre(0x5u, 0x3u, 0u));
    const PageRange& range = m_Lists->Ranges[m_Lists->Draws[0].FirstRange];
    // Flags 0x5 and 0x3 take 18 indices each and 0 takes 6, 42 in all. Their vertices are 8, 7 and
    // 4, 19 in all, held in one mapping.
    EXPECT_EQ(range.IndexCount, 18u + 18u + 6u);
    EXPECT_EQ(m_Ring.Entry(0)->VertexMappings[VT_Standard][0].Length, 8u + 7u + 4u);
    // With no texture passed, the quad samples the full 0 to 1 texture range.
    EXPECT_THAT(std::vector<float>(m_Lists->Quads[0].TexRect, m_Lists->Quads[0].TexRect + 4), ElementsAre(0, 0, 1, 1));
}

TEST_F(RectExecutorTest, QuadsWithPaintExtraArePlainAndClipQuadsDrawAtOnce)
{
    StartFrame();
    // The first quad is deferred. The second is drawn at once, which flushes the deferred one
    // before it.
    for (bool drawNow : {false, true}) {
        const FillQuadCommand command = QuadCommand(0xF, 3, 1);
        const FillQuadCommand* pointer = &command;
        ExecutorTarget target = Target();
        ExecuteFillQuad(target, &pointer, 1, drawNow, nullptr);
    }
    ASSERT_EQ(m_Lists->Draws.Size(), 2u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_PlainQuads);
    EXPECT_EQ(m_Lists->Draws[1].Kind, GK_PlainQuads);
    // The deferred quad is flushed ahead of the one drawn at once.
    EXPECT_THAT(Draws(), ElementsAre("Draw 6 0", "Draw 6 6"));
}

TEST_F(RectExecutorTest, InstancedDrawsOfOneMeshMerge)
{
    StartFrame();
    DrawCallRecord a;
    // Reserves one instance slot in the ring. b and other copy a, and other then changes its pixel
    // constant buffer.
    ASSERT_TRUE(m_Ring.AllocateInstances(a, 1, m_Resources));
    a.VSConstantBuffer = 1;
    a.PSConstantBuffer = 2;
    DrawCallRecord b;
    ASSERT_TRUE(b.CopyFrom(a));
    DrawCallRecord other;
    ASSERT_TRUE(other.CopyFrom(a));
    other.PSConstantBuffer = 3;
    const InstancedMesh mesh{40, 41, 12, IndexFormat16};
    ExecutorTarget target = Target();
    AppendPendingDraw(target, a, mesh, 2);
    AppendPendingDraw(target, b, mesh, 3); // same mesh and constants: more instances
    EXPECT_TRUE(Draws().empty());
    AppendPendingDraw(target, other, mesh, 1); // other constants: the first is drawn
    FlushPendingDraw(Context(), m_Pending);
    // The 2 + 3 instances merge into one draw of 5, and the last draw comes out on the flush.
    EXPECT_THAT(Draws(), ElementsAre("DrawInstanced 12 5 0", "DrawInstanced 12 1 0"));
}

} // namespace
} // namespace mirzel
