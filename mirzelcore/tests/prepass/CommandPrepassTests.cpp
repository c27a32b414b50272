/*
 * Tests PrepassCommands, which walks a recorded CommandStream once. The walk files its commands
 * into BatchItems, counts draws per kind, and adjusts records in place for content scale, linear
 * colours and own-clip fix-ups. The fixture appends records with Add, which also counts them, and
 * Run points a PrepassSource at the stream and calls the walk with the fixture's environment,
 * whose image and sampler lookups are the fakes below. Tests read records back at byte offsets
 * with RecordAt. When AdjustedLength points at m_Adjusted, a second Run over the same stream can
 * be checked not to adjust anything twice. PathPrepassTest adds a fake tessellator that records
 * its requests.
 */
#include "ScratchTestSupport.h"

#include "ShaderTestSupport.h"
#include "backend/PaintKinds.h"
#include "math/Rect.h"
#include "path/SharedPathData.h"
#include "prepass/CommandPrepass.h"
#include "recording/CommandBufferImpl.h"
#include "recording/CommandStream.h"
#include "recording/RecordedCommands.h"
#include "recording/Shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::ScratchMemoryTest;

// Tolerance for bounds that pass through float arithmetic such as snapping and transforming.
constexpr float Eps = 1e-4f;

Matrix4 Identity()
{
    Matrix4 m;
    // Zeroes all sixteen elements, then sets the diagonal elements 0, 5, 10 and 15 to one.
    std::memset(m.M, 0, sizeof(m.M));
    m.M[0] = m.M[5] = m.M[10] = m.M[15] = 1.0f;
    return m;
}

SetTransformCommand Transform(float tx, float ty, float scale = 1.0f)
{
    SetTransformCommand t;
    const Matrix4 id = Identity();
    std::memcpy(t.Matrix.Elements, id.M, sizeof(id.M));
    // Elements 0 and 5 are the x and y scale terms and 3 and 7 are the translations. For example,
    // Transform(10, -4, 3) scales by 3 and moves by (10, -4).
    t.Matrix.Elements[0] = t.Matrix.Elements[5] = scale;
    t.Matrix.Elements[3] = tx;
    t.Matrix.Elements[7] = ty;
    return t;
}

// Only ids 7 and 8 are found, each giving texture 100 + id and tag 55, and only 7 is
// premultiplied. Every other id is reported missing.
bool FindTestImage(void*, int32_t id, PrepassImage& out)
{
    if (id != 7 && id != 8)
        return false;
    out.TextureId = 100 + id;
    out.Tag = 55;
    out.Premultiplied = id == 7;
    return true;
}

int32_t TestSampler(void*, uint32_t filter, uint32_t u, uint32_t v)
{
    // Builds the result from its arguments, so a test can tell which sampler it was given. For
    // example, filter 0 with u and v both 0 gives 200.
    return int32_t(200 + filter * 10 + u + v);
}

class CommandPrepassTest : public ScratchMemoryTest {
public:
    template <class Record> void Add(const Record& record)
    {
        // Append writes the record's bytes, and CountRecord bumps the count that Run passes as
        // CommandCount. Bytes written through Reserve are not counted.
        ASSERT_TRUE(m_Stream->Append(record));
        m_Stream->CountRecord();
    }

protected:
    void SetUp() override
    {
        ScratchMemoryTest::SetUp();
        ThreadScratchScope::Enter();
        m_Stream.emplace();
        ASSERT_TRUE(m_Stream->Initialize(256));
        // Both key tables start as the identity over all 84 entries; RowsTable later rewrites
        // m_Mapping.
        for (uint32_t i = 0; i < 84; ++i) {
            m_VertexShaders[i] = i;
            m_Mapping[i] = i;
        }
        // RowsTable changes m_Mapping after SetUp and expects the change to show in the keys, so
        // the tables refer to these member arrays.
        m_Env.Keys = PipelineKeyTables{m_VertexShaders, m_Mapping};
        m_Env.FindImage = FindTestImage;
        m_Env.GetSampler = TestSampler;
        m_Env.LinearClampSampler = 3;
        m_Env.PointClampSampler = 4;
        m_Env.ReportedTypes = &m_Reported;
    }
    void TearDown() override
    {
        // Cleared before the stream is reset, because items hold pointers into the stream's bytes,
        // as Outcome shows by mapping them to offsets.
        m_Batches.Clear();
        m_Stream.reset();
        ThreadScratchScope::Leave();
        ScratchMemoryTest::TearDown();
    }

    PrepassResult Run(float scale = 1.0f, int32_t depth = 0, Rect layerBounds = {})
    {
        m_Source.Data = m_Stream->Data();
        // m_CutBytes shortens the length the walk sees without changing the stream, which leaves
        // the last record running past the end.
        m_Source.Length = m_Stream->Length() - m_CutBytes;
        m_Source.CommandCount = m_Stream->RecordCount();
        m_Source.ContentScale = scale;
        m_Source.NestingDepth = depth;
        // m_Batches and m_Counts accumulate across calls, so tests clear them between runs.
        return PrepassCommands(m_Env, m_Source, m_Batches, m_Counts, layerBounds);
    }

    template <class Record> Record& RecordAt(uint64_t offset)
    {
        // The walk rewrites records in place, so reading at a byte offset shows what it left
        // behind. Offsets are sums of record sizes, for example sizeof(SetTransformCommand) for
        // the record that follows one transform.
        return *reinterpret_cast<Record*>(m_Stream->Data() + offset);
    }

    std::optional<CommandStream> m_Stream;
    uint32_t m_VertexShaders[84];
    uint32_t m_Mapping[84];
    PrepassEnvironment m_Env;
    PrepassSource m_Source;
    // Where the walk writes the stream's adjusted length; a member, so the
    // source never points at a test's local.
    uint64_t m_Adjusted = 0;
    BatchCollection m_Batches;
    uint64_t m_Counts[FrameDrawCountKinds] = {};
    uint64_t m_Reported = 0;
    uint64_t m_CutBytes = 0; // taken off the stream's end
};

// One row per command type: what to record, the keys expected under the identity and the shifted
// mapping, the bounds, the batch mode, the composite flag, the counters bumped, and the first
// texture and sampler, which stay -1 when none is expected.
struct RowCase {
    const char* Name;
    std::function<void(CommandPrepassTest&)> Record;
    uint32_t IdentityKey;
    uint32_t MappedKey; // with mapping[k] = k + 1
    Rect Bounds;
    uint8_t BatchMode;
    uint8_t Composite;
    std::vector<FrameDrawCount> Counted;
    int32_t Texture = -1;
    int32_t Sampler = -1;
};

FillRectCommand Rect0(int32_t kind = 3)
{
    FillRectCommand r;
    r.PaintKind = kind;
    // X 10.2 and height 40.5 are off whole pixels, so the first row's bounds snap outward. X goes
    // from 10.2 down to 10; the right edge 10.2 + 30 = 40.2 goes up to 41, giving width 31; the
    // bottom 20 + 40.5 = 60.5 goes up to 61, giving height 41.
    r.Rect = RecordedRect{10.2f, 20.0f, 0.0f, 30.0f, 40.5f};
    r.Color = RecordedColor{.Alpha = 1.0f, .Blue = 0.5f, .Green = 0.5f, .Red = 0.5f};
    r.PaintExtra = 2;
    return r;
}

