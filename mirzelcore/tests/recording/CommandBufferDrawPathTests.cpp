/*
 * Drives CommandBufferImpl through its drawing calls and compares the recorded bytes and record
 * types. ColouredPaint gives each index its own colour, extra value and sampling. BytesOf turns an
 * expected record into the bytes a decoded record must equal. DrawPaths makes buffers with a
 * chosen starting stream capacity, and each RecordingCase pairs a recorder with the own-clipping
 * setting it needs.
 */
#include "CommandBufferTestSupport.h"

#include "backend/PaintKinds.h"
#include "base/LibrarySettings.h"

#include <gmock/gmock.h>

#include <functional>

// The hot drawing calls build their records straight in the stream; FillRect
// and DrawImage take a separate way when state waits or the stream must
// grow. Both ways must give the same bytes, and the cached hairline scales
// must follow every transform that gets recorded.

namespace mirzel::testing {
namespace {

using ::testing::ElementsAre;

// Each channel cycles on a different period, so nearby indices rarely share a colour. For example,
// i = 2 gives red 0.75, green 0.5, blue 0.5, alpha 2/7, Extra 2 and sampling 0.
Paint ColouredPaint(int32_t kind, int i)
{
    Paint paint;
    paint.Kind = kind;
    paint.PaintColor = Color{1.0f - float(i % 5) * 0.125f, float(i % 3) * 0.25f, 0.5f, float(i % 7) / 7.0f};
    paint.Extra = i % 4;
    paint.ImageSampling = i % 2;
    return paint;
}

// Copies sizeof(record) bytes, padding included, so an equal result means every byte of the
// decoded record matches.
template <class Record> std::vector<uint8_t> BytesOf(const Record& record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof(record));
}

class DrawPaths : public CommandBufferTest {
protected:
    CommandBufferImpl* MakeWithCapacity(uint64_t capacity)
    {
        // EXPECT_NE is used rather than ASSERT, so the test goes on. The buffer is kept in
        // m_Buffers with the fixture's other buffers.
        CommandBufferImpl* buffer = NewCommandBuffer(capacity, nullptr, nullptr, CommandBufferSettings{}, 0, -1);
        EXPECT_NE(buffer, nullptr);
        m_Buffers.push_back(buffer);
        return buffer;
    }
};

struct RecordingCase {
    const char* Name;
    bool OwnClipping;
    std::function<void(CommandBufferImpl&)> Record;
};

// A stream that starts at 16 bytes grows on many of the draws; one of 1 MiB
// never does, so its draws go the direct way whenever no state waits.
TEST_F(DrawPaths, GrowingAndRoomyStreamsRecordTheSameBytes)
{
    const RecordingCase cases[] = {
        {"rectangles of every kind and width, with scales and opacity", false,
         [](CommandBufferImpl& b) {
             // The scale is applied at i = 5, 22, 39 and 56, and the opacity at 7, 30 and 53. This
             // puts state changes between draws at scattered points.
             for (int i = 0; i < 60; ++i) {
                 if (i % 17 == 5)
                     b.Scale(0.5f, 2.0f);
                 if (i % 23 == 7)
                     b.PushImplicitOpacity(0.75f);
                 // The widths cycle through 0, 0.5, 1 and 1.5, and each height is 1.5 minus the
                 // width. This mixes zero, thin and plain sizes.
                 const float width = float(i % 4) * 0.5f;
                 b.FillRect(Rect{float(i), 2.0f, 0.0f, width, 1.5f - width}, ColouredPaint(i % 8, i));
             }
         }},
        {"images between clips, saves and restores", false,
         [](CommandBufferImpl& b) {
             for (int i = 0; i < 60; ++i) {
                 // Each iteration restores to its own save id, so translations and clips do not
                 // pile up from one iteration to the next.
                 const uint32_t id = b.Save(3);
                 b.Translate(float(i % 5), 1.0f);
                 if (i % 3 == 0)
                     b.ClipRect(Rect{0, 0, 0, 50, 50}, i % 9 == 0 ? 0 : 2, 1);
                 if (i % 11 == 4)
                     b.ClipCircle(Circle{5, 5, 0, 4}, 2);
                 b.DrawImage(Image{uint32_t(i % 4)}, Rect{0, 0, 0, 8, 8}, Rect{float(i), 3.0f, 0.0f, 6.0f, 7.0f},
                             ColouredPaint(i % 3, i));
                 b.Restore(id);
             }
         }},
        {"both under own clipping", true,
         [](CommandBufferImpl& b) {
             for (int i = 0; i < 60; ++i) {
                 if (i % 6 == 0)
                     b.ClipRect(Rect{0, 0, 0, float(40 + i), 30}, 2, 1);
                 if (i % 2)
                     b.FillRect(Rect{1, 2, 0, 3, 4}, ColouredPaint(3, i));
                 else
                     b.DrawImage(Image{9}, Rect{0, 0, 0, 2, 2}, Rect{1, 2, 0, 3, 4}, ColouredPaint(1, i));
             }
         }},
    };
    LibrarySettings& library = GetLibrarySettings();
    for (const RecordingCase& c : cases) {
        // Own clipping is a library-wide setting, so it is set before either buffer records, and
        // it is put back to false after the loop.
        library.EnableOwnClipping = c.OwnClipping;
        CommandBufferImpl* growing = MakeWithCapacity(16);
        CommandBufferImpl* roomy = MakeWithCapacity(1 << 20);
        c.Record(*growing);
        c.Record(*roomy);
        // The growing stream must have grown, and the roomy one must still have its starting
        // capacity. Otherwise the two buffers would not have taken different paths.
        ASSERT_GT(growing->Stream().Capacity(), 16u) << c.Name;
        EXPECT_EQ(roomy->Stream().Capacity(), uint64_t(1 << 20)) << c.Name;
        ASSERT_EQ(growing->Stream().Length(), roomy->Stream().Length()) << c.Name;
        EXPECT_EQ(std::memcmp(growing->Stream().Data(), roomy->Stream().Data(), roomy->Stream().Length()), 0) << c.Name;
        EXPECT_EQ(growing->Stream().RecordCount(), roomy->Stream().RecordCount()) << c.Name;
        EXPECT_EQ(growing->GetCommandCount(), roomy->GetCommandCount()) << c.Name;
        EXPECT_EQ(growing->DrawCount(), roomy->DrawCount()) << c.Name;
        EXPECT_EQ(growing->OwnClips().Size(), roomy->OwnClips().Size()) << c.Name;
    }
    library.EnableOwnClipping = false;
}

TEST_F(DrawPaths, RecordsCarryEveryFieldOfTheCall)
{
    CommandBufferImpl* buffer = Make();
    // The pending opacity of 0.5 is why the image alpha below is halved.
    buffer->PushImplicitOpacity(0.5f);
    Paint paint = ColouredPaint(3, 2);
    paint.PaintColor = Color{0.75f, 0.125f, 0.25f, 0.375f};
    paint.Extra = -3;
    paint.ImageSampling = 5;
    // Its 0.5 width is expected to turn this fill into a hairline record.
    const Rect thin{1.5f, 2.5f, 0.25f, 0.5f, 8.0f};
    buffer->FillRect(thin, paint);
    buffer->DrawImage(Image{42}, Rect{1, 2, 3, 4, 5}, Rect{6, 7, 8, 9, 10}, paint);
    buffer->FillCircle(Circle{1, 2, 3, 4}, paint);
    buffer->FillRoundedRect(Rect{1, 2, 3, 10, 10}, CornerRadii{1, 2, 3, 4}, paint);

    FillHairlineRectCommand rect;
    rect.PaintKind = PaintKindSourceOver;
    rect.Rect = RecordedRect{1.5f, 2.5f, 0.25f, 0.5f, 8.0f};
    rect.Color = RecordedColor{.Alpha = 0.375f, .Blue = 0.375f, .Green = 0.25f, .Red = 0.125f};
    rect.PaintExtra = -3;
    DrawImageCommand image;
    image.PaintKind = PaintKindSourceOver;
    image.Alpha = 95; // 0.75 x 255 x 0.5, truncated
    image.Sampling = 5;
    image.PaintExtra = -3;
    image.ImageId = 42;
    image.Source = RecordedRect{1, 2, 3, 4, 5};
    image.Destination = RecordedRect{6, 7, 8, 9, 10};

    FillCircleCommand circle;
    circle.PaintKind = PaintKindSourceOver;
    circle.Circle = RecordedCircle{1, 2, 3, 4};
    circle.Color = rect.Color;
    FillRoundedRectCommand rounded;
    rounded.PaintKind = PaintKindSourceOver;
    rounded.Rect = RecordedRect{1, 2, 3, 10, 10};
    rounded.Color = rect.Color;
    rounded.Radii = RecordedCornerRadii{1, 2, 3, 4}; // they fit: unscaled

    const auto records = Decode(*buffer);
    // Record 0 comes before the draws and is not compared. The four draws follow it in call order.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].Bytes, BytesOf(rect));
    EXPECT_EQ(records[2].Bytes, BytesOf(image));
    EXPECT_EQ(records[3].Bytes, BytesOf(circle));
    EXPECT_EQ(records[4].Bytes, BytesOf(rounded));
}

struct HairlineCase {
    const char* Name;
    std::function<void(CommandBufferImpl&)> Record;
    std::vector<RecordedCommandType> Expected;
};

// A 2-wide rectangle is a hairline under a 0.25 scale and a plain one at
// scale 1; the scales come from the transform last recorded, whichever way
// it was recorded.
TEST_F(DrawPaths, TheHairlineTestFollowsTheRecordedTransform)
{
    // The shared 2×2 rectangle and paint let each case differ only in the transform that is in
    // force.
    const Rect two{0, 0, 0, 2, 2};
    const Paint line = ColouredPaint(3, 0);
    const HairlineCase cases[] = {
        {"scale, then back through restore",
         [&](CommandBufferImpl& b) {
             const uint32_t id = b.Save(2);
             b.Scale(0.25f, 0.25f);
             b.FillRect(two, line);
             b.Restore(id);
             b.FillRect(two, line);
         },
         {T::SetTransformCommand, T::FillHairlineRectCommand, T::SetTransformCommand, T::FillRectCommand}},
        {"the draw's transform recorded for a clip entry",
         [&](CommandBufferImpl& b) {
             b.FillRect(two, line);
             b.Scale(0.25f, 0.25f);
             b.ClipRoundedRect(Rect{0, 0, 0, 8, 8}, CornerRadii{1, 1, 1, 1}, 2);
             b.FillRect(two, line);
         },
         {T::SetTransformCommand, T::FillRectCommand, T::ClipRectWithScissorsCommand, T::SetTransformCommand,
          T::ClipRoundedRectCommand, T::ClipRectWithScissorsCommand, T::FillHairlineRectCommand}},
        {"a transform set back to the recorded one records nothing",
         [&](CommandBufferImpl& b) {
             b.Scale(0.25f, 0.25f);
             b.FillRect(two, line);
             Matrix4 same;
             b.GetTransform(same);
             b.SetTransform(same);
             b.FillRect(two, line);
             b.SetTransform(Matrix4{});
             b.FillRect(two, line);
         },
         {T::SetTransformCommand, T::FillHairlineRectCommand, T::FillHairlineRectCommand, T::SetTransformCommand,
          T::FillRectCommand}},
    };
    for (const HairlineCase& c : cases) {
        CommandBufferImpl* buffer = Make();
        c.Record(*buffer);
        EXPECT_EQ(Types(*buffer), c.Expected) << c.Name;
    }
}

} // namespace
} // namespace mirzel::testing
