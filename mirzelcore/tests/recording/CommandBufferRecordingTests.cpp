/*
 * Checks what a recording command buffer writes to its stream. A table of call sequences pins down
 * the lazy emission of transforms and clips: both stay pending until a draw needs them, and Save
 * and Restore decide what must be written again. Further tests cover scissor edge flags, hairline
 * rectangles, radius clamping, stacked implicit opacity, colour layout, save ids under allocation
 * failure, paths and text under a scale, dash validation, own clipping and the buffer's flags.
 * Each case uses a fresh buffer from Make and reads its records back through Types or Decode.
 */
#include "CommandBufferTestSupport.h"

#include "base/LibrarySettings.h"
#include "path/SharedPathData.h"

#include <mirzel/Path.h>

#include <gmock/gmock.h>

#include <functional>

namespace mirzel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const Rect Box{10.0f, 20.0f, 0.0f, 30.0f, 40.0f};

// Expected lists record types in stream order; an empty list means the calls write nothing, and
// GetCommandCount must equal its length.
struct SequenceCase {
    const char* Name;
    std::function<void(CommandBufferImpl&)> Record;
    std::vector<RecordedCommandType> Expected;
};

class RecordingSequence : public CommandBufferTest { };

TEST_F(RecordingSequence, CallSequencesGiveTheirRecords)
{
    const Paint paint = PaintOfKind(1);
    const std::vector<SequenceCase> cases = {
        {"a fresh buffer's first draw records the transform first",
         [&](CommandBufferImpl& b) { b.FillRect(Box, paint); },
         {T::SetTransformCommand, T::FillRectCommand}},
        {"identity transform once, then no more transforms",
         [&](CommandBufferImpl& b) {
             // Even an identity transform is recorded once before the first draw; the second draw
             // needs no transform because nothing changed.
             b.SetTransform(Matrix4{});
             b.FillRect(Box, paint);
             b.FillRect(Box, paint);
         },
         {T::SetTransformCommand, T::FillRectCommand, T::FillRectCommand}},
        {"Translate(0, 0) between draws records no transform",
         [&](CommandBufferImpl& b) {
             b.FillRect(Box, paint);
             // Translate(0, 0) leaves the matrix as it was recorded, so no new transform is
             // pending.
             b.Translate(0.0f, 0.0f);
             b.FillRect(Box, paint);
         },
         {T::SetTransformCommand, T::FillRectCommand, T::FillRectCommand}},
        {"a real translation is recorded before the next draw only",
         [&](CommandBufferImpl& b) {
             b.FillRect(Box, paint);
             // The two translations add up to (0, 1); only the net result is recorded, once, right
             // before the FillCircle.
             b.Translate(5.0f, 0.0f);
             b.Translate(-5.0f, 1.0f);
             b.FillCircle(Circle{1, 2, 0, 3}, paint);
         },
         {T::SetTransformCommand, T::FillRectCommand, T::SetTransformCommand, T::FillCircleCommand}},
        {"empty text writes nothing, not even a transform",
         [&](CommandBufferImpl& b) {
             // A text length of 0 is refused before anything is written, so not even a transform
             // is emitted.
             b.DrawText("abc", 0, Point3{}, nullptr, Color{}, paint);
             b.DrawTextRun("abc", 0, Point3{}, nullptr, paint);
         },
         {}},
        {"ClipRect value 0 under a translation only sets the scissor",
         [&](CommandBufferImpl& b) {
             b.Translate(3.0f, 4.0f);
             // This clip becomes a scissor: the reset and the scissor come before the draw's
             // transform, and no ClipRect entry is written.
             b.ClipRect(Box, 0, 1);
             b.FillRect(Box, paint);
         },
         {T::ResetClipCommand, T::ClipRectWithScissorsCommand, T::SetTransformCommand, T::FillRectCommand}},
        {"ClipRect value 2 containing the widened clip bounds records nothing",
         [&](CommandBufferImpl& b) {
             b.ClipRect(Box, 0, 1);
             b.FillRect(Box, paint);
             // With value 2, a rectangle that contains the current clip bounds cannot narrow them,
             // so nothing is recorded for it.
             b.ClipRect(Rect{0, 0, 0, 100, 100}, 2, 1);
             b.FillRect(Box, paint);
         },
         {T::ResetClipCommand, T::ClipRectWithScissorsCommand, T::SetTransformCommand, T::FillRectCommand,
          T::FillRectCommand}},
        {"ClipRect value 2 inside the clip bounds narrows the scissor",
         [&](CommandBufferImpl& b) {
             b.ClipRect(Box, 0, 1);
             b.FillRect(Box, paint);
             // The rectangle at (12, 22) of size 5 lies inside Box, which starts at (10, 20) with
             // size 30 by 40, so the scissor narrows and a second scissor record is written.
             b.ClipRect(Rect{12, 22, 0, 5, 5}, 2, 1);
             b.FillRect(Box, paint);
         },
         {T::ResetClipCommand, T::ClipRectWithScissorsCommand, T::SetTransformCommand, T::FillRectCommand,
          T::ClipRectWithScissorsCommand, T::FillRectCommand}},
        {"ClipCircle after a scissor turns the scissor into a clip entry first",
         [&](CommandBufferImpl& b) {
             b.ClipRect(Box, 0, 1);
             // A circle clip is not a scissor, so the pending scissor is first written as a
             // ClipRect entry and the circle follows it.
             b.ClipCircle(Circle{20, 30, 0, 5}, 1);
             b.FillRect(Box, paint);
         },
         {T::ResetClipCommand, T::ClipRectWithScissorsCommand, T::SetTransformCommand, T::ClipRectCommand,
          T::ClipCircleCommand, T::FillRectCommand}},
        {"a clip with no draw after it records nothing",
         [&](CommandBufferImpl& b) {
             // Clips wait for a draw, so a clip that no draw follows leaves the stream empty.
             b.ClipRoundedRect(Box, CornerRadii{1, 1, 1, 1}, 1);
         },
         {}},
        {"Save(3), clip, draw, Restore: the next draw resets the clip",
         [&](CommandBufferImpl& b) {
             b.FillRect(Box, paint);
             // Trace: the first draw gives the transform and the fill. After Save(3), the clip and
             // the draw give scissor, circle, scissor and fill. After Restore the circle no longer
             // applies, so the last draw first resets the clip.
             const uint32_t id = b.Save(3);
             b.ClipCircle(Circle{20, 30, 0, 5}, 1);
             b.FillRect(Box, paint);
             b.Restore(id);
             b.FillRect(Box, paint);
         },
         {T::SetTransformCommand, T::FillRectCommand, T::ClipRectWithScissorsCommand, T::ClipCircleCommand,
          T::ClipRectWithScissorsCommand, T::FillRectCommand, T::ResetClipCommand, T::FillRectCommand}},
        {"Save(3), clip, Restore without a draw leaves nothing pending",
         [&](CommandBufferImpl& b) {
             b.FillRect(Box, paint);
             const uint32_t id = b.Save(3);
             b.ClipCircle(Circle{20, 30, 0, 5}, 1);
             // Restoring before any draw drops the circle while it is still pending, so the last
             // draw needs no clip records.
             b.Restore(id);
             b.FillRect(Box, paint);
         },
         {T::SetTransformCommand, T::FillRectCommand, T::FillRectCommand}},
        {"a restore that returns to the emitted clips writes nothing",
         [&](CommandBufferImpl& b) {
             b.ClipCircle(Circle{20, 30, 0, 5}, 1);
             b.FillRect(Box, paint);
             const uint32_t id = b.Save(3);
             // The translation and the restore end at the transform and clips already in the
             // stream, so the second draw adds only its fill.
             b.Translate(1.0f, 0.0f);
             b.Restore(id);
             b.FillRect(Box, paint);
         },
         {T::ClipRectWithScissorsCommand, T::SetTransformCommand, T::ClipCircleCommand, T::ClipRectWithScissorsCommand,
          T::FillRectCommand, T::FillRectCommand}},
        {"Clear with reset records the clear, then the reset before the next draw",
         [&](CommandBufferImpl& b) {
             // Clear with true writes the clear at once; the clip reset, a scissor and the
             // transform follow lazily before the next draw.
             b.Clear(Color{0, 0, 0, 0}, true);
             b.FillRect(Box, paint);
         },
         {T::ClearCommand, T::ResetClipCommand, T::ClipRectWithScissorsCommand, T::SetTransformCommand,
          T::FillRectCommand}},
        {"markers and blur refusals",
         [&](CommandBufferImpl& b) {
             b.PushMarker("outer");
             // The blur is refused on this buffer, so only the two markers are recorded.
             b.ApplyBlurEffect(3.0f);
             b.PopMarker();
         },
         {T::PushMarkerCommand, T::PopMarkerCommand}},
    };
    // Each case gets a fresh buffer so that no pending state carries over from one case to the
    // next.
    for (const SequenceCase& c : cases) {
        CommandBufferImpl* buffer = Make();
        c.Record(*buffer);
        EXPECT_THAT(Types(*buffer), ElementsAreArray(c.Expected)) << c.Name;
        EXPECT_EQ(buffer->GetCommandCount(), c.Expected.size()) << c.Name;
    }
}