TEST_F(CommandPrepassTest, RowsTable)
{
    const std::vector<RowCase> cases = {
        {"fill rect: snapped outward",
         [](auto& t) { t.Add(Rect0()); },
         0x2180,
         0x2181,
         {10, 20, 0, 31, 41},
         1,
         1,
         {CountRects, CountCommandsA, CountCommandsB}},
        {"hairline rect: shape 51",
         [](auto& t) {
             FillHairlineRectCommand h;
             h.PaintKind = PaintKindSourceOver;
             h.Rect = {0, 0, 0, 4, 4};
             t.Add(h);
         },
         0x2180 | 51,
         0x2180 | 52,
         {0, 0, 0, 4, 4},
         1,
         1,
         {CountRects, CountCommandsA, CountCommandsB}},
        {"circle: kind 14 blends as 6",
         [](auto& t) {
             FillCircleCommand c;
             c.PaintKind = PaintKindLuminance;
             // Centre (10, 10) and radius 5 give the box {5, 5, 0, 10, 10}.
             c.Circle = {10, 10, 0, 5};
             t.Add(c);
         },
         0x2301,
         0x2302,
         {5, 5, 0, 10, 10},
         1,
         1,
         {CountEllipses, CountCommandsA, CountCommandsB}},
        {"rounded rect",
         [](auto& t) {
             FillRoundedRectCommand c;
             c.PaintKind = 15;
             c.Rect = {1, 2, 0, 3, 4};
             t.Add(c);
         },
         0x2003,
         0x2004,
         {1, 2, 0, 3, 4},
         1,
         1,
         {CountRoundedRects, CountCommandsA, CountCommandsB}},
        {"quad: box of the points",
         [](auto& t) {
             FillQuadCommand q;
             q.PaintKind = 0;
             // The box of the four points: x runs from 1 to 8 and y from 1 to 9, giving {1, 1, 0,
             // 7, 8}.
             q.Points[0] = {4, 1, 0};
             q.Points[1] = {8, 2, 0};
             q.Points[2] = {6, 9, 0};
             q.Points[3] = {1, 3, 0};
             t.Add(q);
         },
         0x2000,
         0x2001,
         {1, 1, 0, 7, 8},
         1,
         1,
         {CountQuads, CountCommandsA, CountCommandsB}},
        {"stroke rect: half the width out",
         [](auto& t) {
             StrokeRectCommand s;
             s.PaintKind = PaintKindSourceOver;
             s.Rect = {10, 10, 0, 10, 10};
             // Half the width of 4, that is 2, goes out on each side: X is 10 - 2 = 8 and the
             // width is 10 + 4 = 14.
             s.StrokeWidth = 4;
             t.Add(s);
         },
         0x2180,
         0x2181,
         {8, 8, 0, 14, 14},
         1,
         1,
         {CountStrokedRects, CountCommandsA, CountCommandsB}},
        {"stroke circle: 2r + 2w box",
         [](auto& t) {
             StrokeCircleCommand s;
             s.PaintKind = PaintKindSourceOver;
             s.Circle = {10, 10, 0, 4};
             // Radius 4 and width 2 give 2 * 4 + 2 * 2 = 12 across, starting at 10 - 4 - 1 = 5.
             s.StrokeWidth = 2;
             t.Add(s);
         },
         0x2182,
         0x2183,
         {5, 5, 0, 12, 12},
         1,
         1,
         {CountStrokedEllipses, CountCommandsA, CountCommandsB}},
        {"stroke rounded rect: no outset",
         [](auto& t) {
             StrokeRoundedRectCommand s;
             s.PaintKind = PaintKindSourceOver;
             s.Rect = {1, 1, 0, 5, 5};
             // A stroked rounded rectangle keeps the rectangle as its bounds, whatever the width.
             s.StrokeWidth = 3;
             t.Add(s);
         },
         0x2184,
         0x2185,
         {1, 1, 0, 5, 5},
         1,
         1,
         {CountStrokedRoundedRects, CountCommandsA, CountCommandsB}},
        {"stroke ellipse",
         [](auto& t) {
             StrokeEllipseCommand s;
             s.PaintKind = PaintKindSourceOver;
             s.Bounds = {10, 10, 0, 10, 6};
             // Half of the width 2 goes out on each side: {9, 9, 0, 12, 8}.
             s.StrokeWidth = 2;
             t.Add(s);
         },
         0x2186,
         0x2187,
         {9, 9, 0, 12, 8},
         1,
         1,
         {CountStrokedEllipses, CountCommandsA, CountCommandsB}},
        {"clear: fixed key",
         [](auto& t) { t.Add(ClearCommand{}); },
         0x2180,
         0x2180,
         {},
         2,
         0,
         {CountCommandsA, CountCommandsB}},
        {"image: premultiplied, linear sampling",
         [](auto& t) {
             DrawImageCommand d;
             d.PaintKind = PaintKindSourceOver;
             d.ImageId = 7;
             // Image 7 gives texture 107 from FindTestImage, and default sampling gives
             // LinearClampSampler 3.
             d.Destination = {0, 0, 0, 8, 8};
             d.Source = {0, 0, 0, 8, 8};
             t.Add(d);
         },
         0x2187,
         0x2188,
         {0, 0, 0, 8, 8},
         1,
         1,
         {CountRects, CountCommandsA, CountCommandsB},
         107,
         3},
        {"image: not premultiplied keys kind 13",
         [](auto& t) {
             DrawImageCommand d;
             d.PaintKind = PaintKindSourceOver;
             d.ImageId = 8;
             // Image 8 with Sampling 1 gives texture 108 and PointClampSampler 4, and its key
             // differs because image 8 is not premultiplied.
             d.Sampling = 1;
             d.Destination = {0, 0, 0, 8, 8};
             t.Add(d);
         },
         0x2687,
         0x2688,
         {0, 0, 0, 8, 8},
         1,
         1,
         {CountRects, CountCommandsA, CountCommandsB},
         108,
         4},
        {"image: missing keeps -1",
         [](auto& t) {
             DrawImageCommand d;
             d.PaintKind = PaintKindSourceOver;
             // FindTestImage does not find 99, so the item keeps texture -1 but is still filed
             // with the linear sampler.
             d.ImageId = 99;
             d.Destination = {0, 0, 0, 8, 8};
             t.Add(d);
         },
         0x2187,
         0x2188,
         {0, 0, 0, 8, 8},
         1,
         1,
         {CountRects, CountCommandsA, CountCommandsB},
         -1,
         3},
        {"repeated image: direct key of 7",
         [](auto& t) {
             DrawImageRepeatedCommand d;
             d.PaintKind = PaintKindSourceOver;
             d.ImageId = 7;
             // The expected key is the same with and without the shifted mapping, so this row's
             // key does not go through the mapping table.
             d.PaintExtra = 2;
             d.Destination = {0, 0, 0, 8, 8};
             t.Add(d);
         },
         0x2187,
         0x2187,
         {0, 0, 0, 8, 8},
         1,
         1,
         {CountRects, CountPatternRects, CountCommandsA, CountCommandsB},
         107,
         214},
        {"rounded image: shape 72, sampler asked",
         [](auto& t) {
             DrawImageRoundedCommand d;
             d.PaintKind = PaintKindSourceOver;
             d.ImageId = 7;
             d.Sampling = 1;
             d.Destination = {0, 0, 0, 8, 8};
             t.Add(d);
         },
         0x2180 | 72,
         0x2180 | 73,
         {0, 0, 0, 8, 8},
         1,
         1,
         {CountRoundedRects, CountCommandsA, CountCommandsB},
         107,
         204},
        {"image circle ex: standalone",
         [](auto& t) {
             DrawImageCircleExCommand d;
             d.PaintKind = PaintKindSourceOver;
             d.ImageId = 7;
             // Centre (4, 4) and radius 2 give {2, 2, 0, 4, 4}. Batch mode 2 puts the draw in an
             // item of its own after the transform's.
             d.Destination = {4, 4, 0, 2};
             t.Add(d);
         },
         0x2180 | 76,
         0x2180 | 77,
         {2, 2, 0, 4, 4},
         2,
         0,
         {CountEllipses, CountCommandsA, CountCommandsB},
         107,
         214},
        {"yuva without alpha: 49",
         [](auto& t) {
             DrawYUVAImageCommand d;
             d.PaintKind = PaintKindSourceOver;
             d.Destination = {0, 0, 0, 2, 2};
             t.Add(d);
         },
         0x2180 | 49,
         0x2180 | 49,
         {0, 0, 0, 2, 2},
         2,
         0,
         {CountRects, CountCommandsA, CountCommandsB}},
        {"clip rect value 1",
         [](auto& t) {
             ClipRectCommand c;
             c.Rect = {1, 1, 0, 2, 2};
             c.ClipValue = 1;
             t.Add(c);
         },
         0x780 | (1 << 11) | 9,
         0x780 | (1 << 11) | 9,
         {1, 1, 0, 2, 2},
         2,
         0,
         {CountRects, CountCommandsA, CountCommandsB}},
        {"clip circle: shader 11",
         [](auto& t) {
             ClipCircleCommand c;
             // Centre (5, 5) and radius 1 give {4, 4, 0, 2, 2}. ClipValue 3 shows up as 3 << 11 in
             // the key.
             c.Circle = {5, 5, 0, 1};
             c.ClipValue = 3;
             t.Add(c);
         },
         0x780 | (3 << 11) | 11,
         0x780 | (3 << 11) | 11,
         {4, 4, 0, 2, 2},
         2,
         0,
         {CountEllipses, CountCommandsA, CountCommandsB}},
        {"clip image ex: pattern counted",
         [](auto& t) {
             ClipImageExCommand c;
             c.Target = {0, 0, 0, 3, 3};
             t.Add(c);
         },
         0x780 | 12,
         0x780 | 12,
         {0, 0, 0, 3, 3},
         2,
         0,
         {CountRects, CountPatternRects, CountCommandsA, CountCommandsB}},
        {"blur: four of each",
         [](auto& t) { t.Add(ApplyBlurEffectCommand{}); },
         0x2087,
         0x2087,
         {},
         2,
         0,
         {CountRects, CountRects, CountRects, CountRects, CountCommandsA, CountCommandsA, CountCommandsA,
          CountCommandsA, CountCommandsB, CountCommandsB, CountCommandsB, CountCommandsB}},
    };
    // Every row runs twice: once with the identity mapping and once with m_Mapping[i] = (i + 1) %
    // 84. That moves the mapped rows' keys up by one (0x2180 becomes 0x2181) and leaves rows with
    // fixed keys as they are.
    for (bool mapped : {false, true}) {
        for (const RowCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (mapped ? " (mapped)" : ""));
            m_Batches.Clear();
            // Stream, batches and counters are reset so that each row sees only the transform and
            // its own records.
            m_Stream->Clear();
            std::memset(m_Counts, 0, sizeof(m_Counts));
            for (uint32_t i = 0; i < 84; ++i)
                m_Mapping[i] = mapped ? (i + 1) % 84 : i;
            // Every row starts with a transform, which opens the first item. Mergeable rows join
            // it, leaving one item; standalone rows add a second.
            Add(Transform(0, 0));
            c.Record(*this);
            const PrepassResult result = Run();
            EXPECT_FALSE(result.Aborted);
            // Standalone rows leave the transform item on its own.
            ASSERT_EQ(m_Batches.Count, c.BatchMode == 2 ? 2u : 1u);
            // The last item holds the row's own command in both cases.
            const BatchItem& item = m_Batches.Items[m_Batches.Count - 1];
            EXPECT_EQ(item.PipelineKey, mapped ? c.MappedKey : c.IdentityKey);
            EXPECT_NEAR(item.Bounds.X, c.Bounds.X, Eps);
            EXPECT_NEAR(item.Bounds.Y, c.Bounds.Y, Eps);
            EXPECT_NEAR(item.Bounds.Width, c.Bounds.Width, Eps);
            EXPECT_NEAR(item.Bounds.Height, c.Bounds.Height, Eps);
            EXPECT_EQ(item.BatchMode, c.BatchMode);
            EXPECT_EQ(item.CompositeBatch, c.Composite);
            EXPECT_EQ(item.Textures[0], c.Texture);
            EXPECT_EQ(item.Samplers[0], c.Sampler);
            uint64_t expected[FrameDrawCountKinds] = {};
            // A kind may appear more than once in Counted; the blur row lists four of each.
            for (FrameDrawCount k : c.Counted)
                ++expected[k];
            for (uint32_t k = 0; k < FrameDrawCountKinds; ++k)
                EXPECT_EQ(m_Counts[k], expected[k]) << "counter " << k;
        }
    }
}

