/*
 * Tests that frame geometry generation turns the queued draw lists (rects, a float list,
 * path-atlas meshes and filed glyph runs) into vertex and index data in backend buffers. Each test
 * first calls InitRing, then pushes items onto a frame list, reserves room through the scratch
 * buffer manager and appends a draw that links the reserved record to its items. Generate then
 * writes every queued draw into mapped buffers. The test reads the result back through the
 * fixture's Vertices, Indices and RelativeIndices helpers, or checks the assert texts raised for
 * draws that cannot be written. Records live in a deque so references handed out earlier stay
 * valid as more are added.
 */
#include "GeometryTestSupport.h"

#include "geometry/GeometryGenerators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Word set on every test quad; it appears in hex in each expected vertex string.
constexpr uint32_t CB = 0xAB00C00D;

// Depth 0.5, texture origin (0, 0) and size (1, 1), so the expected texture coordinates come from
// insets and flips alone.
TexturedQuad Quad(float x, float y, float w, float h, float alpha = 1.0f)
{
    return TexturedQuad{x, y, 0.5f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, alpha, CB};
}

// Fixture adding rectangle draws through the reserver that matches each kind.
class GeometryGenerationTest : public testing::GeometryTest {
protected:
    // One draw of `items` rectangles through the reserver of `kind`.
    DrawCallRecord& AddRects(uint8_t kind, std::initializer_list<TexturedQuad> items, GeometryDrawRecord draw)
    {
        // Taken from the deque before anything else, so the returned reference survives later
        // emplace_back calls.
        DrawCallRecord& record = m_Records.emplace_back();
        const uint32_t n = uint32_t(items.size());
        // The draw's items start at the current end of the rect list, which is where the loop
        // below pushes them.
        draw.First = m_Lists->Rects.Size();
        for (const TexturedQuad& q : items)
            m_Lists->Rects.PushBack(q);
        // Stays false for kinds with no case here, so the expectation below fails for them.
        bool reserved = false;
        switch (kind) {
        case GK_AARects: // no reserver stamps it: reserved as kind 6 and re-stamped
        case GK_TexturedRects:
            reserved = m_Manager.AllocateAARects(n, record, m_Resources);
            break;
        case GK_Rects:
        case GK_CornerValueRects:
            reserved = m_Manager.AllocateRectGeometry(n, record, m_Resources);
            break;
        case GK_FilledRects:
            reserved = m_Manager.AllocateFilledRects(n, record, m_Resources);
            break;
        case GK_InstancedQuads:
            reserved = m_Manager.AllocateInstancedQuadGeometry(n, record, m_Resources);
            break;
        default:
            break;
        }
        EXPECT_TRUE(reserved);
        // Stamped after reserving because the kind the reserver leaves on the record is not always
        // the kind under test.
        record.Kind = kind;
        // Queued only once the record holds its reserved ranges and final kind.
        EXPECT_TRUE(m_Lists->AppendDraw(record, draw));
        return record;
    }

    // A deque, not a vector: AddRects hands out references that must stay valid.
    std::deque<DrawCallRecord> m_Records;
};

