/*
 * Tests how recorded rectangle items become vertex and index data. Each test fills the fixture's
 * lists with TexturedQuad items, reserves buffer room for a draw through the manager's allocator
 * for that kind, and appends the draw. It then calls Generate and reads each vertex back as a
 * string of three position components, the item's value in hex, and four further components. The
 * expected strings are traced numbers for antialiased, textured, plain, filled and clear geometry.
 * The later tests check that failed maps, glyph-drawer kinds, oversized kinds and out-of-range
 * items write nothing and log asserts.
 */
#include "GeometryTestSupport.h"

#include "geometry/GeometryGenerators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Every quad carries this value, and it appears unchanged as the hex field of each rectangle
// vertex, which checks that it is passed straight through.
constexpr uint32_t CB = 0xAB00C00D;

// Depth is fixed at 0.5 and the texture rectangle defaults to origin 0,0 with size 1,1. That is
// why expected strings show z 0.5 and texture corners of 0 and 1 unless a test overrides them.
TexturedQuad Quad(float x, float y, float w, float h, float alpha = 1.0f)
{
    return TexturedQuad{x, y, 0.5f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, alpha, CB};
}

// Records live in a deque so that the references AddRects returns stay valid as later records are
// added.
class GeometryGenerationTest : public testing::GeometryTest {
protected:
    // One draw of `items` rectangles through the reserver of `kind`.
    DrawCallRecord& AddRects(uint8_t kind, std::initializer_list<TexturedQuad> items, GeometryDrawRecord draw)
    {
        DrawCallRecord& record = m_Records.emplace_back();
        const uint32_t n = uint32_t(items.size());
        // First marks where this draw's items start in the shared Rects list, so a second call's
        // draw points past the first call's items.
        draw.First = m_Lists->Rects.Size();
        for (const TexturedQuad& q : items)
            m_Lists->Rects.PushBack(q);
        bool reserved = false;
        // Each kind goes to the allocator that reserves its vertex and index room. An unlisted
        // kind reserves nothing and fails the check below.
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
        // Overwrites whatever kind the allocator stamped, so the record carries the requested
        // kind. Tests that want a mismatch change it again after this returns.
        record.Kind = kind;
        // Registers the draw with the lists, which is what Generate walks.
        EXPECT_TRUE(m_Lists->AppendDraw(record, draw));
        return record;
    }

    std::deque<DrawCallRecord> m_Records;
};

TEST_F(GeometryGenerationTest, AntialiasedRectsAtTwoScales)
{
    struct Case {
        float Sx, Sy;
        std::vector<std::string> Expected;
    };
    // Half a pixel is pulled in and pushed out on each side, converted to units by dividing by the
    // scale. At scale 1 the 4x6 quad at (10,20) gets inner corners 10.5..13.5 by 20.5..25.5 and
    // outer corners 9.5..14.5 by 19.5..26.5. At scale (2, 0.5) the offsets become 0.25 in x and 1
    // in y. The third texture component is 1 on inner corners and 0 on outer ones.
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
    InitRing();
    for (const Case& c : cases)
        AddRects(GK_AARects, {Quad(10, 20, 4, 6)}, Record(0, c.Sx, c.Sy));
    Generate();
    for (uint32_t i = 0; i < 2; ++i) {
        const PageRange& range = m_Records[i].Ranges[0];
        EXPECT_THAT(Vertices(range, 8), ElementsAreArray(cases[i].Expected));
        // Two triangles cover the inner quad, then two more fill each of the four edge bands
        // between inner and outer corners.
        EXPECT_THAT(RelativeIndices(range), ElementsAre(0, 1, 2, 0, 2, 3, 0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7,
                                                        2, 7, 3, 3, 7, 4, 3, 4, 0));
    }
    EXPECT_EQ(m_Records[1].Ranges[0].FirstVertex, 8u); // absolute indices from the second item's vertex
    EXPECT_EQ(Indices(m_Records[1].Ranges[0])[0], 8u);
}