// A second rectangle wholly inside the first gives 0. The rectangle shifted down by 50 gives 4 +
// 16 + 32 when 0 is passed in, but 1 when EdgeFlags 1 is passed in.
TEST_F(RecordingSequence, IntersectedScissorsNameTheEdgesTheyKept)
{
    struct Case {
        Rect Second;
        int32_t EdgeFlags;
        int32_t Expected;
    };
    const Case cases[] = {
        {{0, 50, 0, 100, 100}, 0, 4 + 16 + 32},
        {{-10, -10, 0, 50, 200}, 0, 4 + 8 + 16},
        {{20, 20, 0, 10, 10}, 0, 0},
        {{0, 50, 0, 100, 100}, 1, 1},
    };
    for (const Case& c : cases) {
        CommandBufferImpl* buffer = Make();
        // Both clips are still pending at the draw, so they reach the stream as a single scissor
        // record at index 1, right after the reset.
        buffer->ClipRect(Rect{0, 0, 0, 100, 100}, 0, 1);
        buffer->ClipRect(c.Second, 2, c.EdgeFlags);
        buffer->FillRect(Box, PaintOfKind(1));
        const auto records = Decode(*buffer);
        ASSERT_EQ(records[1].Type, T::ClipRectWithScissorsCommand);
        EXPECT_EQ(records[1].As<ClipRectWithScissorsCommand>().EdgeFlags, c.Expected) << c.Second.X;
    }
}