// Each case has the same 4 x 6 quad at a different scale. Inner corners move half a pixel inward
// and outer corners half a pixel outward. At scale (2, 0.5) half a pixel is 0.25 units in x and 1
// unit in y, so x = 10 + 0.25 = 10.25 and y = 20 + 1 = 21.
TEST_F(GeometryGenerationTest, AntialiasedRectsAtTwoScales)
{
    struct Case {
        float Sx, Sy;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {1,
         1,
         {"10.5,20.5,0.5 ab00c00d 0,0,1,1", "13.5,20.5,0.5 ab00c00d 0,0,1,1", "13.5,25.5,0.5 ab00c00d 0,0,1,1",
          "10.5,25.5,0.5 ab00c00d 0,0,1,1", "9.5,19.5,0.5 ab00c00d 0,0,0,1", "14.5,19.5,0.5 ab00c00d 0,0,0,1",
          "14.5,26.5,0.5 ab00c00d 0,0,0,1", "9.5,26.5,0.5 ab00c00d 0,0,0,1"}},
        {2,
         0.5f,
         {"10.25,21,0.5 ab00c00d 0,0,1,1", "13.75,21,0.5 ab00c00d 0,0,1,1", "13.75,25,0.5 ab00c00d 0,0,1,1",
          "10.25,25,0.5 ab00c00d 0,0,1,1", "9.75,19,0.5 ab00c00d 0,0,0,1", "14.25,19,0.5 ab00c00d 0,0,0,1",
          "14.25,27,0.5 ab00c00d 0,0,0,1", "9.75,27,0.5 ab00c00d 0,0,0,1"}},
    };
    // The ring must exist before any reservation.
    InitRing();
    for (const Case& c : cases)
        AddRects(GK_AARects, {Quad(10, 20, 4, 6)}, Record(0, c.Sx, c.Sy));
    // One Generate writes both queued draws.
    Generate();
    for (uint32_t i = 0; i < 2; ++i) {
        const PageRange& range = m_Records[i].Ranges[0];
        EXPECT_THAT(Vertices(range, 8), ElementsAreArray(cases[i].Expected));
        // The first six indices are the inner quad, 0-1-2-0-2-3. The other 24 are four bands, each
        // joining inner corners i and i+1 to outer corners i+4 and i+5.
        EXPECT_THAT(RelativeIndices(range), ElementsAre(0, 1, 2, 0, 2, 3, 0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7,
                                                        2, 7, 3, 3, 7, 4, 3, 4, 0));
    }
    EXPECT_EQ(m_Records[1].Ranges[0].FirstVertex, 8u); // absolute indices from the second item's vertex
    // Indices returns stored values, so the second item's local index 0 is stored as 8, its first
    // vertex.
    EXPECT_EQ(Indices(m_Records[1].Ranges[0])[0], 8u);
}

// The 10 x 20 quad samples u from 0.5 over a texture width of 0.5. The inner corners move half a
// pixel in, so u becomes 0.5 + 0.5 * 0.5 / 10 = 0.525.
TEST_F(GeometryGenerationTest, TexturedRectsInsetTheirTextureAndCarryTheValue)
{
    InitRing();
    TexturedQuad q = Quad(0, 0, 10, 20, 0.3f);
    q.U = 0.5f;
    q.TexWidth = 0.5f;
    // The record's value 0.75 replaces the quad's alpha 0.3 in the last component of every vertex.
    GeometryDrawRecord draw = Record(0, 1, 1, 0.75f);
    // Flipped: v is 1 at the top edge and 0 at the bottom, so the inner v becomes 1 - 0.5 / 20 =
    // 0.975.
    draw.Flip = 1;
    DrawCallRecord& record = AddRects(GK_TexturedRects, {q}, draw);
    Generate();
    EXPECT_THAT(Vertices(record.Ranges[0], 8),
                ElementsAre("0.5,0.5,0.5 ab00c00d 0.525,0.975,1,0.75", "9.5,0.5,0.5 ab00c00d 0.975,0.975,1,0.75",
                            "9.5,19.5,0.5 ab00c00d 0.975,0.025,1,0.75", "0.5,19.5,0.5 ab00c00d 0.525,0.025,1,0.75",
                            "-0.5,-0.5,0.5 ab00c00d 0.5,1,0,0.75", "10.5,-0.5,0.5 ab00c00d 1,1,0,0.75",
                            "10.5,20.5,0.5 ab00c00d 1,0,0,0.75", "-0.5,20.5,0.5 ab00c00d 0.5,0,0,0.75"));
}