TEST_F(GeometryGenerationTest, TexturedRectsInsetTheirTextureAndCarryTheValue)
{
    InitRing();
    TexturedQuad q = Quad(0, 0, 10, 20, 0.3f);
    q.U = 0.5f;
    q.TexWidth = 0.5f;
    // The record value 0.75, not the quad's alpha 0.3, lands in the last component. Flip mirrors
    // v, so the top edge gets the high v.
    GeometryDrawRecord draw = Record(0, 1, 1, 0.75f);
    draw.Flip = 1;
    DrawCallRecord& record = AddRects(GK_TexturedRects, {q}, draw);
    Generate();
    // The texture is inset in proportion to the geometry. Half a unit of a 10-wide quad is 1/20 of
    // the 0.5-wide texture span, so u runs 0.525..0.975. Half a unit of 20 high is 1/40 of a v
    // span of 1, giving 0.025..0.975. Outer corners keep the full span of 0.5..1.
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
    // The first quad has alpha 1 and takes the record's 0.6. The second keeps its own 0.25, as the
    // last component of its four vertices shows.
    DrawCallRecord& a = AddRects(GK_Rects, {Quad(1, 2, 3, 4, 1.0f), Quad(1, 2, 3, 4, 0.25f)}, plain);
    DrawCallRecord& b = AddRects(GK_Rects, {Quad(1, 2, 3, 4, 1.0f)}, turned);
    Generate();
    EXPECT_THAT(Vertices(a.Ranges[0], 8),
                ElementsAre("1,2,0.5 ab00c00d 0,0,1,0.6", "1,6,0.5 ab00c00d 0,1,1,0.6", "4,6,0.5 ab00c00d 1,1,1,0.6",
                            "4,2,0.5 ab00c00d 1,0,1,0.6", "1,2,0.5 ab00c00d 0,0,1,0.25", "1,6,0.5 ab00c00d 0,1,1,0.25",
                            "4,6,0.5 ab00c00d 1,1,1,0.25", "4,2,0.5 ab00c00d 1,0,1,0.25"));
    // Each rectangle gets four vertices and two triangles wound 0,2,1 and 0,3,2, offset by four
    // for the second item.
    EXPECT_THAT(RelativeIndices(a.Ranges[0]), ElementsAre(0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6));
    // Transposed: corners 1 and 3 swap texture coordinates; flipped v.
    EXPECT_THAT(Vertices(b.Ranges[0], 4), ElementsAre("1,2,0.5 ab00c00d 0,1,1,0.6", "1,6,0.5 ab00c00d 1,1,1,0.6",
                                                      "4,6,0.5 ab00c00d 1,0,1,0.6", "4,2,0.5 ab00c00d 0,0,1,0.6"));
}

TEST_F(GeometryGenerationTest, FilledRectsWidenThinRectanglesIntoBands)
{
    InitRing();
    DrawCallRecord& thinX = AddRects(GK_FilledRects, {Quad(10, 0, 0.5f, 8)}, Record(0));
    DrawCallRecord& thinY = AddRects(GK_FilledRects, {Quad(0, 10, 8, 0.25f)}, Record(0, 2, 2));
    DrawCallRecord& empty = AddRects(GK_FilledRects, {Quad(3, 4, 0, 0)}, Record(0));
    Generate();
    // The thin side grows by half a pixel each way around its centre, so 10..10.5 at scale 1
    // becomes 9.5..11. The third component is minus the normal dotted with the centre: -(1 x
    // 10.25) = -10.25. For the band below it is -(-1 x 10.125) = 10.125, where 10..10.25 grows by
    // 0.25 each way at scale 2.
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

TEST_F(GeometryGenerationTest, ClearTriangleCoversTheTarget)
{
    InitRing();
    DrawCallRecord& record = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateClearGeometry(record, m_Resources));
    EXPECT_EQ(record.Kind, GK_ClearQuads);
    GeometryDrawRecord draw = Record(0, 1, 1, 0.25f);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The colour travels in the draw's words. The vertices show it in reverse order, and the
    // record value 0.25 becomes the depth.
    std::memcpy(draw.Words, colour, sizeof(colour));
    ASSERT_TRUE(m_Lists->AppendDraw(record, draw));
    Generate();
    // One oversized triangle through (-1,1), (3,1) and (-1,-3) contains the whole -1..1 square, so
    // three vertices cover the target.
    EXPECT_THAT(Vertices(record.Ranges[0], 3), ElementsAre("-1,1,0.25 1 0.4,0.3,0.2,0.1", "3,1,0.25 1 0.4,0.3,0.2,0.1",
                                                           "-1,-3,0.25 1 0.4,0.3,0.2,0.1"));
    EXPECT_THAT(RelativeIndices(record.Ranges[0]), ElementsAre(0, 1, 2));
}

