/*
 * Exercises the stencil-based clip executors and the clip-area tracker. ClipExecutorTest builds
 * one layer whose ClipLayerContext points at the fixture's target and identity matrix and has no
 * masks. Each test records clip commands, wraps them in BatchItems and calls an Execute* function.
 * It then reads back the top draw state's stencil reference, pending clear and scissor, the
 * layer's TrackedClips and the recorded command stream. PathClipTest adds a command buffer holding
 * one square path plus a pre-pass span that files its tessellation, and the ClipAreaTrackingTest
 * cases call TrackClipMaskArea directly on a 100 x 100 target.
 */
#include "ExecutorTestSupport.h"

#include "batching/BatchItem.h"
#include "dispatch/ClipExecutors.h"
#include "execution/ClipAreaTracking.h"
#include "execution/StencilClip.h"
#include "recording/CommandBufferImpl.h"
#include "recording/RecordedCommands.h"

#include <mirzel/Path.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// A layer of 256 x 128 pixels with a depth-stencil and stencil reference 1,
// executing standalone clip items as the dispatcher hands them over.
class ClipExecutorTest : public testing::ExecutorTest {
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        m_Target = testing::MakeTarget(5, 7);
        State().RequestRenderTarget(m_Target, ClearRequest{}, false);
        // Every test starts from reference 1, and all the value tables below are read against it.
        State().SetStencilReference(1);
        // Assigning into m_Layer keeps valid the reference that m_Clip bound at construction,
        // since the object stays the same.
        m_Layer = MakeLayerRecord();
        // Ones on the diagonal make m_Matrix the identity, so clip rectangles land where they were
        // recorded unless a test writes M[3].
        m_Matrix.M[0] = m_Matrix.M[5] = m_Matrix.M[10] = m_Matrix.M[15] = 1.0f;
        StartFrame();
    }
    void TearDown() override
    {
        // Each BatchItem made through Item is released here, before the base fixture tears down.
        for (BatchItem& item : m_Items)
            item.Release();
        ExecutorTest::TearDown();
    }

    // Wraps a record's bytes in a new BatchItem typed by Record::Id and sets the bounds the
    // executor uses. The returned reference is for immediate use only, because the next
    // emplace_back can reallocate m_Items and move it.
    template <class Record> const BatchItem& Item(const Record& record, Rect clipBounds)
    {
        m_Items.emplace_back();
        BatchItem& item = m_Items.back();
        item.Init(uint8_t(Record::Id), reinterpret_cast<const uint8_t*>(&record));
        item.ClipBounds = clipBounds;
        return item;
    }
    // Records one ClipRectCommand with the given value and executes it at once; the default
    // rectangle is 20 x 20 at (10, 10), and its clip bounds repeat the rectangle.
    void ClipRect(int32_t value, RecordedRect rect = {10, 10, 0, 20, 20})
    {
        m_Rects.push_back(std::make_unique<ClipRectCommand>());
        m_Rects.back()->Rect = rect;
        m_Rects.back()->ClipValue = value;
        ExecutorTarget target = Target();
        ExecuteClipRect(target, m_Clip, Item(*m_Rects.back(), Rect{rect.X, rect.Y, 0, rect.Width, rect.Height}));
    }
    uint8_t Reference() { return State().Top()->StencilReference; }
    // The stencil reference each draw was sent with, in order.
    std::vector<int> ReferencesAtDraws()
    {
        std::vector<int> out;
        // -1 marks any draw that comes before the first StencilRef command.
        int reference = -1;
        for (const std::string& command : Commands()) {
            // Commands are matched by prefix; "StencilRef " is 11 characters long, so substr(11)
            // is the number that follows it.
            if (command.rfind("StencilRef ", 0) == 0)
                reference = std::stoi(command.substr(11));
            else if (command.rfind("Draw", 0) == 0)
                out.push_back(reference);
        }
        return out;
    }

    RenderTargetDesc m_Target{};
    LayerRecord m_Layer{};
    Matrix4 m_Matrix{};
    // Declared after m_Target, m_Layer and m_Matrix, so the reference and pointers it takes bind
    // to members that already exist; its masks pointer is null here.
    ClipLayerContext m_Clip{m_Layer, &m_Target, Rect{0, 0, 0, 256, 128}, 256, 128, &m_Matrix, nullptr};
    std::vector<BatchItem> m_Items;
    // Held through unique_ptr so each command keeps its address as more are pushed, since the
    // items refer to the records by address.
    std::vector<std::unique_ptr<ClipRectCommand>> m_Rects;
};