TEST_F(RecordingSequence, ARotatedClipThatHoldsTheClipBoundsRecordsNothing)
{
    CommandBufferImpl* buffer = Make();
    // Under a rotation, each ClipRect that narrows the clip adds a ClipRect entry between scissor
    // records. The 300-wide second clip holds the first one and adds nothing, while the small
    // third clip adds its own entry.
    buffer->Rotate(0.1f);
    buffer->ClipRect(Rect{0, 0, 0, 10, 10}, 0, 1);
    buffer->ClipRect(Rect{-100, -100, 0, 300, 300}, 2, 1);
    buffer->FillRect(Box, PaintOfKind(1));
    buffer->ClipRect(Rect{2, 2, 0, 3, 3}, 2, 1);
    buffer->FillRect(Box, PaintOfKind(1));
    EXPECT_THAT(Types(*buffer), ElementsAre(T::ResetClipCommand, T::ClipRectWithScissorsCommand, T::SetTransformCommand,
                                            T::ClipRectCommand, T::ClipRectWithScissorsCommand, T::FillRectCommand,
                                            T::ClipRectWithScissorsCommand, T::ClipRectCommand,
                                            T::ClipRectWithScissorsCommand, T::FillRectCommand))
        << "one clip entry per rotated ClipRect that narrows the clip";
}

TEST_F(RecordingSequence, FillRectTakesTheHairlineFormForThinRectanglesOfTheLineKinds)
{
    struct Case {
        int32_t Kind;
        float Width;
        float Scale;
        RecordedCommandType Expected;
    };
    const Case cases[] = {
        {3, 0.5f, 1.0f, T::FillHairlineRectCommand}, {1, 0.5f, 1.0f, T::FillRectCommand},
        {2, 0.5f, 1.0f, T::FillHairlineRectCommand}, {4, 0.5f, 1.0f, T::FillHairlineRectCommand},
        {7, 0.5f, 1.0f, T::FillHairlineRectCommand}, {3, 0.5f, 4.0f, T::FillRectCommand},
        {3, 2.0f, 1.0f, T::FillRectCommand},         {3, 2.0f, 0.25f, T::FillHairlineRectCommand},
    };
    for (const Case& c : cases) {
        CommandBufferImpl* buffer = Make();
        // The scale comes first so that the rectangle is drawn under it.
        buffer->Scale(c.Scale, c.Scale);
        buffer->FillRect(Rect{0, 0, 0, c.Width, 10.0f}, PaintOfKind(c.Kind));
        // Apparent width is width times scale. For kind 3, 0.5 × 1 and 2 × 0.25 give 0.5 and the
        // hairline form, while 0.5 × 4 and 2 × 1 give 2 and the plain form. Kinds 2, 4 and 7 also
        // take the hairline form at 0.5; kind 1 stays plain. Only the last record is checked,
        // because the first is the transform.
        EXPECT_EQ(Types(*buffer).back(), c.Expected) << "kind " << c.Kind << " width " << c.Width;
    }
}

