/*
 * Tests the executors that turn recorded fill and stroke commands into geometry items,
 * constant-buffer entries and draws. SetUp gives each test a render target, a pipeline, an
 * identity transform with scale (2, 0.5), a scratch ring of vertex and index buffers, and
 * per-frame constant buffers. StartFrame must run before an executor so that a constant page
 * exists. Executors write items into the FrameGeometry lists and either leave the draw pending in
 * m_Pending, which FlushPendingDraw emits later, or record it at once. Draws() filters the
 * recorded backend commands down to Draw calls.
 */
#include "StateTestSupport.h"

#include "backend/DrawSubmission.h"
#include "execution/QuadExecutor.h"
#include "execution/RectExecutors.h"
#include "execution/ShapeExecutors.h"
#include "geometry/FrameGeometry.h"
#include "geometry/ShaderFormats.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a 4x6 rectangle at (x, 2) with depth 0.5. Varying x keeps items apart, and varying alpha
// changes the colour, which needs a new constant entry.
FillRectCommand Rect(float x, float alpha = 1.0f, int32_t paintKind = 0, int32_t extra = 0)
{
    FillRectCommand command;
    command.PaintKind = paintKind;
    command.Rect = RecordedRect{x, 2, 0.5f, 4, 6};
    command.Color = RecordedColor{alpha, 0.25f, 0.5f, 1.0f};
    command.PaintExtra = extra;
    return command;
}

class RectExecutorTest : public testing::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // The thread scratch scope is held for the whole test. TearDown leaves it and destroys its
        // free arenas.
        ThreadScratchScope::Enter();
        m_Lists.emplace();
        m_Constants = std::make_unique<DynamicBuffers>(m_Ids, 3);
        // FailedReservationEndsTheRun later replaces this ring with an empty manager so that
        // reservations fail.
        ASSERT_TRUE(m_Ring.Init(m_Ids, 4096, 8192, 1));
        State().RequestRenderTarget(testing::MakeTarget(5), ClearRequest{}, false);
        State().SetPipelineDesc(testing::MakePipeline(1, 1));
        // This scale is what lands in the scale row of each constant page and in each draw
        // record's ScaleX.
        const float scale[2] = {2.0f, 0.5f};
        const uint8_t clipTransform[64] = {};
        Matrix4 identity{};
        identity.M[0] = identity.M[5] = identity.M[10] = identity.M[15] = 1.0f;
        State().SetTransformAndClip(identity, scale, clipTransform);
    }
    void TearDown() override
    {
        // The ring and the constant buffers destroy their resources against m_Resources and
        // m_Library before those buffers are cleared.
        m_Lists.reset();
        m_Ring.DestroyResources(m_Resources);
        m_Ring = ScratchBufferManager{};
        m_Constants->DestroyResources(m_Library);
        m_Constants.reset();
        m_Resources.Clear();
        m_Library.Clear();
        Context().Resources().Clear();
        ThreadScratchScope::Leave();
        ThreadScratchScope::DestroyFreeArenas();
        StateTest::TearDown();
    }
    void StartFrame(uint32_t pixelPageUnits = 256)
    {
        DynamicBufferSettings settings;
        settings.PixelPageUnits = pixelPageUnits;
        // Advancing the frame opens the constant pages. Pixel pages are PixelPageUnits units of 16
        // bytes, so 16 gives 256 bytes.
        ASSERT_TRUE(m_Constants->AdvanceFrame(settings, m_Library));
    }
    ExecutorTarget Target()
    {
        return ExecutorTarget{Context(), *m_Constants, m_Ring, *m_Lists, m_Pending, m_TransformChanged, 0, 9};
    }
    void Run(const std::vector<FillRectCommand>& commands, bool drawNow = false, bool simple = false)
    {
        std::vector<const FillRectCommand*> pointers;
        for (const FillRectCommand& command : commands)
            pointers.push_back(&command);
        ExecutorTarget target = Target();
        ExecuteFillRect(target, pointers.data(), uint32_t(pointers.size()), drawNow, simple, nullptr);
    }
    std::vector<std::string> Draws()
    {
        std::vector<std::string> out;
        for (const std::string& command : Commands()) {
            // rfind at position 0 only matches a "Draw" prefix.
            if (command.rfind("Draw", 0) == 0)
                out.push_back(command);
        }
        return out;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : m_Handler.Messages())
            out.push_back(m.Text);
        return out;
    }

    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Resources;
    BackendResourceBuffer m_Library;
    ScratchBufferManager m_Ring;
    std::unique_ptr<DynamicBuffers> m_Constants;
    std::optional<FrameGeometry> m_Lists;
    PendingDraw m_Pending;
    uint8_t m_TransformChanged = 1;
};