TEST_F(ClipExecutorTest, UnknownValuesDrawNothingAndKeepTheReference)
{
    // 5, -1 and 4 lie outside the values 0 to 3 the other tests use; each must log one "Unknown
    // clip value passed!" and change nothing.
    for (int32_t value : {5, -1, 4}) {
        ClipRect(value);
        EXPECT_EQ(Reference(), 1);
    }
    EXPECT_THAT(Draws(), IsEmpty());
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unknown clip value passed!"), 3);
    EXPECT_EQ(m_Layer.TrackedClips.Count, 0u);
}

TEST_F(ClipExecutorTest, EachValueMovesTheReferenceOnItsSideOfTheDraw)
{
    struct Case {
        int32_t Value;
        int ReferenceAfter;
        int ReferenceAtDraw;
    };
    // Read from reference 1: value 0 draws with 2 and leaves 2; value 2 draws with 1 and then
    // moves to 2; values 1 and 3 draw with 1 and stay there.
    for (const Case& c : {Case{0, 2, 2}, Case{1, 1, 1}, Case{2, 2, 1}, Case{3, 1, 1}}) {
        SCOPED_TRACE(c.Value);
        // Ahead of each case a draw with reference 1, so that the next
        // reference sent is the case's own.
        State().SetStencilReference(1);
        ClipRect(1);
        // Counting draws before the case checks that the case adds exactly one.
        const size_t before = ReferencesAtDraws().size();
        ClipRect(c.Value);
        EXPECT_EQ(Reference(), c.ReferenceAfter);
        const std::vector<int> references = ReferencesAtDraws();
        ASSERT_EQ(references.size(), before + 1);
        EXPECT_EQ(references.back(), c.ReferenceAtDraw);
    }
}

TEST_F(ClipExecutorTest, NestedClipsStackTheirReferences)
{
    // From 1: value 0 draws at 2 and keeps 2; each 2 draws at the current reference and then adds
    // one (2 to 3, 3 to 4); 1 and 3 draw at 4 and keep it; the last 2 draws at 4 and ends at 5.
    for (int32_t value : {0, 2, 2, 1, 3, 2})
        ClipRect(value);
    EXPECT_EQ(Reference(), 5);
    EXPECT_THAT(ReferencesAtDraws(), ElementsAre(2, 2, 3, 4, 4, 4));
}