TEST_F(RecordingSequence, RoundedRectangleRadiiAreClampedToTheRectangle)
{
    CommandBufferImpl* buffer = Make();
    // Radii of 10 on a rectangle 15 wide come down to 7.5, half that width.
    buffer->FillRoundedRect(Rect{0, 0, 0, 15, 40}, CornerRadii{10, 10, 10, 10}, PaintOfKind(1));
    // Records 1 and 2 are the fill and the stroke, after the first draw's transform.
    buffer->StrokeRoundedRect(Rect{0, 0, 0, 100, 100}, CornerRadii{1, 2, 3, 4}, PaintOfKind(1));
    const auto records = Decode(*buffer);
    const auto fill = records[1].As<FillRoundedRectCommand>();
    EXPECT_FLOAT_EQ(fill.Radii.TopLeft, 7.5f);
    EXPECT_FLOAT_EQ(fill.Radii.TopRight, 7.5f);
    EXPECT_FLOAT_EQ(fill.Radii.BottomRight, 7.5f);
    EXPECT_FLOAT_EQ(fill.Radii.BottomLeft, 7.5f);
    const auto stroke = records[2].As<StrokeRoundedRectCommand>();
    EXPECT_FLOAT_EQ(stroke.Radii.BottomLeft, 4.0f) << "radii that fit stay";
}