TEST_F(RectExecutorTest, OneColourGivesOneEntryOneDrawAndAnItemPerRectangle)
{
    StartFrame();
    std::vector<FillRectCommand> commands;
    for (int i = 0; i < 100; ++i)
        commands.push_back(Rect(float(i)));
    Run(commands);
    ASSERT_EQ(m_Lists->Rects.Size(), 100u);
    // All 100 rectangles share one colour, so they share one packed CBIndices value.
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
    // Executing consumes the transform-changed flag.
    EXPECT_EQ(m_TransformChanged, 0);
    EXPECT_TRUE(Draws().empty()); // deferred
    FlushPendingDraw(Context(), m_Pending);
    // 100 rectangles at six indices each give one draw of 600 indices from index 0.
    EXPECT_THAT(Draws(), ElementsAre("Draw 600 0"));

    // The entry: premultiplied colour in reverse component order, the scale row ahead of it.
    const ConstantPage* page = m_Constants->CurrentPage(DynamicBuffers::PixelStage);
    float floats[12];
    std::memcpy(floats, page->Data, sizeof(floats));
    // Floats 0 to 3 are the scale row, 4 to 7 the single entry, and the rest of the page stays
    // zero.
    EXPECT_THAT(std::vector<float>(floats, floats + 12),
                ElementsAre(2.0f, 0.5f, 1, 1, 1.0f, 0.5f, 0.25f, 1.0f, 0, 0, 0, 0));
}