TEST_F(CommandPrepassTest, ScalingAndLinearisationAppliedOnceAcrossFrames)
{
    m_Env.LinearColors = true;
    FillRoundedRectCommand r;
    r.PaintKind = PaintKindSourceOver;
    r.Rect = {1, 2, 5, 3, 4};
    r.Radii = {1, 1, 1, 1};
    r.Color = RecordedColor{.Alpha = 0.5f, .Blue = 0.0f, .Green = 1.0f, .Red = 0.5f};
    Add(Transform(0, 0));
    Add(r);
    m_Adjusted = 0;
    // With AdjustedLength set, the walk records how far it has adjusted, so the second frame finds
    // the records already scaled and linear.
    m_Source.AdjustedLength = &m_Adjusted;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        m_Batches.Clear();
        Run(2.0f, 1, Rect{0, 0, 0, 100, 100});
        const auto& stored = RecordAt<FillRoundedRectCommand>(sizeof(SetTransformCommand));
        // 1 * 2 on both frames; a second scaling would give 4.
        EXPECT_FLOAT_EQ(stored.Rect.X, 2.0f);
        EXPECT_FLOAT_EQ(stored.Rect.Z, 5.0f); // z is not scaled
        EXPECT_FLOAT_EQ(stored.Rect.Width, 6.0f);
        EXPECT_FLOAT_EQ(stored.Radii.TopLeft, 2.0f);
        EXPECT_FLOAT_EQ(stored.Color.Alpha, 0.5f);
        // sRGB 0.5 linearises to about 0.2140. Green 1.0 and alpha 0.5 come out as recorded.
        EXPECT_NEAR(stored.Color.Red, 0.2140f, 1e-4f);
        EXPECT_FLOAT_EQ(stored.Color.Green, 1.0f);
    }
}

// Text colours go linear in place like the shapes': a run's colour, a
// text draw's fill and outline colours, each once however often the buffer
// is processed; without linear colours they stay as recorded.
TEST_F(CommandPrepassTest, TextColoursLinearisedOnceAcrossFrames)
{
    const RecordedColor recorded{.Alpha = 0.5f, .Blue = 40.0f / 255.0f, .Green = 1.0f, .Red = 0.5f};
    // Blue 40/255 linearises to about 0.021219 and red 0.5 to about 0.214041; green 1 and alpha
    // stay.
    const RecordedColor linear{.Alpha = 0.5f, .Blue = 0.021219f, .Green = 1.0f, .Red = 0.214041f};
    DrawTextRunCommand run;
    run.Color = recorded;
    DrawTextCommand text;
    text.Color = recorded;
    // The outline's red and blue are the fill's blue and red swapped, so a channel mix-up between
    // fill and outline would show.
    text.OutlineColor = RecordedColor{.Alpha = 1.0f, .Blue = 0.5f, .Green = 0.0f, .Red = 40.0f / 255.0f};
    const RecordedColor outline{.Alpha = 1.0f, .Blue = 0.214041f, .Green = 0.0f, .Red = 0.021219f};
    const auto expectColor = [](const RecordedColor& got, const RecordedColor& want, const char* what) {
        EXPECT_FLOAT_EQ(got.Alpha, want.Alpha) << what;
        EXPECT_NEAR(got.Red, want.Red, 1e-5f) << what;
        EXPECT_NEAR(got.Green, want.Green, 1e-5f) << what;
        EXPECT_NEAR(got.Blue, want.Blue, 1e-5f) << what;
    };
    // The linear pass goes first. The sRGB pass then rebuilds the stream from the recorded values
    // and resets m_Adjusted, so it starts with nothing adjusted.
    for (const bool linearColors : {true, false}) {
        SCOPED_TRACE(linearColors ? "linear" : "sRGB");
        m_Env.LinearColors = linearColors;
        m_Stream->Clear();
        Add(run);
        Add(text);
        m_Adjusted = 0;
        m_Source.AdjustedLength = &m_Adjusted;
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            m_Batches.Clear();
            Run();
            expectColor(RecordAt<DrawTextRunCommand>(0).Color, linearColors ? linear : recorded, "run");
            const auto& stored = RecordAt<DrawTextCommand>(sizeof(DrawTextRunCommand));
            expectColor(stored.Color, linearColors ? linear : recorded, "text fill");
            // Without linear colours, the outline must still equal what was recorded in text.
            expectColor(stored.OutlineColor, linearColors ? outline : text.OutlineColor, "text outline");
        }
    }
}

TEST_F(CommandPrepassTest, ContentScaleWithinToleranceLeavesRecords)
{
    Add(Transform(0, 0));
    Add(Rect0());
    // 1.0005 is within the walk's tolerance of 1, so X stays 10.2. 1.002 lies outside it, and X
    // becomes 10.2 * 1.002 below.
    Run(1.0005f, 1);
    EXPECT_FLOAT_EQ(RecordAt<FillRectCommand>(sizeof(SetTransformCommand)).Rect.X, 10.2f);
    m_Batches.Clear();
    // Cleared and re-added so the second run starts from unscaled records.
    m_Stream->Clear();
    Add(Transform(0, 0));
    Add(Rect0());
    Run(1.002f, 1);
    EXPECT_NEAR(RecordAt<FillRectCommand>(sizeof(SetTransformCommand)).Rect.X, 10.2f * 1.002f, 1e-5f);
}

// Under a content scale of 2 a transform moves twice as far and keeps its
// own scale; a second processing of the same stream does not scale again.
// Just within tolerance leaves it as recorded.
TEST_F(CommandPrepassTest, ContentScaleMovesTransformsOnce)
{
    struct Case {
        float Scale;
        float TranslateX, TranslateY;
    };
    // Scale 2 doubles the translation (10, -4) to (20, -8), while 1.0005 leaves it at (10, -4).
    // The scale terms stay 3 in both cases, and a second run changes nothing.
    for (const Case& c : {Case{2.0f, 20.0f, -8.0f}, Case{1.0005f, 10.0f, -4.0f}}) {
        m_Batches.Clear();
        m_Stream->Clear();
        m_Adjusted = 0;
        m_Source.AdjustedLength = &m_Adjusted;
        Add(Transform(10, -4, 3));
        Add(Rect0());
        for (int run = 0; run < 2; ++run) {
            m_Batches.Clear();
            Run(c.Scale, 1);
            const float* m = RecordAt<SetTransformCommand>(0).Matrix.Elements;
            EXPECT_NEAR(m[3], c.TranslateX, 1e-4f) << c.Scale << " run " << run;
            EXPECT_NEAR(m[7], c.TranslateY, 1e-4f) << c.Scale << " run " << run;
            EXPECT_NEAR(m[0], 3.0f, 1e-5f);
            EXPECT_NEAR(m[5], 3.0f, 1e-5f);
            EXPECT_NEAR(m[1], 0.0f, 1e-6f);
        }
    }
    // The walk over a plain transform and rectangle logs nothing about sublayer batching.
    EXPECT_FALSE(Logged("LayoutSublayerBatches is not supported yet!"));
}