TEST_F(RecordingSequence, ImplicitOpacityStacksFiveDeepAndPopsInReverse)
{
    CommandBufferImpl* buffer = Make();
    const float factors[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    // Opacities multiply: five pushes of 0.5 give 0.5^5 = 1/32 for the first fill, three pops
    // leave 0.25, and two more leave 1. The sixth pop has nothing to remove, so it only logs the
    // assert.
    for (float factor : factors)
        buffer->PushImplicitOpacity(factor);
    buffer->FillRect(Box, PaintOfKind(1, 1.0f));
    for (int i = 0; i < 3; ++i)
        buffer->PopImplicitOpacity();
    buffer->FillRect(Box, PaintOfKind(1, 1.0f));
    buffer->PopImplicitOpacity();
    buffer->PopImplicitOpacity();
    buffer->FillRect(Box, PaintOfKind(1, 1.0f));
    buffer->PopImplicitOpacity();
    buffer->FillRect(Box, PaintOfKind(1, 1.0f));
    const auto records = Decode(*buffer);
    EXPECT_FLOAT_EQ(records[1].As<FillRectCommand>().Color.Alpha, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(records[2].As<FillRectCommand>().Color.Alpha, 0.25f);
    EXPECT_FLOAT_EQ(records[3].As<FillRectCommand>().Color.Alpha, 1.0f);
    EXPECT_FLOAT_EQ(records[4].As<FillRectCommand>().Color.Alpha, 1.0f) << "an unmatched pop changes nothing";
    EXPECT_THAT(Logged(), ElementsAre("Assert failure: Popping implicit opacity without having pushed one. Use "
                                      "CommandBufferImpl::PushImplicitOpacity first "));
}

// Alpha first, then blue, green and red: readers that reverse the three
// colour words get red, green, blue.
TEST_F(RecordingSequence, ColoursAreRecordedAlphaFirstThenBlueGreenRed)
{
    // Opacity 0.5 times paint alpha 0.8 gives 0.4, the first of the four raw float words read at
    // the colour's offset.
    CommandBufferImpl* buffer = Make();
    buffer->PushImplicitOpacity(0.5f);
    Paint paint = PaintOfKind(3, 0.8f);
    paint.PaintColor.Red = 0.1f;
    paint.PaintColor.Green = 0.2f;
    paint.PaintColor.Blue = 0.3f;
    buffer->FillRect(Box, paint);
    const DecodedRecord record = Decode(*buffer)[1];
    float words[4];
    std::memcpy(words, record.Bytes.data() + offsetof(FillRectCommand, Color), sizeof(words));
    EXPECT_THAT(std::vector<float>(words, words + 4), ElementsAre(0.4f, 0.3f, 0.2f, 0.1f));
}

TEST_F(RecordingSequence, TheAlphaByteIsTheTruncatedAlphaTimesOpacity)
{
    CommandBufferImpl* buffer = Make();
    // Paint alpha 0.999 times opacity 0.5 is 0.4995, which the record stores as byte 127; the
    // image id is recorded unchanged.
    buffer->PushImplicitOpacity(0.5f);
    Paint paint = PaintOfKind(1, 0.999f);
    buffer->DrawImage(Image{3}, Box, Box, paint);
    const auto image = Decode(*buffer)[1].As<DrawImageCommand>();
    EXPECT_EQ(image.Alpha, 127u);
    EXPECT_EQ(image.ImageId, 3);
}

TEST_F(RecordingSequence, RestoreAndRestoreToCheckTheirIds)
{
    CommandBufferImpl* buffer = Make();
    // Both calls find no saved state and only log. Save hands out ids from 1, so the two saves
    // below get 1 and 2.
    buffer->Restore(1);
    buffer->RestoreTo(0);
    const uint32_t first = buffer->Save(2);
    buffer->Translate(5.0f, 0.0f);
    const uint32_t second = buffer->Save(2);
    buffer->Translate(7.0f, 0.0f);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // Id 3 exceeds the two saves and 0 names no state, so both calls only log. RestoreTo(first)
    // then returns to the state the first Save stored, when the x translation in M[3] was still 0.
    buffer->RestoreTo(3);
    buffer->RestoreTo(0);
    buffer->RestoreTo(first);
    Matrix4 transform;
    buffer->GetTransform(transform);
    EXPECT_EQ(transform.M[3], 0.0f) << "the first state is applied";
    // RestoreTo(first) removed both saved states, so this Restore finds none and logs again.
    buffer->Restore(1);
    EXPECT_THAT(Logged(),
                ElementsAre("Called Restore on a command buffer which doesn't have any states to restore!",
                            "Assert failure: Called RestoreTo on a command buffer that hasn't enough Save commands ",
                            "Assert failure: Called RestoreTo on a command buffer that hasn't enough Save commands ",
                            "Assert failure: Called RestoreTo on a command buffer that hasn't enough Save commands ",
                            "Called Restore on a command buffer which doesn't have any states to restore!"));
}

TEST_F(RecordingSequence, RestoreWithAnotherIdStillRestoresTheLastState)
{
    CommandBufferImpl* buffer = Make();
    buffer->Save(2);
    buffer->Translate(5.0f, 0.0f);
    buffer->Save(2);
    buffer->Translate(5.0f, 0.0f);
    // The top state has id 2. Restore(1) logs the mismatch but still pops that state, leaving the
    // first translation of 5.
    buffer->Restore(1);
    Matrix4 transform;
    buffer->GetTransform(transform);
    EXPECT_EQ(transform.M[3], 5.0f);
    EXPECT_THAT(Logged(), ElementsAre("Assert failure: Trying to restore the last saved state, but the id of the "
                                      "state doesn't match. "));
}

// 0 is no state's id: a failed Save answers it, and restoring it changes
// nothing, whatever is saved.
TEST_F(RecordingSequence, IdZeroRestoresNothing)
{
    CommandBufferImpl* buffer = Make();
    buffer->Save(2);
    buffer->Translate(5.0f, 0.0f);
    // FailAfter(0) makes the next allocation fail, so the second Save cannot store its state; it
    // logs and answers 0.
    m_Allocator.FailAfter(0);
    EXPECT_EQ(buffer->Save(2), 0u);
    m_Allocator.NeverFail();
    buffer->Translate(7.0f, 0.0f);
    // Restoring id 0 logs and changes nothing, so both translations remain: 5 + 7 = 12.
    buffer->Restore(0);
    Matrix4 transform;
    buffer->GetTransform(transform);
    EXPECT_EQ(transform.M[3], 12.0f);
    EXPECT_THAT(Logged(),
                ElementsAre("Unable to save the command buffer's state: out of memory!",
                            "Assert failure: Called RestoreTo on a command buffer that hasn't enough Save commands "));
}

// Without room to save the transform, a path under a scale is tessellated
// unscaled and drawn with the whole transform.
TEST_F(RecordingSequence, APathWhoseScaleCannotBeSavedKeepsTheWholeTransform)
{
    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->Rect(Rect{0, 0, 0, 10, 10});
    CommandBufferImpl* buffer = NewCommandBuffer(4096, nullptr, nullptr, {}, 0, -1);
    ASSERT_NE(buffer, nullptr);
    m_Buffers.push_back(buffer);
    buffer->Scale(2.0f, 2.0f);
    // Four fills leave room in the path list and one saved-state slot, which
    // the host's Save takes: the next path's Save must grow the stack.
    for (int i = 0; i < 4; ++i)
        buffer->FillPath(path, PaintOfKind(1));
    buffer->Save(2);
    m_Allocator.FailAfter(0);
    // With allocation failing, the fifth path is recorded with the whole transform. Records 0 to 4
    // are the transform and the four earlier fills; record 5 is a transform with scale 2 and
    // record 6 a fill tessellated at scale 1. The buffer's transform still has scale 2 afterwards.
    buffer->FillPath(path, PaintOfKind(1));
    m_Allocator.NeverFail();
    EXPECT_EQ(path->Release(), 0u);
    const auto records = Decode(*buffer);
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[5].As<SetTransformCommand>().Matrix.Elements[0], 2.0f);
    EXPECT_EQ(records[6].As<FillPathCommand>().TessellationScale.X, 1.0f);
    Matrix4 after;
    buffer->GetTransform(after);
    EXPECT_EQ(after.M[0], 2.0f);
}

TEST_F(RecordingSequence, DashesWithABadValueAreRecordedUndashedAndBadCountsAreRefused)
{
    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->MoveTo({0, 0});
    path->LineTo({10, 10});
    CommandBufferImpl* buffer = Make();
    const float bad[] = {4.0f, -1.0f};
    const float odd[] = {4.0f, 1.0f, 2.0f};
    const float good[] = {4.0f, 2.0f};
    // Trace: the undashed stroke gives the transform and record 1. The negative dash value is
    // recorded as undashed, with count 0, offset 0 and first dash -1 despite its offset of 3. The
    // odd count and the null data are refused without records. The good pair is recorded with
    // offset 1.5, and its values are stored from index 0.
    buffer->StrokePath(path, PaintOfKind(1), nullptr);
    const DashDescription badDash{bad, 2, 3.0f};
    const DashDescription oddDash{odd, 3, 0.0f};
    const DashDescription nullDash{nullptr, 2, 0.0f};
    const DashDescription goodDash{good, 2, 1.5f};
    buffer->StrokePath(path, PaintOfKind(1), &badDash);
    buffer->StrokePath(path, PaintOfKind(1), &oddDash);
    buffer->StrokePath(path, PaintOfKind(1), &nullDash);
    buffer->StrokePath(path, PaintOfKind(1), &goodDash);
    EXPECT_EQ(path->Release(), 0u);
    const auto records = Decode(*buffer);
    ASSERT_EQ(records.size(), 4u);
    const auto undashed = records[2].As<StrokePathCommand>();
    EXPECT_EQ(undashed.DashCount, 0u);
    EXPECT_EQ(undashed.DashOffset, 0.0f);
    EXPECT_EQ(undashed.FirstDash, -1);
    const auto dashed = records[3].As<StrokePathCommand>();
    EXPECT_EQ(dashed.DashCount, 2u);
    EXPECT_EQ(dashed.DashOffset, 1.5f);
    EXPECT_EQ(dashed.FirstDash, 0);
    EXPECT_EQ(buffer->DashValues()[1], 2.0f);
    // After these strokes the buffer reports that it uses the stencil.
    EXPECT_TRUE(buffer->UsesStencil());
    EXPECT_THAT(Logged(), ElementsAre("Cannot stroke a dashed path which has negative/infinite values for the dashes!",
                                      "Assert failure: Dashed strokes expect an even size of the dash array! ",
                                      "Assert failure: Null dash data/array count passed for dash stroke! "));
}

TEST_F(RecordingSequence, ThePathKeepsItsGeometryAsRecorded)
{
    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->MoveTo({0, 0});
    path->LineTo({10, 10});
    CommandBufferImpl* buffer = Make();
    buffer->FillPath(path, PaintOfKind(1));
    // The caller extends the path after recording, yet the buffer's path keeps the 2 points it
    // had; the fill refers to it as index 0, with tessellation scale 1.
    path->LineTo({20, 0});
    EXPECT_EQ(path->Release(), 0u);
    ASSERT_EQ(buffer->Paths().Size(), 1u);
    EXPECT_EQ(buffer->Paths()[0]->PointCount(), 2u);
    const auto fill = Decode(*buffer)[1].As<FillPathCommand>();
    EXPECT_EQ(fill.PathIndex, 0u);
    EXPECT_EQ(fill.TessellationScale.X, 1.0f);
}

TEST_F(RecordingSequence, PathsUnderAScaleAreTessellatedAtItAndDrawnWithoutIt)
{
    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->Rect(Rect{0, 0, 0, 10, 10});
    CommandBufferSettings settings;
    settings.ScaleAware = 1;
    CommandBufferImpl* buffer = Make(settings);
    // The recorded transform keeps the translation 7 at element 3 but has its scale taken out, so
    // elements 0 and 5 are near 1. The fill carries the 2 by 3 scale as its tessellation scale.
    // After recording, GetTransform reports scale 2 again and IsScaled is true.
    buffer->Translate(7.0f, 9.0f);
    buffer->Scale(2.0f, 3.0f);
    buffer->FillPath(path, PaintOfKind(1));
    EXPECT_EQ(path->Release(), 0u);
    const auto records = Decode(*buffer);
    ASSERT_EQ(records.size(), 2u);
    const auto transform = records[0].As<SetTransformCommand>();
    EXPECT_NEAR(transform.Matrix.Elements[0], 1.0f, 1e-5f);
    EXPECT_NEAR(transform.Matrix.Elements[5], 1.0f, 1e-5f);
    EXPECT_NEAR(transform.Matrix.Elements[3], 7.0f, 1e-5f);
    const auto fill = records[1].As<FillPathCommand>();
    EXPECT_NEAR(fill.TessellationScale.X, 2.0f, 1e-5f);
    EXPECT_NEAR(fill.TessellationScale.Y, 3.0f, 1e-5f);
    EXPECT_TRUE(buffer->IsScaled());
    Matrix4 after;
    buffer->GetTransform(after);
    EXPECT_EQ(after.M[0], 2.0f) << "the transform comes back after the record";
}

// Geometry made at the extracted scale, drawn with the recorded transform,
// must land where the transform current before put it, content scale
// included: paths and text agree.
TEST_F(RecordingSequence, ScaledContentKeepsTheImageOfPathsAndText)
{
    CommandBufferSettings settings;
    settings.ScaleAware = 1;
    CommandBufferImpl* parent = Make(settings);
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    Matrix4 composition;
    composition.M[0] = 2.0f;
    composition.M[5] = 2.0f;
    // A composition matrix scaling by 2, passed with 0 to ReservedMethod, gives the child a
    // content scale of 2; this is checked before anything is drawn.
    child->ReservedMethod(0, &composition);
    ASSERT_FLOAT_EQ(child->ContentScale(), 2.0f);
    child->Scale(3.0f, 3.0f);

    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->Rect(Rect{0, 0, 0, 10, 10});
    child->FillPath(path, PaintOfKind(1));
    child->StrokePath(path, PaintOfKind(1), nullptr);
    EXPECT_EQ(path->Release(), 0u);
    Paint text = PaintOfKind(1);
    text.TextSize = 10.0f;
    child->DrawTextRun("ab", 2, Point3{1.0f, 1.0f, 0.0f}, nullptr, text);

    float transformScale = 0.0f;
    std::vector<float> imageScales;
    // Each product multiplies a record's own scale by the x scale of the transform recorded before
    // it (text uses Size over TextSize). The fill, the stroke and the text must all give 3, the
    // Scale applied after the composition.
    for (const DecodedRecord& record : Decode(*child)) {
        if (record.Type == T::SetTransformCommand)
            transformScale = record.As<SetTransformCommand>().Matrix.Elements[0];
        else if (record.Type == T::FillPathCommand)
            imageScales.push_back(transformScale * record.As<FillPathCommand>().TessellationScale.X);
        else if (record.Type == T::StrokePathCommand)
            imageScales.push_back(transformScale * record.As<StrokePathCommand>().TessellationScale.X);
        else if (record.Type == T::DrawTextRunCommand)
            imageScales.push_back(transformScale * record.As<DrawTextRunCommand>().Size / text.TextSize);
    }
    ASSERT_EQ(imageScales.size(), 3u);
    for (float scale : imageScales)
        EXPECT_NEAR(scale, 3.0f, 1e-5f);
}

TEST_F(RecordingSequence, TextIsScaledInScaleAwareBuffers)
{
    CommandBufferSettings settings;
    settings.ScaleAware = 1;
    CommandBufferImpl* buffer = Make(settings);
    // In a scale-aware buffer under scale 2, the text origin x of 3 is recorded as 6 and the size
    // of 10 as 20; the four text bytes are stored in the buffer's text storage.
    buffer->Scale(2.0f, 2.0f);
    const Vec2 glyphs[] = {{1.0f, 2.0f}};
    const GlyphData glyphData{glyphs, 1};
    Paint paint = PaintOfKind(1);
    paint.TextSize = 10.0f;
    buffer->DrawTextRun("abcd", 4, Point3{3.0f, 4.0f, 0.0f}, &glyphData, paint);
    const auto text = Decode(*buffer)[1].As<DrawTextRunCommand>();
    EXPECT_FLOAT_EQ(text.X, 6.0f);
    EXPECT_FLOAT_EQ(text.Size, 20.0f);
    EXPECT_EQ(text.TextLength, 4u);
    EXPECT_EQ(text.GlyphCount, 4u);
    EXPECT_EQ(text.HasGlyphData, 1u);
    EXPECT_EQ(text.StyleValue68, 2);
    EXPECT_EQ(buffer->GlyphEntries()[0].Y, 4.0f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->TextBytes().Data()), 4), "abcd");
}