TEST_F(RectExecutorTest, ChangingColoursGoOnInANewPage)
{
    StartFrame(16); // 256 bytes: the scale row and seven entries
    std::vector<FillRectCommand> commands;
    for (int i = 0; i < 10; ++i)
        commands.push_back(Rect(float(i), 0.05f * float(i + 1)));
    Run(commands);
    ASSERT_EQ(m_Lists->Draws.Size(), 2u);
    EXPECT_EQ(m_Lists->DrawRecords[0].First, 0u);
    EXPECT_EQ(m_Lists->DrawRecords[1].First, 7u);
    // Both draws still share one 16-bit index buffer in ring entry 0.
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
    // Hairlines take filled-rect bands. Otherwise the kind follows UsesAntialiasedEdges, which
    // weighs the paint kind, a transform beyond scale and translate, drawing now, and a zero
    // extra.
    const Case cases[] = {
        {"hairline", true, 3, 0, false, GK_FilledRects},
        {"paint 5 deferred", false, 5, 0, false, GK_InstancedQuads},
        {"paint 5 now", false, 5, 0, true, GK_AARects},
        {"paint 3 extra, scale-translate", false, 3, 1, false, GK_InstancedQuads},
        {"paint 3 no extra", false, 3, 0, false, GK_AARects},
    };
    StartFrame();
    for (const Case& c : cases) {
        FillRectCommand command = Rect(0, 1, c.PaintKind, c.Extra);
        if (c.Hairline)
            command.Type = RecordedCommandType::FillHairlineRectCommand;
        const uint32_t before = m_Lists->Draws.Size();
        Run({command}, c.DrawNow);
        ASSERT_EQ(m_Lists->Draws.Size(), before + 1) << c.Name;
        EXPECT_EQ(m_Lists->Draws[before].Kind, c.Kind) << c.Name;
        // The pixel shader depends only on whether the command is a hairline.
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
    // Each row gives paint kind, the not-scale-translate flag, draw now, zero extra, and the
    // expected answer. For example, paint 3 with a non-zero extra is antialiased only once the
    // transform is more than scale and translate.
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
    Run({Rect(0), Rect(1)});
    Run({Rect(2)});
    // The two runs extend one pending draw. The lists hold two draw entries, yet the flush emits
    // one draw of 3 x 6 = 18 indices.
    EXPECT_EQ(m_Lists->Draws.Size(), 2u);
    FlushPendingDraw(Context(), m_Pending);
    EXPECT_THAT(Draws(), ElementsAre("Draw 18 0"));
}

TEST_F(RectExecutorTest, FailedReservationEndsTheRun)
{
    StartFrame();
    // An empty manager has no buffers, so the first reservation fails. The run stops with no draws
    // and leaves nothing pending to flush.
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
    command.Color = RecordedColor{0.1f, 0.2f, 0.3f, 0.4f};
    ExecutorTarget target = Target();
    State().SetScissorGuard(true);
    // While the guard is on, the clear is stored as a pending colour clear without depth, and the
    // scissor is reopened to the full 300x200 target with its flags cleared. The guard also logs
    // that SetScissor was called under it.
    ExecuteClear(target, command, 300, 200);
    State().SetScissorGuard(false);
    const DrawState* top = State().Top();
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
    command.Color = RecordedColor{1, 1, 0, 0};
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
    // Index counts follow the flags: 0x5 and 0x3 give 18 each and 0 gives the plain 6, 42 in all.
    // Vertex counts of 8, 7 and 4 sum to 19.
    EXPECT_EQ(range.IndexCount, 18u + 18u + 6u);
    EXPECT_EQ(m_Ring.Entry(0)->VertexMappings[VT_Standard][0].Length, 8u + 7u + 4u);
    // A quad's texture rectangle defaults to the unit square.
    EXPECT_THAT(std::vector<float>(m_Lists->Quads[0].TexRect, m_Lists->Quads[0].TexRect + 4), ElementsAre(0, 0, 1, 1));
}

TEST_F(RectExecutorTest, QuadsWithPaintExtraArePlainAndClipQuadsDrawAtOnce)
{
    StartFrame();
    for (bool drawNow : {false, true}) {
        // Flags 0xF would ask for edges, but the non-zero extra makes both quads plain.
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

// Executors take arrays of pointers. The result is valid only while commands stays alive and
// unchanged, which holds when it is used within the same full expression.
template <class Command> std::vector<const Command*> Pointers(const std::vector<Command>& commands)
{
    std::vector<const Command*> out;
    for (const Command& command : commands)
        out.push_back(&command);
    return out;
}

TEST_F(RectExecutorTest, RoundedRectsOfOneColourShareOneEntryAndOneDraw)
{
    StartFrame();
    std::vector<FillRoundedRectCommand> commands(3);
    for (uint32_t i = 0; i < 3; ++i) {
        commands[i].Rect = RecordedRect{float(i) * 10, 0, 0, 8, 8};
        commands[i].Color = RecordedColor{1, 0, 1, 0};
        commands[i].Radii = RecordedCornerRadii{1, 2, 3, 4};
    }
    ExecutorTarget target = Target();
    ExecuteFillRoundedRect(target, Pointers(commands).data(), 3, false, nullptr);
    ASSERT_EQ(m_Lists->RoundedRects.Size(), 3u);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_FilledRoundedRects);
    EXPECT_EQ(m_Lists->Ranges[0].ItemCount, 3u);
    for (const RoundedRectInstance& item : m_Lists->RoundedRects) {
        EXPECT_EQ(item.CBIndices, m_Lists->RoundedRects[0].CBIndices);
        EXPECT_EQ(CBPixelShader(item.CBIndices), uint32_t(PS_FilledCircle));
    }
    EXPECT_THAT(std::vector<float>(m_Lists->RoundedRects[2].Radii, m_Lists->RoundedRects[2].Radii + 4),
                ElementsAre(1, 2, 3, 4));
    FlushPendingDraw(Context(), m_Pending);
    // Three rounded rects give one draw of 198 indices, 66 each.
    EXPECT_THAT(Draws(), ElementsAre("Draw 198 0"));
}

TEST_F(RectExecutorTest, CirclesAlternatingColoursAndARadiusOfZero)
{
    StartFrame();
    std::vector<FillCircleCommand> commands(4);
    for (uint32_t i = 0; i < 4; ++i) {
        commands[i].Circle = RecordedCircle{10, 20, 0.5f, i == 3 ? 0.0f : 5.0f};
        // Colours alternate, so the same two entries are reused in turn and no new draw opens.
        commands[i].Color = i % 2 ? RecordedColor{1, 1, 0, 0} : RecordedColor{1, 0, 0, 1};
    }
    ExecutorTarget target = Target();
    ExecuteFillCircle(target, Pointers(commands).data(), 4, false, nullptr);
    ASSERT_EQ(m_Lists->Ellipses.Size(), 4u);
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_FilledEllipses);
    std::vector<uint32_t> entries;
    for (const EllipseInstance& item : m_Lists->Ellipses)
        entries.push_back(CBEntry(item.CBIndices));
    EXPECT_THAT(entries, ElementsAre(1, 3, 1, 3)); // two 32-byte entries behind the scale row
    const EllipseInstance& first = m_Lists->Ellipses[0];
    EXPECT_THAT(std::vector<float>({first.X, first.Y, first.Width, first.CenterX, first.RadiusX, first.RadiusY}),
                ElementsAre(5, 15, 10, 10, 5, 0));
    const EllipseInstance& point = m_Lists->Ellipses[3];
    EXPECT_EQ(point.Width, 0.0f);
    // With radius 0 the width is 0 and X stays at the centre.
    EXPECT_EQ(point.X, 10.0f);
}

TEST_F(RectExecutorTest, StrokeCircleBand)
{
    StartFrame();
    std::vector<StrokeCircleCommand> commands(1);
    commands[0].Circle = RecordedCircle{0, 0, 0, 10};
    commands[0].StrokeWidth = 2;
    commands[0].Color = RecordedColor{1, 1, 1, 1};
    ExecutorTarget target = Target();
    ExecuteStrokeCircle(target, Pointers(commands).data(), 1);
    ASSERT_EQ(m_Lists->StrokedEllipses.Size(), 1u);
    const StrokedEllipseInstance& band = m_Lists->StrokedEllipses[0];
    const float g = 9.0f / 1.4142135f;
    // The outer radius 11 is the radius plus half the 2-wide stroke, and the inner radius 9 is the
    // radius minus half. g = 9/sqrt(2) is half the side of the square inscribed in the inner
    // circle.
    EXPECT_FLOAT_EQ(band.Width, 11.0f + g);
    EXPECT_FLOAT_EQ(band.ThicknessX, 11.0f - g);
    EXPECT_FLOAT_EQ(band.X, -11.0f + (11.0f - g) / 2);
    EXPECT_EQ(band.RadiusX, 11.0f);
    EXPECT_EQ(band.RadiusY, 2.0f);
    EXPECT_EQ(CBPixelShader(band.CBIndices), uint32_t(PS_Ring));
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_StrokedEllipses);
}