TEST_F(GeometryGenerationTest, RectsTakeTheRecordValueOnlyForFullAlpha)
{
    InitRing();
    GeometryDrawRecord plain = Record(0, 1, 1, 0.6f);
    GeometryDrawRecord turned = plain;
    turned.Transpose = 1;
    turned.Flip = 1;
    // Only the alpha-1 quad takes the record's 0.6; the 0.25 quad keeps its own alpha.
    DrawCallRecord& a = AddRects(GK_Rects, {Quad(1, 2, 3, 4, 1.0f), Quad(1, 2, 3, 4, 0.25f)}, plain);
    DrawCallRecord& b = AddRects(GK_Rects, {Quad(1, 2, 3, 4, 1.0f)}, turned);
    Generate();
    EXPECT_THAT(Vertices(a.Ranges[0], 8),
                ElementsAre("1,2,0.5 ab00c00d 0,0,1,0.6", "1,6,0.5 ab00c00d 0,1,1,0.6", "4,6,0.5 ab00c00d 1,1,1,0.6",
                            "4,2,0.5 ab00c00d 1,0,1,0.6", "1,2,0.5 ab00c00d 0,0,1,0.25", "1,6,0.5 ab00c00d 0,1,1,0.25",
                            "4,6,0.5 ab00c00d 1,1,1,0.25", "4,2,0.5 ab00c00d 1,0,1,0.25"));
    // Each quad uses two triangles, 0-2-1 and 0-3-2, offset by 4 for the second quad.
    EXPECT_THAT(RelativeIndices(a.Ranges[0]), ElementsAre(0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6));
    // Transposed: corners 1 and 3 swap texture coordinates; flipped v.
    EXPECT_THAT(Vertices(b.Ranges[0], 4), ElementsAre("1,2,0.5 ab00c00d 0,1,1,0.6", "1,6,0.5 ab00c00d 1,1,1,0.6",
                                                      "4,6,0.5 ab00c00d 1,0,1,0.6", "4,2,0.5 ab00c00d 0,0,1,0.6"));
}

TEST_F(GeometryGenerationTest, FilledRectsWidenThinRectanglesIntoBands)
{
    InitRing();
    // The span 10..10.5 grows by half a pixel on each side to 9.5..11. The normal is (1, 0), and
    // e2 = -(1 * 10.25) is minus the centre's dot with the normal. e3 is 0.5, the thin side in
    // pixels.
    DrawCallRecord& thinX = AddRects(GK_FilledRects, {Quad(10, 0, 0.5f, 8)}, Record(0));
    // At scale 2 the span 10..10.25 grows by 0.25 on each side. e2 = -(-1 * 10.125) = 10.125, and
    // e3 = 0.25 * 2 = 0.5 again.
    DrawCallRecord& thinY = AddRects(GK_FilledRects, {Quad(0, 10, 8, 0.25f)}, Record(0, 2, 2));
    // A zero-size rect still produces vertices and gives zero for both the normal and e3.
    DrawCallRecord& empty = AddRects(GK_FilledRects, {Quad(3, 4, 0, 0)}, Record(0));
    Generate();
    EXPECT_THAT(Vertices(thinX.Ranges[0], 4),
                ElementsAre("9.5,0,0.5 ab00c00d 1,0,-10.25,0.5", "9.5,8,0.5 ab00c00d 1,0,-10.25,0.5",
                            "11,8,0.5 ab00c00d 1,0,-10.25,0.5", "11,0,0.5 ab00c00d 1,0,-10.25,0.5"));
    // Thin in y at scale 2: a band of one pixel (0.5 units), normal (0, -1).
    EXPECT_THAT(Vertices(thinY.Ranges[0], 4),
                ElementsAre("0,9.75,0.5 ab00c00d 0,-1,10.125,0.5", "0,10.5,0.5 ab00c00d 0,-1,10.125,0.5",
                            "8,10.5,0.5 ab00c00d 0,-1,10.125,0.5", "8,9.75,0.5 ab00c00d 0,-1,10.125,0.5"));
    // No length at all: the normal stays unnormalised (zero).
    EXPECT_THAT(Vertices(empty.Ranges[0], 1), ElementsAre("2.5,4,0.5 ab00c00d 0,0,-0,0"));
}