// A transform placing a sublayer is scaled whole (the sublayer's content
// keeps its units), and so is the sublayer's layer-to-parent matrix; a
// second processing scales neither again. A sublayer missing from the frame
// leaves the transform as recorded; one with its own content scale too.
TEST_F(CommandPrepassTest, ContentScaleScalesSublayerPlacementsOnce)
{
    struct Case {
        const char* Name;
        bool Found;
        float Scale;
        float Expected; // of the scale and translation terms, over recorded
    };
    // Expected is the factor applied to every scale and translation term. A found sublayer under
    // scale 2 doubles them. A missing one (id 5 in the environment, while the command names 4) or
    // a scale within tolerance leaves them at 1.
    for (const Case& c : {Case{"found", true, 2.0f, 2.0f}, Case{"missing", false, 2.0f, 1.0f},
                          Case{"within tolerance", true, 1.0005f, 1.0f}}) {
        SCOPED_TRACE(c.Name);
        m_Batches.Clear();
        m_Stream->Clear();
        m_Adjusted = 0;
        m_Source.AdjustedLength = &m_Adjusted;
        CommandBufferImpl* child = NewCommandBuffer(256, nullptr, nullptr, CommandBufferSettings{}, 0, -1);
        ASSERT_NE(child, nullptr);
        Matrix4 placement;
        // The child's placement: scale 3 with x translation 10. The walk scales it along with the
        // parent transform that draws the child.
        placement.M[0] = placement.M[5] = 3.0f;
        placement.M[3] = 10.0f;
        child->ReplaceSublayerMatrix(placement);
        PrepassSublayer layer;
        layer.Id = c.Found ? 4 : 5;
        layer.Buffer = child;
        layer.Bounds = Rect{0, 0, 0, 10, 10};
        // Points at the local layer, so both the pointer and the count are cleared at the end of
        // each case, before layer goes out of scope.
        m_Env.Sublayers = &layer;
        m_Env.SublayerCount = 1;
        Add(Transform(10, -4, 3));
        DrawSublayerCommand command;
        command.PaintKind = PaintKindSourceOver;
        command.SublayerBufferId = 4;
        Add(command);
        for (int run = 0; run < 2; ++run) {
            m_Batches.Clear();
            Run(c.Scale, 1);
            const float* m = RecordAt<SetTransformCommand>(0).Matrix.Elements;
            EXPECT_NEAR(m[0], 3.0f * c.Expected, 1e-5f) << "run " << run;
            EXPECT_NEAR(m[3], 10.0f * c.Expected, 1e-4f) << "run " << run;
            EXPECT_NEAR(m[7], -4.0f * c.Expected, 1e-4f) << "run " << run;
            // The recorded z term of 1 is multiplied too, while m[15] stays 1.
            EXPECT_NEAR(m[10], c.Expected, 1e-5f) << "run " << run;
            EXPECT_NEAR(m[15], 1.0f, 1e-6f);
            EXPECT_NEAR(child->SublayerMatrix().M[0], 3.0f * c.Expected, 1e-5f) << "run " << run;
            EXPECT_NEAR(child->SublayerMatrix().M[3], 10.0f * c.Expected, 1e-4f) << "run " << run;
            // The inverse follows the scaled matrix: 1 / (3 * 2) = 1/6 when the sublayer is found.
            EXPECT_NEAR(child->SublayerInverse().M[0], 1.0f / (3.0f * c.Expected), 1e-5f) << "run " << run;
        }
        // The missing-layer message is expected only for the missing case under scale 2; the
        // within-tolerance case logs nothing.
        EXPECT_EQ(Logged("Cannot find layer batch for a sublayer"), !c.Found && c.Scale == 2.0f);
        m_Log.Clear();
        m_Env.Sublayers = nullptr;
        m_Env.SublayerCount = 0;
        // Released only after Sublayers no longer points at a layer naming it.
        child->Release();
    }
}

TEST_F(CommandPrepassTest, FixupClipsRectangleAndImageSource)
{
    OwnClipEntry fixups[2];
    // Fix-ups are matched to records by index: 1 is the rectangle and 2 the image, since index 0
    // is the transform.
    fixups[0].RecordIndex = 1;
    fixups[0].EdgeFlags = OwnClipFromEntries;
    fixups[0].Rect = {15, 0, 0, 100, 100}; // device space, translated by 10
    fixups[0].Translation[0] = 10;
    fixups[0].Scale[0] = fixups[0].Scale[1] = 1;
    fixups[1] = fixups[0];
    fixups[1].RecordIndex = 2;
    m_Source.Fixups = fixups;
    m_Source.FixupCount = 2;
    // The rectangle spans local x 0 to 20, which is device x 10 to 30 under this transform.
    // Clipping at device 15 gives local X 5 and width 15.
    Add(Transform(10, 0));
    FillRectCommand rect = Rect0();
    rect.Rect = {0, 0, 0, 20, 10};
    Add(rect);
    DrawImageCommand image;
    image.PaintKind = PaintKindSourceOver;
    image.ImageId = 7;
    image.Destination = {0, 0, 0, 20, 10};
    // The source is twice as wide as the destination, so the 5 cut from the destination's left
    // costs 10 of the source: X 10 and width 40 - 10 = 30.
    image.Source = {0, 0, 0, 40, 10};
    Add(image);
    Run();
    const auto& r = RecordAt<FillRectCommand>(sizeof(SetTransformCommand));
    EXPECT_FLOAT_EQ(r.Rect.X, 5.0f);
    EXPECT_FLOAT_EQ(r.Rect.Width, 15.0f);
    const auto& d = RecordAt<DrawImageCommand>(sizeof(SetTransformCommand) + sizeof(FillRectCommand));
    EXPECT_FLOAT_EQ(d.Destination.X, 5.0f);
    EXPECT_FLOAT_EQ(d.Source.X, 10.0f);
    EXPECT_FLOAT_EQ(d.Source.Width, 30.0f);
}

// A text run recorded under an own clip has its fix-up too; while text is
// not prepared here the fix-up is passed over, so the rectangle after it
// is still clipped by its own.
TEST_F(CommandPrepassTest, ADeferredTextRunPassesItsFixupOn)
{
    OwnClipEntry fixups[2];
    // Index 0 is the text run and 1 the rectangle. Even though the run files nothing, the
    // rectangle must still get its own entry's clip at x 5.
    fixups[0].RecordIndex = 0;
    fixups[0].EdgeFlags = OwnClipFromEntries;
    fixups[0].Rect = {5, 0, 0, 100, 100};
    fixups[0].Scale[0] = fixups[0].Scale[1] = 1;
    fixups[1] = fixups[0];
    fixups[1].RecordIndex = 1;
    m_Source.Fixups = fixups;
    m_Source.FixupCount = 2;
    Add(DrawTextRunCommand{});
    FillRectCommand rect = Rect0();
    rect.Rect = {0, 0, 0, 20, 10};
    Add(rect);
    Run();
    const auto& r = RecordAt<FillRectCommand>(sizeof(DrawTextRunCommand));
    EXPECT_FLOAT_EQ(r.Rect.X, 5.0f);
    // The right edge stays at 20, so the width is 20 - 5 = 15.
    EXPECT_FLOAT_EQ(r.Rect.Width, 15.0f);
}

TEST_F(CommandPrepassTest, DuplicateScissorDroppedUnlessAClipIntervenes)
{
    ClipRectWithScissorsCommand scissor;
    scissor.Scissor = {0, 0, 0, 50, 50};
    Add(scissor);
    // An identical scissor repeated straight after files nothing, so both produce one item.
    Add(scissor);
    Run();
    EXPECT_EQ(m_Batches.Count, 1u);

    m_Batches.Clear();
    m_Stream->Clear();
    Add(scissor);
    ClipRectCommand clip;
    clip.Rect = {0, 0, 0, 5, 5};
    // With a clip between them, the repeated scissor is filed again: scissor, clip and scissor
    // make three items.
    Add(clip);
    Add(scissor);
    Run();
    EXPECT_EQ(m_Batches.Count, 3u);
}

TEST_F(CommandPrepassTest, WalkEndsAtUnknownRetiredAndCutShortRecords)
{
    // Type 0 stands for a rectangle whose record runs past the stream's end.
    struct EndCase {
        uint8_t Type;
        const char* Text;
        int Severity;
    };
    // Each type is checked only against the message and severity it must log. For type 0, no bad
    // record is inserted; the stream is cut short instead.
    const EndCase cases[] = {
        {11, "Encountered unknown recorded command - aborting command batching!", Logging::Error},
        {42, "Encountered unknown recorded command - aborting command batching!", Logging::Error},
        {59, "Encountered unknown recorded command - aborting command batching!", Logging::Error},
        {25, "Assert failure: This command no longer exists! ", Logging::AssertFailure},
        {48, "Assert failure: This command no longer exists! ", Logging::AssertFailure},
        {0, "Recorded command runs past the end of the command stream!", Logging::Error},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(int(c.Type));
        m_Batches.Clear();
        m_Stream->Clear();
        m_Log.Clear();
        m_Counts[CountRects] = 0;
        Add(Transform(0, 0));
        Add(Rect0());
        if (c.Type != 0) {
            // Only the first of the 16 reserved bytes is set, and Reserve does not count the bytes
            // as a record.
            uint8_t* raw = m_Stream->Reserve(16);
            ASSERT_NE(raw, nullptr);
            raw[0] = c.Type;
        }
        Add(Rect0());
        m_Adjusted = 0;
        m_Source.AdjustedLength = &m_Adjusted;
        // Cutting one byte off the end leaves the second rectangle a byte short of complete.
        m_CutBytes = c.Type == 0 ? 1 : 0;
        // A complete walk would end on the composition bounds.
        m_Source.BoundsFixed = true;
        m_Source.CompositionBounds = Rect{1, 2, 0, 3, 4};
        const Rect layerBounds{0, 0, 0, 5, 5};
        // The layer bounds passed in must come back unchanged from an aborted walk.
        const PrepassResult result = Run(1.0f, 1, layerBounds);
        m_CutBytes = 0;
        // Reset here so that each case starts from the same source settings.
        m_Source.AdjustedLength = nullptr;
        m_Source.BoundsFixed = false;

        EXPECT_TRUE(result.Aborted);
        // The item before stays; nothing after the bad record is filed.
        ASSERT_EQ(m_Batches.Count, 1u);
        // The transform and the first rectangle were filed into one item before the walk stopped.
        EXPECT_EQ(m_Batches.Items[0].Commands.Count, 2u); // the transform and the rectangle
        EXPECT_EQ(m_Counts[CountRects], 1u);
        // The adjusted length stops where the bad record starts.
        EXPECT_EQ(m_Adjusted, sizeof(SetTransformCommand) + sizeof(FillRectCommand));
        // The layer-bounds step is skipped.
        EXPECT_EQ(std::memcmp(&result.LayerBounds, &layerBounds, sizeof(Rect)), 0);
        const auto messages = m_Log.Messages();
        // Exactly one message is logged, because the walk stops at the first bad record.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Text, c.Text);
        EXPECT_EQ(messages[0].Severity, c.Severity);
    }
}