TEST_F(RecordingSequence, OwnClippingHandsTheScissorToTheSceneInsteadOfRecords)
{
    LibrarySettings& library = GetLibrarySettings();
    // Own clipping is a library-wide setting; it is switched off again before any assertion,
    // because a failing ASSERT would return early and leave it on for later tests.
    library.EnableOwnClipping = true;
    CommandBufferImpl* buffer = Make();
    // With own clipping, the value-0 clip writes only a clip reset before the next fill and hands
    // its 100-wide rectangle to OwnClips for record 3. The narrower value-2 clip goes to OwnClips
    // for the DrawImage at record 4, with edge flags 1. StrokeRect does not take own clipping, so
    // its scissor reaches the stream.
    buffer->FillRect(Box, PaintOfKind(1));
    buffer->ClipRect(Rect{0, 0, 0, 100, 100}, 0, 1);
    buffer->FillRect(Box, PaintOfKind(1));
    buffer->ClipRect(Rect{5, 5, 0, 50, 50}, 2, 1);
    buffer->DrawImage(Image{1}, Box, Box, PaintOfKind(1));
    buffer->StrokeRect(Box, PaintOfKind(1));
    library.EnableOwnClipping = false;

    // The scissor reaches the stream only for the draw without own clipping.
    EXPECT_THAT(Types(*buffer),
                ElementsAre(T::SetTransformCommand, T::FillRectCommand, T::ResetClipCommand, T::FillRectCommand,
                            T::DrawImageCommand, T::ClipRectWithScissorsCommand, T::StrokeRectCommand));
    ASSERT_EQ(buffer->OwnClips().Size(), 2u);
    const OwnClipEntry& first = buffer->OwnClips()[0];
    EXPECT_EQ(first.RecordIndex, 3u);
    EXPECT_EQ(first.Rect.Width, 100.0f);
    const OwnClipEntry& second = buffer->OwnClips()[1];
    EXPECT_EQ(second.RecordIndex, 4u) << "the DrawImage record";
    EXPECT_EQ(second.EdgeFlags, 1);
    EXPECT_EQ(second.Rect.X, 5.0f);
    EXPECT_EQ(second.Rect.Width, 50.0f);
    EXPECT_EQ(second.Scale[0], 1.0f);
}