// Second = 0 points the corner-value rects at floats 0..7, two per corner of the first item.
TEST_F(GeometryGenerationTest, CornerValuesAndFreeTexturedQuadsFromTheFloatList)
{
    InitRing();
    for (float f : {0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f})
        m_Lists->Floats.PushBack(f);
    GeometryDrawRecord corners = Record(0, 1, 1, 0.5f);
    corners.Second = 0;
    DrawCallRecord& a = AddRects(GK_CornerValueRects, {Quad(1, 2, 3, 4), Quad(5, 6, 7, 8)}, corners);
    // Four corners (x, y, u, v) for the free quad, colour in the first word.
    for (float f : {10.f, 20.f, 0.f, 0.f, 30.f, 20.f, 1.f, 0.f, 30.f, 40.f, 1.f, 1.f, 10.f, 40.f, 0.f, 1.f})
        m_Lists->Floats.PushBack(f);
    // Reserved as rect geometry and stamped as a free quad afterwards, with no rect pushed. All of
    // its data comes from the float list.
    DrawCallRecord& b = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateRectGeometry(1, b, m_Resources));
    b.Kind = GK_FreeTexturedQuads;
    GeometryDrawRecord free = Record(0x77);
    // Skips the eight floats already used by the corner values.
    free.Second = 8;
    free.Flip = 1;
    ASSERT_TRUE(m_Lists->AppendDraw(b, free));
    Generate();
    // The first item's e2/e3 come from the list; the second item keeps kind 8's.
    EXPECT_THAT(Vertices(a.Ranges[0], 8),
                ElementsAre("1,2,0.5 ab00c00d 0,0,0,1", "1,6,0.5 ab00c00d 0,1,2,3", "4,6,0.5 ab00c00d 1,1,4,5",
                            "4,2,0.5 ab00c00d 1,0,6,7", "5,6,0.5 ab00c00d 0,0,1,0.5", "5,14,0.5 ab00c00d 0,1,1,0.5",
                            "12,14,0.5 ab00c00d 1,1,1,0.5", "12,6,0.5 ab00c00d 1,0,1,0.5"));
    // The word 0x77 comes from the draw's first field and z is written 0. Flip turns the listed v
    // values 0, 0, 1, 1 into 1, 1, 0, 0.
    EXPECT_THAT(Vertices(b.Ranges[0], 4),
                ElementsAre("10,20,0 77 0,1,1,0", "30,20,0 77 1,1,1,0", "30,40,0 77 1,0,1,0", "10,40,0 77 0,0,1,0"));
    EXPECT_THAT(RelativeIndices(b.Ranges[0]), ElementsAre(0, 2, 1, 0, 3, 2));
}

TEST_F(GeometryGenerationTest, PathAtlasMeshesAreCopiedWithRebasedIndices)
{
    InitRing();
    // Six source vertices of 52 bytes each. Each byte holds its own offset, so any misplaced copy
    // shows up.
    std::vector<uint8_t> vertices(52 * 6);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = uint8_t(i);
    const uint32_t indices[] = {9, 9, 2, 3, 4, 2, 4, 5};
    ASSERT_TRUE(m_Lists->PathAtlasMeshes.PushBack(PathAtlasFillMesh{vertices.data(), 6, indices, 8}));
    DrawCallRecord& record = m_Records.emplace_back();
    GeometryRequest request;
    request.Target = &record;
    request.ItemCount = 1;
    request.VerticesPerItem = 4;
    request.IndicesPerItem = 6;
    request.VertexType = VT_FillPathAtlas;
    request.IndexFormat = IndexFormat32;
    // The filler reservation takes vertices 0..3, so the mesh lands at 4.
    DrawCallRecord filler;
    GeometryRequest first = request;
    first.Target = &filler;
    ASSERT_TRUE(m_Manager.Allocate(first, m_Resources)); // the copy lands at vertex 4
    ASSERT_TRUE(m_Manager.Allocate(request, m_Resources));
    record.Kind = GK_PathAtlasFills;
    GeometryDrawRecord draw = Record(0);
    // The source indices read are 2, 3, 4, 2, 4, 5, and the leading 9s are skipped.
    draw.Second = 2;   // first source index
    draw.Third = 4;    // vertex count
    draw.Words[0] = 2; // first source vertex
    draw.Words[1] = 6; // index count
    ASSERT_TRUE(m_Lists->AppendDraw(record, draw));
    Generate();
    const PageRange& range = record.Ranges[0];
    const std::vector<uint8_t>& mapped = m_Backend.VertexMemory[range.VertexBufferId];
    EXPECT_EQ(range.FirstVertex, 4u);
    // Four vertices, from source vertex 2 (byte 104) to the end, land at byte 4 * 52 of the mapped
    // buffer.
    EXPECT_TRUE(std::equal(vertices.begin() + 2 * 52, vertices.end(), mapped.begin() + 4 * 52));
    const auto* written =
        reinterpret_cast<const uint32_t*>(m_Backend.IndexMemory[range.IndexBufferId].data()) + range.FirstIndex;
    // Each index is rebased by minus the first source vertex plus the first target vertex: 2 - 2 +
    // 4 = 4 and 5 - 2 + 4 = 7.
    EXPECT_THAT(std::vector<uint32_t>(written, written + 6), ElementsAre(4, 5, 6, 4, 6, 7));
}