TEST_F(RectExecutorTest, StrokedRoundedRectsAreNeverDrawnAtOnce)
{
    StartFrame();
    std::vector<StrokeRoundedRectCommand> commands(2);
    for (StrokeRoundedRectCommand& command : commands) {
        command.Rect = RecordedRect{0, 0, 0, 20, 20};
        command.Radii = RecordedCornerRadii{4, 4, 4, 4};
        command.StrokeWidth = 1;
        command.Color = RecordedColor{1, 1, 1, 1};
    }
    ExecutorTarget target = Target();
    ExecuteStrokeRoundedRect(target, Pointers(commands).data(), 2);
    EXPECT_TRUE(Draws().empty());
    ASSERT_EQ(m_Lists->Draws.Size(), 1u);
    EXPECT_EQ(m_Lists->Draws[0].Kind, GK_StrokedRoundedRects);
    FlushPendingDraw(Context(), m_Pending);
    // Two stroked rounded rects give one deferred draw of 192 indices, 96 each.
    EXPECT_THAT(Draws(), ElementsAre("Draw 192 0"));
}

TEST_F(RectExecutorTest, AFailedReservationMidRunDropsTheRest)
{
    std::vector<FillEllipseCommand> commands(10);
    for (uint32_t i = 0; i < 10; ++i) {
        commands[i].Bounds = RecordedRect{0, 0, 0, 4, 2};
        commands[i].Color = RecordedColor{0.05f * float(i + 1), 1, 1, 1};
    }
    // Every allocation of the run fails in turn; some failure point is the
    // second draw's reservation (seven entries a page, a ring with room for
    // the first draw only), and none may leave later ellipses behind.
    bool midRun = false;
    // Each pass lets one more allocation succeed before all later ones fail. The loop stops once
    // the mid-run case is seen, and 40 passes bound the search.
    for (int64_t successes = 0; successes < 40 && !midRun; ++successes) {
        DynamicBufferSettings settings;
        settings.PixelPageUnits = 16;
        // Constants, ring and lists are fresh each pass, so no state carries between failure
        // points.
        DynamicBuffers constants(m_Ids, 4);
        ASSERT_TRUE(constants.AdvanceFrame(settings, m_Library));
        ScratchBufferManager ring;
        ASSERT_TRUE(ring.Init(m_Ids, 28, 8192, 1));
        FrameGeometry lists;
        // Reserving the lists before FailAfter leaves the counted allocations to those the
        // executor makes.
        ASSERT_TRUE(lists.Ellipses.Reserve(16) && lists.Draws.Reserve(4) && lists.DrawRecords.Reserve(4) &&
                    lists.Ranges.Reserve(8));
        PendingDraw pending;
        uint8_t changed = 1;
        ExecutorTarget target{Context(), constants, ring, lists, pending, changed, 0, 9};
        m_Handler.Clear();
        m_Allocator.FailAfter(successes);
        ExecuteFillEllipse(target, Pointers(commands).data(), 10);
        // Lifts the failure count before the checks and cleanup.
        m_Allocator.NeverFail();
        const std::vector<std::string> texts = Texts();
        const bool reservationFailed =
            std::find(texts.begin(), texts.end(), "Unable to allocate vb/ib for rects!") != texts.end();
        // A failed reservation with one draw recorded means the failure hit the second draw's
        // reservation.
        if (reservationFailed && lists.Draws.Size() == 1) {
            midRun = true;
            EXPECT_EQ(lists.Ellipses.Size(), 8u); // the first draw's seven and the one that opened the second
            EXPECT_THAT(texts, Contains(HasSubstr("Couldn't prepare geometry for the drawcall!")));
        }
        // With both draws recorded, every ellipse must be present.
        if (lists.Draws.Size() == 2) {
            EXPECT_EQ(lists.Ellipses.Size(), 10u);
        }
        ring.DestroyResources(m_Resources);
        constants.DestroyResources(m_Library);
        Context().Resources().Clear();
    }
    EXPECT_TRUE(midRun);
}

} // namespace
} // namespace mirzel
