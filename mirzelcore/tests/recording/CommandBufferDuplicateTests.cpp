/*
 * Checks CommandBufferImpl::IsDuplicateOf by recording two buffers from a pair of recorders and
 * expecting a fixed answer in both directions. The cases cover equal buffers, a change in one
 * recorded field for each compared draw type, shifts that an origin recorded through
 * ReservedMethod(8) makes up for, float tolerances for radii and transforms, and command types
 * whose presence makes the check fail. DuplicateCheck keeps a single Path created on first use and
 * releases it in TearDown.
 */
#include "CommandBufferTestSupport.h"

#include <mirzel/Path.h>

#include <functional>

namespace mirzel::testing {
namespace {

using Recorder = std::function<void(CommandBufferImpl&)>;

struct PairCase {
    const char* Name;
    Recorder A;
    Recorder B;
    bool Duplicate;
};

class DuplicateCheck : public CommandBufferTest {
protected:
    void TearDown() override
    {
        // The path exists only if a test asked for it, and it is released before the base teardown
        // runs.
        if (m_Path)
            m_Path->Release();
        CommandBufferTest::TearDown();
    }

    Path* SomePath()
    {
        // Created once per test, so every call returns the same Path. This is what "the same path
        // data" compares.
        if (!m_Path) {
            m_Path = Path::Create();
            m_Path->Rect(Rect{ 0, 0, 0, 5, 5 });
        }
        return m_Path;
    }