TEST_F(GeometryGenerationTest, ClearTriangleCoversTheTarget)
{
    InitRing();
    DrawCallRecord& record = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateClearGeometry(record, m_Resources));
    EXPECT_EQ(record.Kind, GK_ClearQuads);
    // The record value 0.25 becomes every vertex's z.
    GeometryDrawRecord draw = Record(0, 1, 1, 0.25f);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::memcpy(draw.Words, colour, sizeof(colour));
    ASSERT_TRUE(m_Lists->AppendDraw(record, draw));
    Generate();
    // One triangle covers the clip square [-1, 1]: its long edge, x - y = 2, passes exactly
    // through the corner (1, -1). The four colour floats are written in reverse order.
    EXPECT_THAT(Vertices(record.Ranges[0], 3), ElementsAre("-1,1,0.25 1 0.4,0.3,0.2,0.1", "3,1,0.25 1 0.4,0.3,0.2,0.1",
                                                           "-1,-3,0.25 1 0.4,0.3,0.2,0.1"));
    EXPECT_THAT(RelativeIndices(record.Ranges[0]), ElementsAre(0, 1, 2));
}

TEST_F(GeometryGenerationTest, OneMapPerBufferAndNoneWithoutRecords)
{
    // With nothing queued, no buffer is mapped at all.
    InitRing();
    Generate();
    EXPECT_TRUE(m_Backend.VertexMaps.empty());
    EXPECT_TRUE(m_Backend.IndexMaps.empty());

    for (int i = 0; i < 3; ++i)
        AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    Generate();
    // The three draws share one vertex and one index buffer, and each buffer is mapped once (count
    // 1) for all of them.
    ASSERT_EQ(m_Backend.VertexMaps.size(), 1u);
    EXPECT_EQ(m_Backend.VertexMaps.begin()->second, 1);
    ASSERT_EQ(m_Backend.IndexMaps.size(), 1u);
    EXPECT_EQ(m_Backend.IndexMaps.begin()->second, 1);
}

TEST_F(GeometryGenerationTest, FailedMapsSkipTheirRanges)
{
    InitRing();
    DrawCallRecord& record = AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    // Only the vertex map fails; the index write of the same range is skipped too.
    m_Backend.FailingVertexMaps.insert(record.Ranges[0].VertexBufferId);
    Generate();
    EXPECT_THAT(Asserts(), Contains(HasSubstr("Unable to map vertex buffer with backend ID: ")));
    EXPECT_THAT(Asserts(),
                Contains("Vertex/Index buffer not mapped for copying draw data! Rendering will have errors!"));
    // The index memory still reads as zeros, so nothing reached it.
    EXPECT_EQ(Indices(record.Ranges[0]), std::vector<uint32_t>(6, 0u)); // nothing written
}

TEST_F(GeometryGenerationTest, GlyphDrawerKindsAreRefused)
{
    InitRing();
    for (uint8_t kind : {GK_GlyphDrawerFirst, GK_GlyphDrawerSecond}) {
        DrawCallRecord& record = AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
        record.Kind = kind;
        // Generation reads the kind from the queued draw entry, so that entry must be re-stamped
        // as well as the record.
        m_Lists->Draws[m_Lists->Draws.Size() - 1].Kind = kind;
    }
    Generate();
    const std::vector<std::string> texts = Asserts();
    // Each of the two draws raises both messages.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "These type of commands should exist only in GlyphDrawer!"), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unsupported command type for GPU resource copy!"), 2);
    EXPECT_EQ(Indices(m_Records[0].Ranges[0]), std::vector<uint32_t>(6, 0u));
}

TEST_F(GeometryGenerationTest, AKindLargerThanItsBufferWritesNothing)
{
    // Buffers with room for just one plain rectangle.
    InitRing(4, 6);
    DrawCallRecord& record = AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    m_Lists->Draws[0].Kind = GK_AARects; // 8 vertices into a buffer of 4
    Generate();
    EXPECT_THAT(Asserts(), Contains("Geometry of a draw does not fit its reserved room!"));
    EXPECT_EQ(Indices(record.Ranges[0]), std::vector<uint32_t>(6, 0u));
}