TEST_F(ClipExecutorTest, AFullTargetRectangleClearsTheStencilInsteadOfDrawing)
{
    // A value-0 rectangle covering the full 256 x 128 bounds becomes a pending stencil clear to 1
    // and leaves the reference at 1, where a smaller one would draw and move to 2.
    ClipRect(0, RecordedRect{0, 0, 0, 256, 128});
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_EQ(State().Top()->PendingClear.ClearStencil, 1);
    EXPECT_EQ(State().Top()->PendingClear.StencilValue, 1);
    EXPECT_EQ(Reference(), 1);
    // Any other value, or a rectangle short of the target, draws.
    ClipRect(2, RecordedRect{0, 0, 0, 256, 128});
    // A width of 255 is one pixel short of the target, so this value-0 clip draws.
    ClipRect(0, RecordedRect{0, 0, 0, 255, 128});
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(ClipExecutorTest, ShapesDrawOnceEachAndAreTracked)
{
    ClipCircleCommand circle;
    circle.Circle = RecordedCircle{10, 50, 0, 10};
    circle.ClipValue = 2;
    ClipRoundedRectCommand rounded;
    rounded.Rect = RecordedRect{60, 10, 0, 40, 30};
    rounded.Radii = RecordedCornerRadii{5, 5, 5, 5};
    rounded.ClipValue = 2;
    ClipQuadCommand quad;
    quad.Points[0] = RecordedPoint{120, 10, 0};
    quad.Points[1] = RecordedPoint{150, 12, 0};
    quad.Points[2] = RecordedPoint{150, 40, 0};
    quad.Points[3] = RecordedPoint{120, 40, 0};
    quad.ClipValue = 2;
    ExecutorTarget target = Target();
    ExecuteClipCircle(target, m_Clip, Item(circle, Rect{0, 40, 0, 20, 20}));
    ExecuteClipRoundedRect(target, m_Clip, Item(rounded, Rect{60, 10, 0, 40, 30}));
    ExecuteClipQuad(target, m_Clip, Item(quad, Rect{120, 10, 0, 30, 30}));
    EXPECT_EQ(Reference(), 4);
    // All three shapes use value 2 and nest, so each draws at the reference the previous one left:
    // 1, then 2, then 3.
    EXPECT_THAT(ReferencesAtDraws(), ElementsAre(1, 2, 3));
    ASSERT_EQ(m_Layer.TrackedClips.Count, 3u);
    // The circle's bounds start at x 0 with width 20; tracking grows them by 2 on every side,
    // giving -2 and 24.
    EXPECT_FLOAT_EQ(m_Layer.TrackedClips.Rects[0].X, -2.0f);
    EXPECT_FLOAT_EQ(m_Layer.TrackedClips.Rects[0].Width, 24.0f);
    // Each tracked rectangle is its bounds grown by 4 in both sizes (20 x 20 to 24 x 24, 40 x 30
    // to 44 x 34, 30 x 30 to 34 x 34), and the three lie apart, so their areas add.
    EXPECT_FLOAT_EQ(m_Layer.TrackedClips.Area, 24 * 24 + 44 * 34 + 34 * 34);
}

TEST_F(ClipExecutorTest, WithClipMasksNoStencilIsTouched)
{
    // Mask clipping with m_Clip's masks pointer still null; the test asserts that neither a rect
    // nor a quad draws, moves the reference or tracks an area.
    m_Clip.AaClipping = true;
    ClipRect(2);
    ClipQuadCommand quad;
    quad.ClipValue = 0;
    ExecutorTarget target = Target();
    ExecuteClipQuad(target, m_Clip, Item(quad, Rect{0, 0, 0, 10, 10}));
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_EQ(Reference(), 1);
    EXPECT_EQ(m_Layer.TrackedClips.Count, 0u);
}

TEST_F(ClipExecutorTest, ThreeHundredNestedIntersectionsNeverWrapTheReference)
{
    uint32_t renormalisations = 0;
    for (int i = 0; i < 300; ++i) {
        const uint8_t before = Reference();
        ClipRect(2);
        ASSERT_GE(Reference(), 2) << i;
        // Starting at 1 and adding one per clip, the reference reaches 255 ahead of clip 254. That
        // clip must renormalise and leave 2 rather than wrap to 0.
        if (before == 255) {
            ++renormalisations;
            EXPECT_EQ(Reference(), 2);
        } else {
            EXPECT_EQ(Reference(), before + 1);
        }
    }
    EXPECT_EQ(renormalisations, 1u);
    // One extra pair of full-target draws, outside to 0 (reference 255) and
    // inside to 1, ahead of the clip that would have wrapped.
    EXPECT_EQ(Draws().size(), 302u);
    // Tracking has ended by the time the 300 clips are done.
    EXPECT_EQ(m_Layer.TrackedClips.Valid, 0);
    const std::vector<int> references = ReferencesAtDraws();
    // Draws 0 to 253 run at references 1 to 254; after them come the pair at 255 and 1, then clip
    // 254 at 1 and clip 255 at 2.
    EXPECT_THAT(std::vector<int>(references.begin() + 254, references.begin() + 258), ElementsAre(255, 1, 1, 2));
}

TEST_F(ClipExecutorTest, AValueZeroClipAtTheLastReferenceRenormalisesFirst)
{
    // Value 0 also needs a higher reference, so from 255 it renormalises first: the pair at 255
    // and 1, then the clip itself at 2.
    State().SetStencilReference(255);
    ClipRect(0);
    EXPECT_EQ(Reference(), 2);
    EXPECT_THAT(ReferencesAtDraws(), ElementsAre(255, 1, 2));
}

TEST_F(ClipExecutorTest, ResetMergesAStencilClearAndStartsTrackingAgain)
{
    ClipRect(2);
    // Tracking is forced off to show that the reset turns it back on.
    m_Layer.TrackedClips.Valid = 0;
    ExecutorTarget target = Target();
    ExecuteResetClip(target, m_Clip);
    EXPECT_EQ(Reference(), 1);
    EXPECT_EQ(State().Top()->PendingClear.ClearStencil, 1);
    EXPECT_EQ(State().Top()->PendingClear.ClearColor, 0);
    EXPECT_EQ(State().Top()->PendingClear.ClearDepth, 0);
    EXPECT_EQ(m_Layer.TrackedClips.Valid, 1);
    EXPECT_EQ(m_Layer.TrackedClips.Count, 0u);
    // The only draw is the earlier clip; the reset adds none and works through the pending clear
    // instead.
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(ClipExecutorTest, ResetUnderAPendingDeferredResolveRedrawsOnlyTheTrackedAreas)
{
    // With a pending deferred resolve and DeferredStencil set, the reset is expected to redraw the
    // tracked areas with reference 1 rather than request a stencil clear.
    Context().SetDeferredResolve(true);
    ASSERT_TRUE(Context().SetRenderTarget(m_Target, ClearRequest{}));
    ASSERT_TRUE(Context().ResolvePending());
    m_Clip.DeferredStencil = true;
    ClipRect(2, RecordedRect{10, 10, 0, 20, 20});
    ClipRect(2, RecordedRect{100, 50, 0, 20, 20});
    // Clearing here leaves only the commands the reset issues to inspect.
    ClearCommands();
    ExecutorTarget target = Target();
    ExecuteResetClip(target, m_Clip);
    EXPECT_EQ(Reference(), 1);
    EXPECT_EQ(State().Top()->PendingClear.ClearStencil, 0);
    EXPECT_EQ(m_Layer.TrackedClips.Count, 0u);
    // One instanced draw of the two areas with reference 1.
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_THAT(ReferencesAtDraws(), ElementsAre(1));
    // The last rectangle queued is the second area grown by 2 on each side: 100 - 2 = 98.
    EXPECT_EQ(m_Lists->Rects[m_Lists->Rects.Size() - 1].X, 98.0f);
}

TEST_F(ClipExecutorTest, ResetWithoutADepthStencilLeavesEverything)
{
    // Without a depth-stencil, the reset leaves the reference, the pending clear and the tracked
    // area as the clip left them.
    m_Target.DepthStencilId = InvalidBackendId;
    ClipRect(2);
    ExecutorTarget target = Target();
    ExecuteResetClip(target, m_Clip);
    EXPECT_EQ(Reference(), 2);
    EXPECT_EQ(State().Top()->PendingClear.ClearStencil, 0);
    EXPECT_EQ(m_Layer.TrackedClips.Count, 1u);
}

TEST_F(ClipExecutorTest, AnEmptyPathClipAppliesItsValueWithoutAShape)
{
    struct Case {
        int32_t Value;
        int ReferenceAfter;
    };
    // Same value table as the rectangle case, with no draw for any value; the test also requires
    // that no unsupported-path message is logged.
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 2}, Case{3, 1}}) {
        SCOPED_TRACE(c.Value);
        State().SetStencilReference(1);
        ClipPathCommand path;
        path.ClipValue = c.Value;
        path.PathIndex = 3; // the layer has no buffer: no path
        ExecutorTarget target = Target();
        ExecuteClipPath(target, m_Clip, Item(path, Rect{}));
        EXPECT_EQ(Reference(), c.ReferenceAfter);
    }
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_THAT(Texts(), Not(Contains("ClipPathCommand is not supported yet!")));
}