    Path* m_Path = nullptr;
};

// One draw of every compared type, with one value taken from `v`.
Recorder Everything(float v, float dx = 0.0f, float width = 30.0f)
{
    // v changes only the first rectangle's paint, dx shifts every x position, and width changes
    // the shared box. Each parameter therefore alters a known set of fields.
    return [=](CommandBufferImpl& b) {
        const Rect box{ 10.0f + dx, 20.0f, 0.0f, width, 40.0f };
        b.Clear(Color{ 0, 0, 0, 0 }, false);
        b.FillRect(box, PaintOfKind(1, v));
        b.FillCircle(Circle{ 5.0f + dx, 5.0f, 0.0f, 3.0f }, PaintOfKind(1));
        b.FillRoundedRect(box, CornerRadii{ 1, 2, 3, 4 }, PaintOfKind(1));
        b.FillEllipse(box, PaintOfKind(1));
        b.StrokeRect(box, PaintOfKind(1));
        b.StrokeCircle(Circle{ 5.0f + dx, 5.0f, 0.0f, 3.0f }, PaintOfKind(1));
        b.StrokeRoundedRect(box, CornerRadii{ 1, 2, 3, 4 }, PaintOfKind(1));
        b.StrokeEllipse(box, PaintOfKind(1));
        b.DrawImage(Image{ 1 }, Rect{ 0, 0, 0, 8, 8 }, box, PaintOfKind(1));
        b.DrawImageRepeated(Image{ 1 }, Rect{ 0, 0, 0, 8, 8 }, box, Vec2{}, Vec2{ 1, 1 }, 0, PaintOfKind(1));
        b.PushMarker("m");
        b.PopMarker();
    };
}

Recorder WithOrigin(Recorder record, Rect origin)
{
    return [=](CommandBufferImpl& b) {
        Rect stored = origin;
        // The origin is passed through ReservedMethod(8) ahead of every draw. Two buffers whose
        // origins differ in x by the same amount as their draws (5) are expected to match.
        b.ReservedMethod(8, &stored);
        record(b);
    };
}

TEST_F(DuplicateCheck, PairsCompareByTheirRecordedFields)
{
    const Paint paint = PaintOfKind(1);
    const Rect box{ 10, 20, 0, 30, 40 };
    const Rect source{ 0, 0, 0, 8, 8 };
    const float dashes[] = { 2.0f, 1.0f };
    const float otherDashes[] = { 2.0f, 3.0f };
    const DashDescription dash{ dashes, 2, 0.0f };
    const DashDescription otherDash{ otherDashes, 2, 0.0f };
    Paint capped = paint;
    capped.LineCap = 1;
    Paint sampled = paint;
    sampled.ImageSampling = 2;
    Paint extra = paint;
    extra.Extra = 5;
    Path* path = SomePath();
    // This path has the same rectangle as SomePath, yet the pair that uses it is expected not to
    // match. Equal geometry in a separate Path is not treated as the same path data.
    Path* otherPath = Path::Create();
    otherPath->Rect(Rect{ 0, 0, 0, 5, 5 });

    const std::vector<PairCase> cases = {
        { "equal buffers", Everything(1.0f), Everything(1.0f), true },
        { "a colour", Everything(1.0f), Everything(0.5f), false },
        { "a width", Everything(1.0f), Everything(1.0f, 0.0f, 31.0f), false },
        { "a shift without origins", Everything(1.0f), Everything(1.0f, 5.0f), false },
        { "a shift matched by the origins", WithOrigin(Everything(1.0f), Rect{ 0, 0, 0, 100, 100 }),
          WithOrigin(Everything(1.0f, 5.0f), Rect{ 5, 0, 0, 100, 100 }), true },
        { "origins of another size", WithOrigin(Everything(1.0f), Rect{ 0, 0, 0, 100, 100 }),
          WithOrigin(Everything(1.0f), Rect{ 0, 0, 0, 100, 101 }), false },
        { "a different third word of the origin", WithOrigin(Everything(1.0f), Rect{ 0, 0, 0, 100, 100 }),
          WithOrigin(Everything(1.0f), Rect{ 0, 0, std::bit_cast<float>(uint32_t(4)), 100, 100 }), false },
        { "the clear's reset byte", [](CommandBufferImpl& b) { b.Clear(Color{}, false); },
          [](CommandBufferImpl& b) { b.Clear(Color{}, true); }, false },
        { "equal clears", [](CommandBufferImpl& b) { b.Clear(Color{}, true); },
          [](CommandBufferImpl& b) { b.Clear(Color{}, true); }, true },
        { "paint extra of a rectangle", [&](CommandBufferImpl& b) { b.FillRect(box, paint); },
          [&](CommandBufferImpl& b) { b.FillRect(box, extra); }, false },
        { "a circle's radius",
          [&](CommandBufferImpl& b) {
              b.FillCircle(Circle{ 1, 1, 0, 2 }, paint);
          },
          [&](CommandBufferImpl& b) {
              b.FillCircle(Circle{ 1, 1, 0, 3 }, paint);
          },
          false },
        { "radii within the tolerance",
          [&](CommandBufferImpl& b) {
              b.FillRoundedRect(box, CornerRadii{ 1, 2, 3, 4 }, paint);
          },
          [&](CommandBufferImpl& b) {
              b.FillRoundedRect(box, CornerRadii{ 1, 2, 3, 4.0005f }, paint);
          },
          true },
        { "radii beyond the tolerance",
          [&](CommandBufferImpl& b) {
              b.FillRoundedRect(box, CornerRadii{ 1, 2, 3, 4 }, paint);
          },
          [&](CommandBufferImpl& b) {
              b.FillRoundedRect(box, CornerRadii{ 1, 2, 3, 4.01f }, paint);
          },
          false },
        { "image sampling", [&](CommandBufferImpl& b) { b.DrawImage(Image{ 1 }, source, box, paint); },
          [&](CommandBufferImpl& b) { b.DrawImage(Image{ 1 }, source, box, sampled); }, false },
        { "image id", [&](CommandBufferImpl& b) { b.DrawImage(Image{ 1 }, source, box, paint); },
          [&](CommandBufferImpl& b) { b.DrawImage(Image{ 2 }, source, box, paint); }, false },
        { "repeat flags",
          [&](CommandBufferImpl& b) {
              b.DrawImageRepeated(Image{ 1 }, source, box, Vec2{}, Vec2{ 1, 1 }, 0, paint);
          },
          [&](CommandBufferImpl& b) {
              b.DrawImageRepeated(Image{ 1 }, source, box, Vec2{}, Vec2{ 1, 1 }, 1, paint);
          },
          false },
        { "repeat scale",
          [&](CommandBufferImpl& b) {
              b.DrawImageRepeated(Image{ 1 }, source, box, Vec2{}, Vec2{ 1, 1 }, 0, paint);
          },
          [&](CommandBufferImpl& b) {
              b.DrawImageRepeated(Image{ 1 }, source, box, Vec2{}, Vec2{ 1, 2 }, 0, paint);
          },
          false },
        { "the same path data", [&](CommandBufferImpl& b) { b.FillPath(path, paint); },
          [&](CommandBufferImpl& b) { b.FillPath(path, paint); }, true },
        { "other path data", [&](CommandBufferImpl& b) { b.FillPath(path, paint); },
          [&](CommandBufferImpl& b) { b.FillPath(otherPath, paint); }, false },
        { "stroke caps", [&](CommandBufferImpl& b) { b.StrokePath(path, paint, nullptr); },
          [&](CommandBufferImpl& b) { b.StrokePath(path, capped, nullptr); }, false },
        { "dash values", [&](CommandBufferImpl& b) { b.StrokePath(path, paint, &dash); },
          [&](CommandBufferImpl& b) { b.StrokePath(path, paint, &otherDash); }, false },
        { "equal dashes", [&](CommandBufferImpl& b) { b.StrokePath(path, paint, &dash); },
          [&](CommandBufferImpl& b) { b.StrokePath(path, paint, &dash); }, true },
        { "a transform within 1e-5",
          [&](CommandBufferImpl& b) {
              b.Translate(1.0f, 0.0f);
              b.FillRect(box, paint);
          },
          [&](CommandBufferImpl& b) {
              b.Translate(1.000001f, 0.0f);
              b.FillRect(box, paint);
          },
          true },
        { "another transform",
          [&](CommandBufferImpl& b) {
              b.Translate(1.0f, 0.0f);
              b.FillRect(box, paint);
          },
          [&](CommandBufferImpl& b) {
              b.Translate(1.1f, 0.0f);
              b.FillRect(box, paint);
          },
          false },
        { "a draw count", [&](CommandBufferImpl& b) { b.FillRect(box, paint); },
          [&](CommandBufferImpl& b) {
              b.FillRect(box, paint);
              b.FillRect(box, paint);
          },
          false },
        { "a type that is not compared clears the check", [&](CommandBufferImpl& b) { b.FillQuad(Quad{}, paint, 0); },
          [&](CommandBufferImpl& b) { b.FillQuad(Quad{}, paint, 0); }, false },
        { "clips are not compared",
          [&](CommandBufferImpl& b) {
              b.ClipCircle(Circle{ 1, 1, 0, 1 }, 1);
              b.FillRect(box, paint);
          },
          [&](CommandBufferImpl& b) {
              b.ClipCircle(Circle{ 1, 1, 0, 1 }, 1);
              b.FillRect(box, paint);
          },
          false },
    };
    for (const PairCase& c : cases) {
        CommandBufferImpl* a = Make();
        CommandBufferImpl* b = Make();
        c.A(*a);
        c.B(*b);
        // The check is run both ways, so an answer that depended on which buffer came first would
        // fail.
        EXPECT_EQ(a->IsDuplicateOf(*b), c.Duplicate) << c.Name;
        EXPECT_EQ(b->IsDuplicateOf(*a), c.Duplicate) << c.Name;
    }
    // The second path belongs to this test alone. The fixture releases only m_Path.
    otherPath->Release();
}

} // namespace
} // namespace mirzel::testing