TEST_F(GeometryGenerationTest, AKindNeedingVerticesOnAnIndexOnlyRangeWritesNothing)
{
    InitRing();
    m_Lists->Rects.PushBack(Quad(0, 0, 1, 1));
    DrawCallRecord record;
    GeometryRequest request;
    request.Target = &record;
    request.ItemCount = 1;
    // No VerticesPerItem, so the range reserves indices only.
    request.IndicesPerItem = 6;
    ASSERT_TRUE(m_Manager.Allocate(request, m_Resources));
    record.Kind = GK_Rects; // reserved without vertices
    ASSERT_TRUE(m_Lists->AppendDraw(record, Record(0)));
    Generate();
    EXPECT_THAT(Asserts(), Contains("Geometry of a draw does not fit its reserved room!"));
    EXPECT_EQ(Indices(record.Ranges[0]), std::vector<uint32_t>(6, 0u));
}

TEST_F(GeometryGenerationTest, ItemsOutsideTheirListAreRefused)
{
    InitRing();
    AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    // Only one rect is in the list, so a draw starting at item 5 reaches past its end.
    m_Lists->DrawRecords[0].First = 5;
    Generate();
    EXPECT_THAT(Asserts(), Contains("Geometry items beyond the end of their list!"));
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

// Glyph at depth 0.25 whose atlas rectangle is (u, v) with size (du, dv).
PositionedGlyph Glyph(float x, float y, float u, float v, float du, float dv)
{
    PositionedGlyph glyph{};
    glyph.Record.U = u;
    glyph.Record.V = v;
    glyph.Record.Width = du;
    glyph.Record.Height = dv;
    glyph.X = x;
    glyph.Y = y;
    glyph.Depth = 0.25f;
    return glyph;
}

// A run spanning all of its glyphs, with equal scales in x and y.
GlyphRun RunOver(PositionedGlyph* glyphs, uint32_t count, float atlas, float scale, uint32_t word, float smoothing)
{
    GlyphRun run;
    run.Glyphs = glyphs;
    run.Count = run.Capacity = count;
    run.First = glyphs;
    run.End = glyphs + count;
    run.AtlasWidth = atlas;
    // Half the width, so an atlas of 64 is 64 x 32.
    run.AtlasHeight = atlas / 2;
    run.ScaleX = run.ScaleY = scale;
    run.DrawWord = word;
    run.Smoothing = smoothing;
    return run;
}

// Adds runs that have been filed, as a draw needs them.
class GlyphQuadGenerationTest : public GeometryGenerationTest {
protected:
    // A run as filing it for drawing leaves it: its quad sources packed.
    GlyphRun FiledRun(PositionedGlyph* glyphs, uint32_t count, float atlas, float scale, uint32_t word,
                      float smoothing)
    {
        GlyphRun run = RunOver(glyphs, count, atlas, scale, word, smoothing);
        // One quad source per glyph, kept in m_Quads for the whole test because the run is filed
        // against quads.data().
        std::vector<GlyphQuadSource>& quads = m_Quads.emplace_back(count);
        FileGlyphQuads(run, quads.data(), false);
        return run;
    }

    std::deque<std::vector<GlyphQuadSource>> m_Quads;
};

// A group that starts at run 1 writes runs 1 and 2 only; every run sizes its
// quads by the first run's atlas; v is flipped; e2 is the run's smoothing
// and e3 is written 0.
TEST_F(GlyphQuadGenerationTest, GroupsStartAtTheirRunAndSizeByTheFirstAtlas)
{
    InitRing();
    PositionedGlyph first[] = {Glyph(100, 100, 0, 0, 1, 1)};
    PositionedGlyph second[] = {Glyph(1, 2, 0.25f, 0.5f, 0.125f, 0.25f)};
    PositionedGlyph third[] = {Glyph(10, 20, 0, 0, 0.0625f, 0.0625f), Glyph(30, 20, 0.5f, 0.5f, 0.0625f, 0.125f)};
    GlyphRun runs[] = {FiledRun(first, 1, 64, 1, 0x11000000, 0), FiledRun(second, 1, 999, 2, 0x16001002, 0.5f),
                       FiledRun(third, 2, 999, 1, 0x11000003, 0)};
    GlyphRun* pointers[] = {&runs[0], &runs[1], &runs[2]};
    ASSERT_TRUE(m_Lists->TextDraws.PushBack(TextDrawEntry{pointers, 3, 3, 4}));

    DrawCallRecord& record = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateKind(1, 12, 18, GK_GlyphQuads, "", record, m_Resources));
    // Two items, for the two runs the group writes.
    record.Ranges[0].ItemCount = 2;
    GeometryDrawRecord draw = MakeGeometryDrawRecord(1, 1, 1, 1);
    // Second = 0 points the draw at the first text draw entry.
    draw.Second = 0;
    ASSERT_TRUE(m_Lists->AppendDraw(record, draw));
    Generate();
    // 64 x 32 atlas: second run 0.125 * 64 * 2 = 16 wide, 0.25 * 32 * 2 = 16 high.
    EXPECT_THAT(Vertices(record.Ranges[0], 12),
                ElementsAre("1,2,0.25 16001002 0.25,0.5,0.5,0", "1,18,0.25 16001002 0.25,0.25,0.5,0",
                            "17,18,0.25 16001002 0.375,0.25,0.5,0", "17,2,0.25 16001002 0.375,0.5,0.5,0",
                            "10,20,0.25 11000003 0,1,0,0", "10,22,0.25 11000003 0,0.9375,0,0",
                            "14,22,0.25 11000003 0.0625,0.9375,0,0", "14,20,0.25 11000003 0.0625,1,0,0",
                            "30,20,0.25 11000003 0.5,0.5,0,0", "30,24,0.25 11000003 0.5,0.375,0,0",
                            "34,24,0.25 11000003 0.5625,0.375,0,0", "34,20,0.25 11000003 0.5625,0.5,0,0"));
    // Two triangles per glyph, 0-2-1 and 0-3-2, offset by 4 for each glyph.
    EXPECT_THAT(RelativeIndices(record.Ranges[0]),
                ElementsAre(0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6, 8, 10, 9, 8, 11, 10));
    // A well-formed group raises no assert at all.
    EXPECT_TRUE(Asserts().empty());
}