TEST_F(CommandPrepassTest, DeferredTypeLogsOnceAndLaterCommandsAreFiled)
{
    DrawTextRunCommand text;
    Add(text);
    // Two text runs are counted under CountTextRunsA but file no item, so the rectangle is the
    // only item.
    Add(text);
    Add(Rect0());
    Run();
    EXPECT_EQ(m_Batches.Count, 1u);
    size_t reports = 0;
    // Counts every message that mentions the type, so a second report would make the total 2.
    for (const std::string& message : m_Log.Texts())
        reports += message.find("DrawTextRunCommand is not supported yet!") != std::string::npos;
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(m_Counts[CountTextRunsA], 2u);
}

TEST_F(CommandPrepassTest, LayerBoundsStep)
{
    // No commands: composition bounds still apply.
    m_Source.BoundsFixed = true;
    m_Source.CompositionBounds = Rect{1, 2, 0, 3, 4};
    // Width 3 is the composition bounds' width, used in place of the 50x50 layer bounds passed in.
    PrepassResult result = Run(1.0f, 1, Rect{0, 0, 0, 50, 50});
    EXPECT_EQ(m_Batches.Count, 0u);
    EXPECT_FLOAT_EQ(result.LayerBounds.Width, 3.0f);

    // A nested clip's coverage, grown by the one-pixel margin, bounds the layer.
    m_Source.BoundsFixed = false;
    Add(Transform(0, 0));
    ClipRectCommand clip;
    clip.Rect = {10, 10, 0, 5, 5};
    clip.ClipValue = 0;
    Add(clip);
    FillRectCommand cover = Rect0();
    cover.Rect = {0, 0, 0, 100, 100};
    Add(cover);
    // The coverage is seeded with the layer bounds as they stand at the clip.
    result = Run(1.0f, 1, Rect{});
    // The clip {10, 10, 0, 5, 5} grows by 1 on each side: X 9 and width 7.
    EXPECT_FLOAT_EQ(result.LayerBounds.X, 9.0f);
    EXPECT_FLOAT_EQ(result.LayerBounds.Width, 7.0f);
}