// A layer whose buffer clips with one square path: the pre-pass filed the
// path's tessellation under id 9.
class PathClipTest : public ClipExecutorTest {
protected:
    // Builds one command buffer that clips with a 40 x 40 square at (10, 10) and attaches it to
    // the layer. It then files a pre-pass span under tessellation id 9, whose buffers hold 6
    // sixteen-bit indices over 4 vertices.
    void SetUp() override
    {
        ClipExecutorTest::SetUp();
        m_Path = Path::Create();
        m_Path->Rect(Rect{10, 10, 0, 40, 40});
        m_Buffer = NewCommandBuffer(256, nullptr, nullptr, CommandBufferSettings{}, 0, -1);
        ASSERT_NE(m_Buffer, nullptr);
        // The buffer must hold exactly one path, so that PathIndex 0 in PathItem names it.
        m_Buffer->ClipPath(m_Path, 1, 1);
        ASSERT_EQ(m_Buffer->Paths().Size(), 1u);
        m_Layer.Buffer = m_Buffer;
        PathBuffers buffers;
        buffers.VertexBufferId = 501;
        buffers.IndexBufferId = 502;
        buffers.IndexCount = 6;
        buffers.VertexCount = 4;
        buffers.IndexFormat = PathBuffers::Indices16;
        ASSERT_TRUE(m_Layer.Spans.Append(PrepassSpan{0, 0, buffers, 9}));
    }
    void TearDown() override
    {
        // The layer is detached before the buffer is released so it never points at a freed
        // buffer, and the buffer is released before the path it clips with.
        m_Layer.Buffer = nullptr;
        m_Buffer->Release();
        m_Path->Release();
        ClipExecutorTest::TearDown();
    }
    // Creates a ClipPathCommand for path 0 with the square's bounds and sets the item's
    // tessellation id; the id goes through m_Items.back() because Item hands back a const
    // reference.
    const BatchItem& PathItem(int32_t value, int32_t tessellationId)
    {
        m_Commands.push_back(std::make_unique<ClipPathCommand>());
        m_Commands.back()->ClipValue = value;
        m_Commands.back()->PathIndex = 0;
        const BatchItem& item = Item(*m_Commands.back(), Rect{10, 10, 0, 40, 40});
        m_Items.back().TessellationId = tessellationId;
        return item;
    }