// A scaled text run records the transform with its scale removed just before
// itself: its own clip must name the text record and carry that transform.
TEST_F(RecordingSequence, OwnClippingOfScaledTextNamesTheTextRecord)
{
    LibrarySettings& library = GetLibrarySettings();
    library.EnableOwnClipping = true;
    CommandBufferSettings settings;
    settings.ScaleAware = 1;
    CommandBufferImpl* buffer = Make(settings);
    buffer->Scale(2.0f, 2.0f);
    buffer->FillRect(Box, PaintOfKind(1));
    // This clip is set under scale 2. The text is drawn with the scale taken out, so its own clip
    // names record 4, has scale 1, and widens the 100-wide rectangle to 200.
    buffer->ClipRect(Rect{0, 0, 0, 100, 100}, 0, 1);
    buffer->DrawTextRun("ab", 2, Point3{1.0f, 1.0f, 0.0f}, nullptr, PaintOfKind(1));
    library.EnableOwnClipping = false;

    EXPECT_THAT(Types(*buffer), ElementsAre(T::SetTransformCommand, T::FillRectCommand, T::ResetClipCommand,
                                            T::SetTransformCommand, T::DrawTextRunCommand));
    ASSERT_EQ(buffer->OwnClips().Size(), 1u);
    const OwnClipEntry& own = buffer->OwnClips()[0];
    EXPECT_EQ(own.RecordIndex, 4u);
    EXPECT_EQ(own.Scale[0], 1.0f) << "the transform the text is drawn with";
    EXPECT_EQ(own.Rect.Width, 200.0f);
}