TEST_F(GeometryGenerationTest, OneMapPerBufferAndNoneWithoutRecords)
{
    InitRing();
    Generate();
    EXPECT_TRUE(m_Backend.VertexMaps.empty());
    EXPECT_TRUE(m_Backend.IndexMaps.empty());

    // Three draws share one vertex and one index buffer, and each buffer must be mapped exactly
    // once, as the map tallies record.
    for (int i = 0; i < 3; ++i)
        AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    Generate();
    ASSERT_EQ(m_Backend.VertexMaps.size(), 1u);
    EXPECT_EQ(m_Backend.VertexMaps.begin()->second, 1);
    ASSERT_EQ(m_Backend.IndexMaps.size(), 1u);
    EXPECT_EQ(m_Backend.IndexMaps.begin()->second, 1);
}

TEST_F(GeometryGenerationTest, FailedMapsSkipTheirRanges)
{
    InitRing();
    DrawCallRecord& record = AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    // The backend refuses to map this draw's vertex buffer, so Generate skips the range and logs
    // both asserts.
    m_Backend.FailingVertexMaps.insert(record.Ranges[0].VertexBufferId);
    Generate();
    EXPECT_THAT(Asserts(), Contains(HasSubstr("Unable to map vertex buffer with backend ID: ")));
    EXPECT_THAT(Asserts(),
                Contains("Vertex/Index buffer not mapped for copying draw data! Rendering will have errors!"));
    EXPECT_EQ(Indices(record.Ranges[0]), std::vector<uint32_t>(6, 0u)); // nothing written
}

TEST_F(GeometryGenerationTest, GlyphDrawerKindsAreRefused)
{
    InitRing();
    for (uint8_t kind : {GK_GlyphDrawerFirst, GK_GlyphDrawerSecond}) {
        DrawCallRecord& record = AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
        record.Kind = kind;
        // The kind in the lists' draw is what Generate acts on, as the oversized-kind test below
        // also relies on.
        m_Lists->Draws[m_Lists->Draws.Size() - 1].Kind = kind;
    }
    Generate();
    const std::vector<std::string> texts = Asserts();
    // Each refused kind logs both asserts, so two draws give two of each.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "These type of commands should exist only in GlyphDrawer!"), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unsupported command type for GPU resource copy!"), 2);
    EXPECT_EQ(Indices(m_Records[0].Ranges[0]), std::vector<uint32_t>(6, 0u));
}

TEST_F(GeometryGenerationTest, AKindLargerThanItsBufferWritesNothing)
{
    // The buffers are just big enough for one plain rectangle's four vertices and six indices.
    InitRing(4, 6);
    DrawCallRecord& record = AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    m_Lists->Draws[0].Kind = GK_AARects; // 8 vertices into a buffer of 4
    Generate();
    EXPECT_THAT(Asserts(), Contains("Geometry of a draw does not fit its reserved room!"));
    EXPECT_EQ(Indices(record.Ranges[0]), std::vector<uint32_t>(6, 0u));
}

TEST_F(GeometryGenerationTest, ItemsOutsideTheirListAreRefused)
{
    InitRing();
    AddRects(GK_Rects, {Quad(0, 0, 1, 1)}, Record(0));
    // Setting the first item to 5 points past the single item in Rects.
    m_Lists->DrawRecords[0].First = 5;
    Generate();
    EXPECT_THAT(Asserts(), Contains("Geometry items beyond the end of their list!"));
}

} // namespace
} // namespace mirzel