    Path* m_Path = nullptr;
    CommandBufferImpl* m_Buffer = nullptr;
    std::vector<std::unique_ptr<ClipPathCommand>> m_Commands;
};

TEST_F(PathClipTest, TheTessellationIsDrawnUnderEachValue)
{
    struct Case {
        int32_t Value;
        int ReferenceAfter;
        int ReferenceAtDraw;
    };
    // Path clips follow the same value table as rectangles, each drawn as one instanced draw.
    for (const Case& c : {Case{0, 2, 2}, Case{1, 1, 1}, Case{2, 2, 1}, Case{3, 1, 1}}) {
        SCOPED_TRACE(c.Value);
        State().SetStencilReference(1);
        const size_t before = Draws().size();
        ExecutorTarget target = Target();
        ExecuteClipPath(target, m_Clip, PathItem(c.Value, 9));
        EXPECT_EQ(Reference(), c.ReferenceAfter);
        const std::vector<std::string> draws = Draws();
        ASSERT_EQ(draws.size(), before + 1) << "drawn at once";
        // 6 is the span's IndexCount; checking only the prefix leaves the rest of the draw line
        // free.
        EXPECT_EQ(draws.back().rfind("DrawInstanced 6 1 ", 0), 0u) << draws.back();
        EXPECT_EQ(ReferencesAtDraws().back(), c.ReferenceAtDraw);
    }
    // Four clips with the same bounds leave one tracked area, because equal rectangles merge.
    EXPECT_EQ(m_Layer.TrackedClips.Count, 1u);
    EXPECT_THAT(Texts(), Not(Contains("ClipPathCommand is not supported yet!")));
}