TEST_F(RecordingSequence, FlagsFollowTheirSetAndClearLists)
{
    // The second argument to Make gives a buffer whose overwrite flag starts set. After a kind-1
    // fill both flags are set; the quad clears the duplicate check, and a kind-0 fill clears the
    // overwrite flag.
    CommandBufferImpl* target = Make({}, 4);
    EXPECT_TRUE(target->OverwriteFlag());
    target->FillRect(Box, PaintOfKind(1));
    EXPECT_TRUE(target->OverwriteFlag()) << "a kind other than 0 keeps it";
    EXPECT_TRUE(target->DuplicateCheckFlag());
    target->FillQuad(Quad{}, PaintOfKind(1), 0);
    EXPECT_FALSE(target->DuplicateCheckFlag()) << "quads clear the duplicate check";
    target->FillRect(Box, PaintOfKind(0));
    EXPECT_FALSE(target->OverwriteFlag());

    CommandBufferImpl* plain = Make();
    // Without that argument the overwrite flag starts cleared, and the effect is refused with an
    // assert and records nothing.
    EXPECT_FALSE(plain->OverwriteFlag());
    plain->ApplyBlurEffectInRect(2.0f, Box);
    EXPECT_EQ(plain->GetCommandCount(), 0u);
    EXPECT_THAT(Logged(), ElementsAre("Assert failure: Effects are only supported on surfaces! "));
}

} // namespace
} // namespace mirzel::testing