// A filed run whose drawn range is empty stops the draw.
TEST_F(GlyphQuadGenerationTest, AnEmptyRunRangeIsAnInternalError)
{
    InitRing();
    PositionedGlyph glyphs[] = {Glyph(0, 0, 0, 0, 1, 1)};
    GlyphRun run = FiledRun(glyphs, 1, 64, 1, 0, 0);
    // Filed normally, then its quad count is cleared, so its drawn range is empty.
    run.QuadCount = 0;
    GlyphRun* pointers[] = {&run};
    ASSERT_TRUE(m_Lists->TextDraws.PushBack(TextDrawEntry{pointers, 1, 1, 0}));
    DrawCallRecord& record = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateKind(1, 4, 6, GK_GlyphQuads, "", record, m_Resources));
    GeometryDrawRecord draw = MakeGeometryDrawRecord(0, 1, 1);
    draw.Second = 0;
    ASSERT_TRUE(m_Lists->AppendDraw(record, draw));
    Generate();
    EXPECT_THAT(Asserts(), Contains("Internal error setting Glyphs for rendering"));
}

// Glyphs that were never filed for drawing have no quad sources: reported,
// nothing read.
TEST_F(GlyphQuadGenerationTest, GlyphsWithoutPackedSourcesAreAnInternalError)
{
    InitRing();
    PositionedGlyph glyphs[] = {Glyph(0, 0, 0, 0, 1, 1)};
    // Built without FileGlyphQuads, so it has no quad sources.
    GlyphRun run = RunOver(glyphs, 1, 64, 1, 0, 0);
    GlyphRun* pointers[] = {&run};
    ASSERT_TRUE(m_Lists->TextDraws.PushBack(TextDrawEntry{pointers, 1, 1, 1}));
    DrawCallRecord& record = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateKind(1, 4, 6, GK_GlyphQuads, "", record, m_Resources));
    GeometryDrawRecord draw = MakeGeometryDrawRecord(0, 1, 1);
    draw.Second = 0;
    ASSERT_TRUE(m_Lists->AppendDraw(record, draw));
    Generate();
    EXPECT_THAT(Asserts(), Contains("Internal error setting Glyphs for rendering"));
}

} // namespace
} // namespace mirzel