TEST_F(PathClipTest, WithoutATessellationTheClipIsSkipped)
{
    ExecutorTarget target = Target();
    // -1 means no tessellation, and 4 names none the layer filed; both clips must leave draws,
    // reference and tracking untouched.
    ExecuteClipPath(target, m_Clip, PathItem(0, -1));
    ExecuteClipPath(target, m_Clip, PathItem(2, 4)); // an id the layer never filed
    EXPECT_THAT(Draws(), IsEmpty());
    EXPECT_EQ(Reference(), 1);
    EXPECT_EQ(m_Layer.TrackedClips.Count, 0u);
}

TEST_F(ClipExecutorTest, TheScissorOffRectangleIsAppliedUntransformed)
{
    // A translation of 7 in M[3]: the off scissor must ignore it, while the on scissor must pick
    // it up.
    m_Matrix.M[3] = 7.0f;
    ClipRectWithScissorsCommand off;
    off.Scissor = RecordedRect{0, 0, 0, 16384, 16384};
    ClipRectWithScissorsCommand on;
    on.Scissor = RecordedRect{10, 20, 0, 30, 40};
    on.EdgeFlags = 1;
    ExecutorTarget target = Target();
    ExecuteClipRectWithScissors(target, m_Clip, Item(off, Rect{}));
    EXPECT_EQ(State().Top()->Scissor[0], 0.0f);
    EXPECT_EQ(State().Top()->Scissor[2], 16384.0f);
    ExecuteClipRectWithScissors(target, m_Clip, Item(on, Rect{}));
    // 10 + 7 in x, while y stays at 20.
    EXPECT_EQ(State().Top()->Scissor[0], 17.0f);
    EXPECT_EQ(State().Top()->Scissor[1], 20.0f);
    EXPECT_EQ(State().Top()->ScissorFlags & ScissorEnabled, 1u);
}

// A top-level buffer drawn at a content scale into the scene target: its
// scissor is cut to the viewport (256 x 128) scaled by the pair; nested
// buffers, buffers drawing into an image and scales within 0.001 of 1 keep it.
TEST_F(ClipExecutorTest, AScaledTopLevelBufferCutsItsScissorToTheScaledViewport)
{
    struct Case {
        Vec2 Scale;
        int32_t Nesting;
        int32_t TargetImage;
        float Expected[4];
    };
    // Only the second case cuts. The viewport scaled by (2, 0.5) is 512 x 64, so width 600 from x
    // 100 becomes 512 - 100 = 412, and height 400 from y 50 becomes 64 - 50 = 14.
    const Case cases[] = {
        {{1.0f, 1.0f}, 0, -1, {100, 50, 600, 400}},     {{2.0f, 0.5f}, 0, -1, {100, 50, 412, 14}},
        {{2.0f, 2.0f}, 1, -1, {100, 50, 600, 400}},     {{2.0f, 2.0f}, 0, 3, {100, 50, 600, 400}},
        {{1.0005f, 1.0f}, 0, -1, {100, 50, 600, 400}},
    };
    CommandBufferImpl* buffer = NewCommandBuffer(256, nullptr, nullptr, CommandBufferSettings{}, 0, -1);
    ASSERT_NE(buffer, nullptr);
    m_Layer.Buffer = buffer;
    ClipRectWithScissorsCommand command;
    command.Scissor = RecordedRect{100, 50, 0, 600, 400};
    command.EdgeFlags = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scale.X);
        // Nesting and image id are folded into one traced number; for example 1 and -1 give -9,
        // and 0 and 3 give 30.
        SCOPED_TRACE(c.Nesting + 10 * c.TargetImage);
        Vec2 scale = c.Scale;
        // The scale pair reaches the buffer through ReservedMethod(6, ...), and each case
        // overwrites the previous one.
        buffer->ReservedMethod(6, &scale);
        m_Layer.NestingDepth = c.Nesting;
        m_Layer.TargetImageId = c.TargetImage;
        // The viewport is set again for every case, so each cut starts from 256 x 128.
        State().SetViewport(0.0f, 0.0f, 256.0f, 128.0f);
        ExecutorTarget target = Target();
        ExecuteClipRectWithScissors(target, m_Clip, Item(command, Rect{}));
        const float* scissor = State().Top()->Scissor;
        EXPECT_THAT(std::vector<float>(scissor, scissor + 4),
                    ElementsAre(c.Expected[0], c.Expected[1], c.Expected[2], c.Expected[3]));
    }
    m_Layer.Buffer = nullptr;
    buffer->Release();
}