TEST(PrepassAdjustments, Routines)
{
    // Masked variants: 33 maps to 39, 45 to 46, 67 to 70 and 80 to 83. 40 has no variant and
    // returns -1.
    EXPECT_EQ(MaskedShaderPipeline(33), 39);
    EXPECT_EQ(MaskedShaderPipeline(40), -1);
    EXPECT_EQ(MaskedShaderPipeline(45), 46);
    EXPECT_EQ(MaskedShaderPipeline(67), 70);
    EXPECT_EQ(MaskedShaderPipeline(80), 83);
    EXPECT_FLOAT_EQ(EffectiveStrokeWidth(1.0f, 0.5f, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(EffectiveStrokeWidth(3.0f, 1.0f, 1.0f), 2.0f);
    // A source clipped to a destination 0.0005 wide comes out with width 0.
    const RecordedRect clipped =
        ClipSourceWithDestination({0, 0, 0, 10, 10}, {0, 0, 0, 0.0005f, 10}, {0, 0, 0, 0.0005f, 10});
    EXPECT_FLOAT_EQ(clipped.Width, 0.0f);
    // SrgbToLinear keeps both ends of the range fixed.
    EXPECT_FLOAT_EQ(SrgbToLinear(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(SrgbToLinear(1.0f), 1.0f);
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

TEST_F(CommandPrepassTest, ShaderFillKeysItsPaintsPipelineAndItsMaskedVariant)
{
    Shader* gradient = testing::MakeShaderOfType(ShaderType::LinearTwoStops);
    ASSERT_NE(gradient, nullptr);
    Add(Transform(100, 0));
    FillRectWithShaderCommand fill;
    fill.PaintKind = PaintKindSourceOver;
    fill.Rect = {2, 4, 0, 10, 20};
    // The shader is passed by address, so it must stay alive until Run returns; Release comes
    // after.
    fill.ShaderReference = uint64_t(uintptr_t(gradient));
    Add(fill);
    FillRectWithShaderCommand masked = fill;
    masked.MaskImageId = 6;
    Add(masked);
    Run();
    gradient->Release(); // the walk is over
    // One item for the transform, then one per fill, because a shader fill is standalone (batch
    // mode 2).
    ASSERT_EQ(m_Batches.Count, 3u);
    EXPECT_EQ(m_Batches.Items[1].PipelineKey, 0x2180u | 33u);
    // The masked fill gets MaskedShaderPipeline(33) = 39.
    EXPECT_EQ(m_Batches.Items[2].PipelineKey, 0x2180u | 39u);
    EXPECT_EQ(m_Batches.Items[1].BatchMode, 2);
    // The rectangle's X of 2 plus the transform's translation of 100.
    EXPECT_FLOAT_EQ(m_Batches.Items[1].Bounds.X, 102.0f);
    EXPECT_EQ(m_Counts[CountPatternRects], 2u);
    EXPECT_FALSE(Logged("FillRectWithShaderCommand is not supported yet!"));
}

TEST_F(CommandPrepassTest, RepeatedShaderFillIsFiledLikeAShaderFill)
{
    Shader* gradient = testing::MakeShaderOfType(ShaderType::LinearTwoStops);
    ASSERT_NE(gradient, nullptr);
    Add(Transform(100, 0));
    FillRectWithRepeatedShaderCommand fill;
    fill.PaintKind = PaintKindSourceOver;
    fill.Rect = {2, 4, 0, 10, 20};
    fill.ShaderReference = uint64_t(uintptr_t(gradient));
    fill.PatternValueB = {1, 1};
    Add(fill);
    FillRectWithRepeatedShaderCommand masked = fill;
    masked.MaskImageId = 6;
    Add(masked);
    Run();
    gradient->Release();
    // The repeated form must produce the same items, keys, bounds and pattern counts as the plain
    // shader fill above.
    ASSERT_EQ(m_Batches.Count, 3u);
    EXPECT_EQ(m_Batches.Items[1].PipelineKey, 0x2180u | 33u);
    EXPECT_EQ(m_Batches.Items[2].PipelineKey, 0x2180u | 39u);
    EXPECT_EQ(m_Batches.Items[1].BatchMode, 2);
    EXPECT_FLOAT_EQ(m_Batches.Items[1].Bounds.X, 102.0f);
    EXPECT_EQ(m_Counts[CountPatternRects], 2u);
    EXPECT_FALSE(Logged("FillRectWithRepeatedShaderCommand is not supported yet!"));
}

// The rectangle, the tile scale and the paint scale; the pattern's own
// rectangle, origin and size stay in pattern units. Once, however often the
// buffer is processed.
TEST_F(CommandPrepassTest, ContentScaleScalesARepeatedShaderFillsTilesOnce)
{
    Shader* gradient = testing::MakeShaderOfType(ShaderType::LinearTwoStops);
    ASSERT_NE(gradient, nullptr);
    m_Source.AdjustedLength = &m_Adjusted;
    FillRectWithRepeatedShaderCommand fill;
    fill.PaintKind = PaintKindSourceOver;
    fill.Rect = {2, 4, 0.5f, 10, 20};
    fill.ShaderReference = uint64_t(uintptr_t(gradient));
    fill.PatternValueA = {3, 1};
    fill.PatternRect = {1, 2, 0.5f, 6, 8};
    fill.PatternValueB = {0.5f, 2};
    fill.PatternValueC = {30, 40};
    Add(fill);
    for (int run = 0; run < 2; ++run) {
        m_Batches.Clear();
        Run(2.0f, 1);
        const auto& r = RecordAt<FillRectWithRepeatedShaderCommand>(0);
        // Powers of two: exact.
        EXPECT_EQ(std::vector<float>({r.Rect.X, r.Rect.Y, r.Rect.Z, r.Rect.Width, r.Rect.Height}),
                  std::vector<float>({4, 8, 0.5f, 20, 40}))
            << "run " << run;
        // The pattern rectangle stays in pattern units, unscaled.
        EXPECT_EQ(std::vector<float>({r.PatternRect.X, r.PatternRect.Y, r.PatternRect.Z, r.PatternRect.Width,
                                      r.PatternRect.Height}),
                  std::vector<float>({1, 2, 0.5f, 6, 8}));
        // Only PatternValueB is scaled, from (0.5, 2) to (1, 4); A and C stay as recorded.
        EXPECT_EQ(std::vector<float>({r.PatternValueA.X, r.PatternValueA.Y, r.PatternValueB.X, r.PatternValueB.Y,
                                      r.PatternValueC.X, r.PatternValueC.Y}),
                  std::vector<float>({3, 1, 1, 4, 30, 40}));
        // The gradient's own scale is set to 2 and is still 2 on the second run.
        EXPECT_FLOAT_EQ(static_cast<GradientShader*>(gradient)->Scale(), 2.0f);
    }
    gradient->Release();
}

TEST_F(CommandPrepassTest, SublayerDrawBoundsKeysAndCounts)
{
    // Sublayer 4 has bounds {10, 10, 0, 20, 20} and a margin of {2, 3}. Under the transform (100,
    // 0): X = 10 - 2 + 100 = 108 and height = 20 + 2 * 3 = 26.
    PrepassSublayer sublayers[] = {{4, Rect{10, 10, 0, 20, 20}, Vec2{2, 3}}};
    m_Env.Sublayers = sublayers;
    m_Env.SublayerCount = 1;
    Shader* gradient = testing::MakeShaderOfType(ShaderType::LinearTwoStops);
    ASSERT_NE(gradient, nullptr);

    Add(Transform(100, 0));
    DrawSublayerCommand plain;
    plain.PaintKind = PaintKindSourceOver;
    plain.SublayerBufferId = 4;
    Add(plain);
    DrawSublayerCommand masked = plain;
    masked.ShaderReferences[0] = uint64_t(uintptr_t(gradient));
    masked.ShaderCount = 1;
    SetTransformCommand own = Transform(0, 50);
    // The masked draw carries its own parent transform (0, 50), used for its bounds in place of
    // the current one: X = 10 - 2 = 8 and Y = 10 - 3 + 50 = 57.
    std::memcpy(masked.ParentTransform.Elements, own.Matrix.Elements, sizeof(own.Matrix.Elements));
    Add(masked);
    DrawSublayerCommand missing = plain;
    // Id 5 is not among the sublayers, yet it is still filed, with empty bounds.
    missing.SublayerBufferId = 5;
    Add(missing);
    Run();
    // The transform's item plus one item for each of the three draws.
    ASSERT_EQ(m_Batches.Count, 4u);
    const BatchItem& first = m_Batches.Items[1];
    EXPECT_EQ(first.PipelineKey, 0x2187u);
    EXPECT_EQ(first.BatchMode, 2);
    EXPECT_FLOAT_EQ(first.Bounds.X, 108.0f); // margin out, then the current transform
    EXPECT_FLOAT_EQ(first.Bounds.Height, 26.0f);
    const BatchItem& second = m_Batches.Items[2];
    EXPECT_EQ(second.PipelineKey, 0x2180u | 39u); // masked variant of 33
    EXPECT_FLOAT_EQ(second.Bounds.X, 8.0f);       // the command's own matrix
    EXPECT_FLOAT_EQ(second.Bounds.Y, 57.0f);
    EXPECT_TRUE(IsRectEmpty(m_Batches.Items[3].Bounds));
    EXPECT_EQ(m_Counts[CountRects], 4u);
    EXPECT_EQ(m_Counts[CountSublayerShaderSlots], 8u);
    EXPECT_FALSE(Logged("Ahead-of-time sublayer shaders is not supported yet!")) << "a gradient mask is not";
    gradient->Release();
}

// Under a content scale of 2 a sublayer's blur radius doubles, once however
// often the stream is processed; its blend mode has nothing to scale.
TEST_F(CommandPrepassTest, ContentScaleScalesSublayerFiltersOnce)
{
    FilterEntry blur;
    blur.Kind = FilterBlur;
    blur.Values[0] = 3.0f;
    // One blur entry with radius 3; the final false argument is passed as given.
    FilterShader* filter = FilterShader::Create(&blur, 1, false);
    ASSERT_NE(filter, nullptr);
    Shader* blend = BlendModeShader::Create(1);
    ASSERT_NE(blend, nullptr);
    m_Adjusted = 0;
    m_Source.AdjustedLength = &m_Adjusted;
    DrawSublayerCommand command;
    command.PaintKind = PaintKindSourceOver;
    command.ShaderReferences[0] = uint64_t(uintptr_t(filter));
    // The blend shader sits in the second slot and has no value to scale.
    command.ShaderReferences[1] = uint64_t(uintptr_t(blend));
    command.ShaderCount = 2;
    Add(command);
    for (int run = 0; run < 2; ++run) {
        m_Batches.Clear();
        Run(2.0f, 1);
        ASSERT_EQ(filter->EntryCount(), 1u);
        // 3 * 2 = 6 on both runs; a second scaling would give 12.
        EXPECT_FLOAT_EQ(filter->Entries()[0].Values[0], 6.0f) << "run " << run;
    }
    EXPECT_FALSE(Logged("Unhandled filter type!"));
    filter->Release();
    blend->Release();
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

TEST_F(CommandPrepassTest, AbortedWalkKeepsWhatItAdjusted)
{
    // With no transform in front, the rectangle is the first record, at offset 0.
    Add(Rect0());
    uint8_t* raw = m_Stream->Reserve(16);
    ASSERT_NE(raw, nullptr);
    // A record of type 30 after the rectangle stops the walk with an abort.
    raw[0] = 30;
    m_Adjusted = 0;
    m_Source.AdjustedLength = &m_Adjusted;
    for (int frame = 0; frame < 2; ++frame) {
        m_Batches.Clear();
        EXPECT_TRUE(Run(2.0f, 1).Aborted);
    }
    // The rectangle's bytes count as adjusted even though the walk aborted, so the second frame
    // leaves them alone: X is 10.2 * 2 = 20.4, not 40.8.
    EXPECT_EQ(m_Adjusted, sizeof(FillRectCommand));
    EXPECT_FLOAT_EQ(RecordAt<FillRectCommand>(0).Rect.X, 20.4f);
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

DrawImageCommand Image(int32_t id, float x, int32_t sampling = 0, int32_t paintExtra = 2, int32_t kind = 3)
{
    DrawImageCommand d;
    d.PaintKind = kind;
    d.ImageId = id;
    d.Sampling = sampling;
    d.PaintExtra = paintExtra;
    // A 12x12 destination at the given x with y 2.5, off whole pixels. Steps of 14 leave a gap
    // between neighbours.
    d.Destination = {x, 2.5f, 0, 12, 12};
    d.Source = {1, 0, 0, 14, 16};
    return d;
}

// What a walk leaves: the stream's adjusted bytes, the counts, and each
// batch with its commands and transforms as stream offsets.
std::vector<std::string> Outcome(const CommandStream& stream, const BatchCollection& batches,
                                 const uint64_t (&counts)[FrameDrawCountKinds], const PrepassResult& result)
{
    // Pointers become offsets from the stream's start, so outcomes from two separate streams can
    // be compared. A null pointer prints as "-".
    const auto offset = [&](const uint8_t* p) { return p ? std::to_string(p - stream.Data()) : std::string("-"); };
    // Bytes are printed as decimal numbers, so float fields compare bit for bit rather than by
    // value.
    const auto bits = [](const void* p, size_t n) {
        std::string out;
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            out += std::to_string(b[i]) + ",";
        return out;
    };
    std::vector<std::string> out;
    // The whole stream after the walk, which captures every in-place adjustment.
    out.push_back(bits(stream.Data(), stream.Length()));
    out.push_back(bits(counts, sizeof(counts)) + bits(&result.LayerBounds, sizeof(Rect)));
    for (uint32_t i = 0; i < batches.Count; ++i) {
        const BatchItem& b = batches.Items[i];
        std::string item;
        for (uint32_t c = 0; c < b.Commands.Count; ++c)
            item += offset(b.Commands.Data()[c]) + " ";
        item += "| " + bits(&b.Bounds, sizeof(Rect)) + bits(&b.ClipBounds, sizeof(Rect));
        item += "| " + std::to_string(b.PipelineKey) + " " + std::to_string(b.Type) + " " +
                std::to_string(b.BatchMode) + " " + std::to_string(b.AppliesState) + " " +
                std::to_string(b.CompositeBatch) + " " + std::to_string(b.Overrides) + " " +
                std::to_string(b.PaintExtra) + " " + std::to_string(b.TextureTag) + " " + std::to_string(b.GlyphCount) +
                " " + bits(b.Textures, sizeof(b.Textures)) + bits(b.Samplers, sizeof(b.Samplers));
        item += "| " + offset(b.LastTransform) + " " + offset(b.CarriedTransform);
        // Markers may be null or have a null entry, and either case prints 0.
        item += "| " + std::to_string(batches.Markers && batches.Markers[i] ? batches.Markers[i]->Size() : 0);
        out.push_back(item);
    }
    return out;
}

// Images repeating the last one's batch join it without the full tests;
// the batches, counts and adjusted records are those of the full join.
TEST_F(CommandPrepassTest, ImageRunJoinsMatchTheFullJoin)
{
    OwnClipEntry fixup;
    // Index 0 is the leading transform, so record 4 is the fourth image. Only the fix-up case
    // passes this entry.
    fixup.RecordIndex = 4;
    fixup.EdgeFlags = OwnClipFromEntries;
    fixup.Rect = {0, 0, 0, 40, 100};
    fixup.Scale[0] = fixup.Scale[1] = 1;
    const LibraryString marker("panel");
    const struct {
        const char* Name;
        std::function<void(CommandPrepassTest&)> Record;
        // Defaults for the cases that set only a name and a recording: scale 1, depth 0, no
        // fix-up.
        float Scale = 1.0f;
        int32_t Depth = 0;
        bool Fixup = false;
    } cases[] = {
        {"one image repeated",
         [](auto& t) {
             for (int i = 0; i < 6; ++i)
                 t.Add(Image(7, float(i) * 14));
         }},
        {"alternating images",
         [](auto& t) {
             for (int i = 0; i < 6; ++i)
                 t.Add(Image(i % 2 ? 8 : 7, float(i) * 14));
         }},
        {"missing images in a run",
         [](auto& t) {
             t.Add(Image(99, 0));
             t.Add(Image(99, 14));
             t.Add(Image(7, 28));
             t.Add(Image(99, 42));
             t.Add(Image(7, 56));
             t.Add(Image(7, 70));
         }},
        {"samplers, paint extras and kinds change",
         [](auto& t) {
             t.Add(Image(7, 0));
             t.Add(Image(7, 14, 1));
             t.Add(Image(7, 28, 1));
             t.Add(Image(7, 42, 1, 0));
             t.Add(Image(7, 56, 1, 0));
             t.Add(Image(7, 70, 1, 1));
             t.Add(Image(7, 84, 1, 2));
             t.Add(Image(7, 98, 1, 2, 14));
             t.Add(Image(7, 112, 1, 2, 14));
         }},
        {"transforms, rectangles and overlaps between",
         [](auto& t) {
             t.Add(Image(7, 0));
             t.Add(Image(7, 14));
             t.Add(Transform(3, 4));
             t.Add(Image(7, 14));
             t.Add(Image(7, 14));
             t.Add(Rect0());
             t.Add(Image(7, 20));
             t.Add(Transform(0, 0, 2));
             t.Add(Image(8, 0));
             t.Add(Image(8, 0));
         }},
        {"under a marker",
         [](auto& t) {
             t.Add(Image(7, 0));
             PushMarkerCommand push;
             push.MarkerIndex = 0;
             t.Add(push);
             for (int i = 0; i < 4; ++i)
                 t.Add(Image(7, float(i) * 14));
             t.Add(PopMarkerCommand{});
             t.Add(Image(7, 70));
             t.Add(Image(7, 84));
         }},
        {"fix-up of a later image",
         [](auto& t) {
             for (int i = 0; i < 5; ++i)
                 t.Add(Image(7, float(i) * 14));
         },
         1.0f, 0, true},
        {"nested and scaled",
         [](auto& t) {
             t.Add(Transform(0, 0));
             for (int i = 0; i < 4; ++i)
                 t.Add(Image(i == 2 ? 8 : 7, float(i) * 14));
         },
         1.5f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> expected;
        // Each case runs first without run joins, to take the expected outcome, and then with
        // them, comparing everything Outcome captures.
        for (bool runJoins : {false, true}) {
            m_Batches.Clear();
            std::memset(m_Counts, 0, sizeof(m_Counts));
            // The stream is replaced, so the second pass starts from unadjusted records, like the
            // first.
            m_Stream.emplace();
            ASSERT_TRUE(m_Stream->Initialize(256));
            // A half-pixel translation comes first, so every image's device bounds are off whole
            // pixels.
            Add(Transform(0.5f, 0));
            c.Record(*this);
            m_Source.MarkerNames = &marker;
            m_Source.MarkerNameCount = 1;
            m_Source.Fixups = c.Fixup ? &fixup : nullptr;
            m_Source.FixupCount = c.Fixup ? 1 : 0;
            m_Env.ImageRunJoins = runJoins;
            const PrepassResult result = Run(c.Scale, c.Depth);
            const std::vector<std::string> outcome = Outcome(*m_Stream, m_Batches, m_Counts, result);
            if (!runJoins)
                expected = outcome;
            else
                EXPECT_EQ(outcome, expected);
        }
    }
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

// The tessellations the pre-pass asks for, answered with fixed buffers.
struct PathRequests {
    std::vector<TessellationRequest> Requests;
    bool Succeed = true;
    uint8_t Kind = 0;
};

bool TessellateTestPath(void* user, SharedPathData&, const TessellationRequest& request, PathBuffers& out,
                        uint32_t& tessellationId)
{
    auto& requests = *static_cast<PathRequests*>(user);
    // Each request is recorded in order, including those that then fail.
    requests.Requests.push_back(request);
    if (!requests.Succeed)
        return false;
    out.VertexBufferId = 7;
    out.IndexBufferId = 8;
    out.IndexCount = 12;
    out.Bounds = Rect{2.0f, 3.0f, 0.0f, 10.0f, 5.0f};
    out.GeometryKind = requests.Kind;
    // Ids count requests from 40, so the first successful one gets 41.
    tessellationId = 40 + uint32_t(requests.Requests.size());
    return true;
}

class PathPrepassTest : public CommandPrepassTest {
protected:
    void SetUp() override
    {
        CommandPrepassTest::SetUp();
        m_Env.User = &m_Requests;
        m_Env.TessellatePath = TessellateTestPath;
        m_Env.Spans = &m_Spans;
        // Never read by the fake tessellation: any non-null path will do.
        m_Paths[0] = reinterpret_cast<SharedPathData*>(&m_PathStandIn);
        m_Paths[1] = m_Paths[0];
        // Indices 0 and 1 are valid; a command naming 9 finds no path.
        m_Source.Paths = m_Paths;
        m_Source.PathCount = 2;
        m_Source.DashValues = m_Dashes;
        // Four stored dash values. A stroke's FirstDash plus DashCount must fit within them to be
        // used.
        m_Source.DashValueCount = 4;
    }

    static FillPathCommand Fill(uint64_t path, uint32_t rule = 1)
    {
        FillPathCommand fill;
        fill.PaintKind = PaintKindSourceOver;
        fill.Color = RecordedColor{1.0f, 1.0f, 0.0f, 0.0f};
        fill.FillRule = rule;
        fill.PathIndex = path;
        // Tessellation scale (2, 3), which the tests see in each request and in atlas fitting.
        fill.TessellationScale = RecordedFloat2{2.0f, 3.0f};
        return fill;
    }

    static StrokePathCommand Stroke(float width, float scale = 1.0f)
    {
        StrokePathCommand stroke;
        stroke.PaintKind = PaintKindSourceOver;
        stroke.LineJoin = 2;
        stroke.LineCap = 1;
        stroke.StrokeWidth = width;
        stroke.MiterLimit = 4.0f;
        stroke.TessellationScale = RecordedFloat2{scale, scale};
        return stroke;
    }

    PathRequests m_Requests;
    PrepassSpanList m_Spans;
    SharedPathData* m_Paths[2] = {};
    uint64_t m_PathStandIn = 0;
    float m_Dashes[4] = {1.0f, 2.0f, 3.0f, 4.0f};
};

TEST_F(PathPrepassTest, FillsAskForAntialiasedTessellationsUnderTheirRule)
{
    Add(Transform(0.0f, 0.0f));
    Add(Fill(0, 1));
    Add(Fill(1, 0));
    Run();
    // One tessellation request per fill, in record order.
    ASSERT_EQ(m_Requests.Requests.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const TessellationRequest& r = m_Requests.Requests[i];
        EXPECT_EQ(r.Flags, 5u);
        EXPECT_EQ(r.FillRule, i == 0 ? 1 : 0);
        EXPECT_FLOAT_EQ(r.ScaleX, 2.0f);
        EXPECT_FLOAT_EQ(r.ScaleY, 3.0f);
        EXPECT_EQ(r.TessellationMode, 0) << "GPU fills are off";
    }
    // Each successful tessellation adds one span.
    ASSERT_EQ(m_Spans.Count, 2u);
    EXPECT_EQ(m_Spans.Find(0, 1), &m_Spans.Items[1]);
    EXPECT_EQ(m_Spans.Items[0].Buffers.VertexBufferId, 7u);
    // Different tessellations never join.
    ASSERT_EQ(m_Batches.Count, 2u);
    const BatchItem& item = m_Batches.Items[0];
    EXPECT_EQ(item.PipelineKey, DirectKey(m_Env.Keys, 47, 3));
    EXPECT_EQ(item.BatchMode, BatchMergeable);
    EXPECT_EQ(item.CompositeBatch, 1);
    EXPECT_EQ(item.RenderMethod, 0);
    // The first request's id: 40 + 1.
    EXPECT_EQ(item.TessellationId, 41);
    // The bounds come from the fake's {2, 3, 0, 10, 5}, not from the path.
    EXPECT_FLOAT_EQ(item.Bounds.Width, 10.0f);
    EXPECT_FLOAT_EQ(item.Bounds.Height, 5.0f);
    EXPECT_EQ(m_Counts[CountRects], 2u);
    // Fill paths are handled, so no "not supported yet" message may appear.
    for (const std::string& message : m_Log.Texts())
        EXPECT_EQ(message.find("not supported yet"), std::string::npos) << message;
}

TEST_F(PathPrepassTest, RenderMethodAndFailures)
{
    struct Case {
        const char* Name;
        bool AllowGpu;
        uint32_t Rule;
        bool Succeed;
        uint8_t Kind;
        uint8_t Method;
        uint8_t Mode;
        uint8_t BatchMode;
        uint32_t Spans;
    };
    // With GPU heavy fills allowed, a non-zero fill asks for mode 3 and is standalone, while
    // even-odd stays as it is without them. A failed or missing path still files one standalone
    // item, but with zero bounds and no tessellation id.
    const Case cases[] = {
        {"GPU fills on, non-zero", true, 1, true, 3, 3, 3, BatchStandalone, 1},
        {"GPU fills on, even-odd", true, 0, true, 0, 0, 0, BatchMergeable, 1},
        {"tessellation fails", false, 1, false, 0, 0, 0, BatchStandalone, 0},
        {"missing path", false, 1, true, 0, 0, 0, BatchStandalone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Batches.Clear();
        m_Spans.Clear();
        m_Requests = PathRequests{};
        m_Requests.Succeed = c.Succeed;
        m_Requests.Kind = c.Kind;
        m_Env.AllowGpuHeavyFills = c.AllowGpu;
        m_Stream.emplace();
        ASSERT_TRUE(m_Stream->Initialize(256));
        // Path index 9 is past PathCount 2, so no request is made at all.
        const bool missing = std::string(c.Name) == "missing path";
        Add(Fill(missing ? 9 : 0, c.Rule));
        Run();
        ASSERT_EQ(m_Batches.Count, 1u);
        const BatchItem& item = m_Batches.Items[0];
        EXPECT_EQ(item.RenderMethod, c.Method);
        EXPECT_EQ(item.BatchMode, c.BatchMode);
        EXPECT_EQ(m_Spans.Count, c.Spans);
        if (!missing) {
            ASSERT_EQ(m_Requests.Requests.size(), 1u);
            EXPECT_EQ(m_Requests.Requests[0].TessellationMode, c.Mode);
        } else
            EXPECT_TRUE(m_Requests.Requests.empty());
        if (c.Spans == 0) {
            EXPECT_FLOAT_EQ(item.Bounds.Width, 0.0f);
            EXPECT_EQ(item.TessellationId, -1);
        }
    }
}

// Fills whose scaled shape fits an atlas cell (2 texels of padding each
// side) go to the frame's atlas of their rule instead of the tessellator.
TEST_F(PathPrepassTest, SmallFillsBecomeAtlasCandidates)
{
    // A square from (1, 1) to (9, 9), 8 units across in both directions.
    SharedPathData* square = SharedPathData::Create(0);
    ASSERT_NE(square, nullptr);
    ASSERT_TRUE(square->Reserve(32));
    square->AppendMoveTo(Vec2{1, 1});
    square->AppendLineTo(Vec2{9, 1});
    square->AppendLineTo(Vec2{9, 9});
    square->AppendClose();
    m_Paths[0] = square;
    struct Case {
        const char* Name;
        bool Atlas;
        float Cell;
        uint32_t Rule;
        uint8_t Method;
    };
    // Scaled by (2, 3) the square is 16 x 24: 28 with padding.
    const Case cases[] = {
        {"fits, non-zero", true, 28.0f, 1, 4},
        {"fits, even-odd", true, 28.0f, 0, 4},
        {"one texel short", true, 27.0f, 1, 0},
        {"no atlas", false, 256.0f, 1, 0},
        {"unknown rule", true, 256.0f, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathAtlasFrame atlas;
        m_Batches.Clear();
        m_Spans.Clear();
        m_Requests = PathRequests{};
        m_Env.UsePathAtlas = true;
        m_Env.PathAtlas = c.Atlas ? &atlas : nullptr;
        m_Env.PathAtlasCellSize = c.Cell;
        // The layer buffer id is stored in the candidate as BufferId.
        m_Env.LayerBufferId = 77;
        m_Stream.emplace();
        ASSERT_TRUE(m_Stream->Initialize(256));
        Add(Transform(0.0f, 0.0f));
        Add(Fill(0, c.Rule));
        Run();
        ASSERT_GE(m_Batches.Count, 1u);
        const BatchItem& item = m_Batches.Items[m_Batches.Count - 1];
        EXPECT_EQ(item.RenderMethod, c.Method);
        // c.Rule & 1 picks which atlas to check. For the unknown rule 2 that is 0, and that atlas
        // must stay empty.
        const uint32_t rule = c.Rule & 1;
        if (c.Method != 4) {
            EXPECT_EQ(atlas.CandidateCount(int32_t(rule)), 0u);
            // Whatever is not taken by the atlas falls back to exactly one tessellation request.
            EXPECT_EQ(m_Requests.Requests.size(), 1u);
            continue;
        }
        EXPECT_TRUE(m_Requests.Requests.empty());
        EXPECT_EQ(m_Spans.Count, 0u);
        EXPECT_EQ(item.BatchMode, BatchMergeable);
        // The scaled bounds grown by a pixel on each side.
        EXPECT_FLOAT_EQ(item.Bounds.Width, 18.0f);
        EXPECT_FLOAT_EQ(item.Bounds.Height, 26.0f);
        ASSERT_EQ(atlas.CandidateCount(int32_t(rule)), 1u);
        EXPECT_EQ(atlas.CandidateCount(int32_t(1 - rule)), 0u);
        const PathAtlasCandidate& candidate = atlas.Candidate(int32_t(rule), 0);
        EXPECT_EQ(candidate.BufferId, 77u);
        EXPECT_EQ(candidate.Path, square);
        EXPECT_FLOAT_EQ(candidate.ScaleY, 3.0f);
    }
    // Cleared before the release so the environment and source hold no released path.
    m_Env.PathAtlas = nullptr;
    m_Paths[0] = nullptr;
    square->Release();
}

// A clip path's shape: whole pixels for the stencil, anti-aliased edges for
// the masks, under the rule at offset 8; the item names its tessellation.
TEST_F(PathPrepassTest, ClipPathsFileTheirTessellationUnderTheItem)
{
    SharedPathData* square = SharedPathData::Create(0);
    ASSERT_NE(square, nullptr);
    ASSERT_TRUE(square->Reserve(32));
    square->AppendMoveTo(Vec2{1, 1});
    square->AppendLineTo(Vec2{9, 1});
    square->AppendLineTo(Vec2{9, 9});
    square->AppendClose();
    SharedPathData* empty = SharedPathData::Create(0);
    ASSERT_NE(empty, nullptr);
    m_Paths[0] = square;
    m_Paths[1] = empty;
    for (bool masks : {false, true}) {
        SCOPED_TRACE(masks ? "masks" : "stencil");
        m_Env.AaClipping = masks;
        m_Requests.Requests.clear();
        m_Spans.Clear();
        m_Batches.Clear();
        m_Stream->Clear();
        ClipPathCommand clip;
        clip.ClipValue = 2;
        clip.EdgeFlags = 0;
        // A scale of 2 gives the square's 8 units a width of 16 in the item's bounds.
        clip.TessellationScale = RecordedFloat2{2.0f, 2.0f};
        Add(clip);
        clip.PathIndex = 1; // no commands: no shape to ask for
        Add(clip);
        Run();
        ASSERT_EQ(m_Requests.Requests.size(), 1u);
        // Masks ask with flags 5 and the stencil with 1.
        EXPECT_EQ(m_Requests.Requests[0].Flags, masks ? 5u : 1u);
        EXPECT_EQ(m_Requests.Requests[0].FillRule, 0);
        EXPECT_FLOAT_EQ(m_Requests.Requests[0].ScaleX, 2.0f);
        ASSERT_EQ(m_Spans.Count, 1u);
        // Only the square is tessellated, so its id is 41.
        EXPECT_EQ(m_Spans.Items[0].TessellationId, 41);
        ASSERT_EQ(m_Batches.Count, 2u);
        EXPECT_EQ(m_Batches.Items[0].TessellationId, 41);
        EXPECT_EQ(m_Spans.FindTessellation(41), &m_Spans.Items[0]);
        // The empty path's clip still gets an item of its own, but with no tessellation.
        EXPECT_EQ(m_Batches.Items[1].TessellationId, -1);
        // The clip's bounds stay the path's, scaled.
        EXPECT_FLOAT_EQ(m_Batches.Items[0].Bounds.Width, 16.0f);
    }
    m_Paths[0] = m_Paths[1] = nullptr;
    square->Release();
    empty->Release();
}

TEST_F(PathPrepassTest, StrokesAreAntialiasedAndHairlinesTakeTheirOwnLayout)
{
    StrokePathCommand dashed = Stroke(4.0f);
    dashed.DashCount = 2;
    // FirstDash 2 with DashCount 2 uses m_Dashes[2] and m_Dashes[3].
    dashed.FirstDash = 2;
    dashed.DashOffset = 0.5f;
    Add(dashed);
    Add(Stroke(2.0f, 0.5f)); // one pixel on both axes: a hairline
    // 2 * 0.51 = 1.02 is over a pixel, so this is an ordinary stroke with flags 6.
    Add(Stroke(2.0f, 0.51f));
    Run();
    ASSERT_EQ(m_Requests.Requests.size(), 3u);
    const TessellationRequest& wide = m_Requests.Requests[0];
    EXPECT_EQ(wide.Flags, 6u);
    EXPECT_EQ(wide.LineJoin, 2);
    EXPECT_EQ(wide.LineCap, 1);
    EXPECT_FLOAT_EQ(wide.StrokeWidth, 4.0f);
    ASSERT_EQ(wide.DashCount, 2u);
    EXPECT_EQ(wide.DashValues, m_Dashes + 2);
    EXPECT_FLOAT_EQ(wide.DashOffset, 0.5f);
    // The one-pixel stroke asks with flags 14, where the others use 6.
    EXPECT_EQ(m_Requests.Requests[1].Flags, 14u);
    EXPECT_EQ(m_Requests.Requests[2].Flags, 6u);
    ASSERT_EQ(m_Batches.Count, 3u);
    EXPECT_EQ(m_Batches.Items[0].PipelineKey, DirectKey(m_Env.Keys, 47, 3));
    // The hairline's key uses 48 where the wider strokes use 47.
    EXPECT_EQ(m_Batches.Items[1].PipelineKey, DirectKey(m_Env.Keys, 48, 3));
    for (uint32_t i = 0; i < 3; ++i) {
        // Every stroke item is standalone and applies state.
        EXPECT_EQ(m_Batches.Items[i].BatchMode, BatchStandalone);
        EXPECT_EQ(m_Batches.Items[i].AppliesState, 1);
    }
    EXPECT_EQ(m_Spans.Count, 3u);
}

TEST_F(PathPrepassTest, DashesOutsideTheStoreAreDroppedNotRead)
{
    StrokePathCommand dashed = Stroke(4.0f);
    dashed.DashCount = 4;
    // FirstDash 2 plus DashCount 4 reaches 6, past the 4 stored values, so the request carries no
    // dashes at all.
    dashed.FirstDash = 2;
    Add(dashed);
    Run();
    ASSERT_EQ(m_Requests.Requests.size(), 1u);
    EXPECT_EQ(m_Requests.Requests[0].DashCount, 0u);
    EXPECT_EQ(m_Requests.Requests[0].DashValues, nullptr);
}

} // namespace
} // namespace mirzel