// Tracking, on a 100 x 100 target.
TEST(ClipAreaTrackingTest, TheNinthDisjointAreaIsAddedAndTheTenthEndsTracking)
{
    TrackedClipAreas areas;
    for (int i = 0; i < 9; ++i) {
        // Each 1 x 1 rectangle grows to 5 x 5 at x = 10i; steps of 10 keep the nine areas apart.
        Rect r{float(i) * 10 + 2, 2, 0, 1, 1};
        TrackClipMaskArea(areas, r, 100, 100);
        EXPECT_EQ(r.Width, 5.0f); // the caller's rectangle grows
    }
    EXPECT_EQ(areas.Count, 9u);
    EXPECT_EQ(areas.Valid, 1);
    EXPECT_FLOAT_EQ(areas.Area, 9 * 25.0f);
    Rect tenth{2, 50, 0, 1, 1};
    // A tenth disjoint area is not stored: the count stays at 9 and tracking ends.
    TrackClipMaskArea(areas, tenth, 100, 100);
    EXPECT_EQ(areas.Count, 9u);
    EXPECT_EQ(areas.Valid, 0);
}

TEST(ClipAreaTrackingTest, ContainedOverlappingAndContainingAreasMerge)
{
    TrackedClipAreas areas;
    Rect first{10, 10, 0, 20, 20}; // 8..32
    TrackClipMaskArea(areas, first, 100, 100);
    // Grown to 10..18, this lies inside the first area, so nothing changes.
    Rect inside{12, 12, 0, 4, 4};
    TrackClipMaskArea(areas, inside, 100, 100);
    EXPECT_EQ(areas.Count, 1u);
    EXPECT_FLOAT_EQ(areas.Area, 24 * 24.0f);
    Rect overlapping{30, 10, 0, 10, 20}; // 28..42
    TrackClipMaskArea(areas, overlapping, 100, 100);
    ASSERT_EQ(areas.Count, 1u);
    // The union of 8..32 and 28..42 in x is 34 wide; y stays 8..32, which is 24 high.
    EXPECT_FLOAT_EQ(areas.Rects[0].Width, 34.0f);
    EXPECT_FLOAT_EQ(areas.Area, 34 * 24.0f);
    Rect containing{0, 0, 0, 50, 50};
    TrackClipMaskArea(areas, containing, 100, 100);
    ASSERT_EQ(areas.Count, 1u);
    // Grown to -2..52, the rectangle swallows the area whole; 54 x 54 shows there is no clamp to
    // the target at 0.
    EXPECT_FLOAT_EQ(areas.Area, 54 * 54.0f);
    EXPECT_EQ(areas.Valid, 1);
}

TEST(ClipAreaTrackingTest, MoreThanThreeQuartersOfTheTargetEndsTracking)
{
    TrackedClipAreas areas;
    Rect half{2, 2, 0, 96, 46}; // 100 x 50 once grown
    TrackClipMaskArea(areas, half, 100, 100);
    EXPECT_EQ(areas.Valid, 1);
    Rect quarter{2, 54, 0, 46, 46}; // 50 x 50, apart: exactly 75 %
    TrackClipMaskArea(areas, quarter, 100, 100);
    EXPECT_EQ(areas.Valid, 1);
    // Grown to 5 x 5 at (78, 88), apart from both areas; 7500 + 25 goes past 75 % and ends
    // tracking.
    Rect more{80, 90, 0, 1, 1};
    TrackClipMaskArea(areas, more, 100, 100);
    EXPECT_EQ(areas.Valid, 0);
}

} // namespace
} // namespace mirzel
