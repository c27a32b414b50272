/*
 * Tests geometry generation for edge-antialiased and analytic shapes: edge-flagged rects and
 * quads, stroked and rounded rects, ellipses, index-only kinds and per-instance words. The fixture
 * helpers push one item onto its frame list, reserve room with the matching manager call, and
 * append a draw whose First (and, for edge flags, Second) index into those lists. List positions
 * and reservations must therefore be made together and in the same order. Expected index lists
 * combine the six inner-quad indices with the FringeTable row picked by the low four flag bits.
 * After Generate, the tests read vertices back and check counts, half-pixel offsets per axis, and
 * the asserts raised on bad flags or overflowing instance words.
 */
#include "GeometryTestSupport.h"

#include "geometry/GeometryGenerators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>

namespace mirzel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::VertexText;

// Word set on every test item; it appears in hex in each expected vertex string.
constexpr uint32_t CB = 0x01000002;

class ShapeGenerationTest : public testing::GeometryTest {
protected:
    // One 10 x 10 rect per flag value, placed 20 units apart from x0. The draw's First and Second
    // record where these rects and their flags start, so later items and flags must not be pushed
    // in between.
    DrawCallRecord& PatternDraw(const std::vector<uint32_t>& flags, float x0 = 0)
    {
        DrawCallRecord& record = m_Records.emplace_back();
        GeometryDrawRecord draw = Record(m_Lists->Rects.Size());
        draw.Second = m_Lists->EdgeFlags.Size();
        for (uint32_t i = 0; i < flags.size(); ++i) {
            m_Lists->Rects.PushBack(TexturedQuad{x0 + 20 * float(i), 0, 0, 10, 10, 0, 0, 1, 1, 1, CB});
            m_Lists->EdgeFlags.PushBack(flags[i]);
        }
        // The reserver reads the flags to size each item, so vertex and index counts differ per
        // flag value.
        EXPECT_TRUE(m_Manager.AllocateEdgeAARects(flags.data(), uint32_t(flags.size()), record, m_Resources));
        EXPECT_TRUE(m_Lists->AppendDraw(record, draw));
        return record;
    }
    DrawCallRecord& QuadDraw(const QuadItem& quad, uint32_t flags)
    {
        DrawCallRecord& record = m_Records.emplace_back();
        GeometryDrawRecord draw = Record(m_Lists->Quads.Size());
        draw.Second = m_Lists->EdgeFlags.Size();
        m_Lists->Quads.PushBack(quad);
        m_Lists->EdgeFlags.PushBack(flags);
        // Passed as a one-element flag array for one quad.
        EXPECT_TRUE(m_Manager.AllocateQuadGeometry(&flags, 1, record, m_Resources));
        EXPECT_TRUE(m_Lists->AppendDraw(record, draw));
        return record;
    }
    // Generic single-item draw. `reserve` is any manager member taking (count, record, resources).
    template <class Item, class Reserve>
    DrawCallRecord& ItemDraw(FrameGeometry::List<Item>& list, const Item& item, Reserve reserve,
                             GeometryDrawRecord draw)
    {
        DrawCallRecord& record = m_Records.emplace_back();
        draw.First = list.Size();
        list.PushBack(item);
        EXPECT_TRUE((m_Manager.*reserve)(1, record, m_Resources));
        EXPECT_TRUE(m_Lists->AppendDraw(record, draw));
        return record;
    }
    // Upper flag bits are masked away before the fringe row is chosen, so only the four edge bits
    // add indices.
    std::vector<uint32_t> Expected(const uint16_t* inner, uint32_t flags)
    {
        std::vector<uint32_t> out(inner, inner + 6);
        const geometry::FringeRow& row = geometry::FringeTable[flags & 15];
        out.insert(out.end(), row.Indices, row.Indices + row.Count);
        return out;
    }

    std::deque<DrawCallRecord> m_Records;
};

// Corners (0,0), (s,0), (s,s), (0,s) at z 0.
QuadItem Square(float size)
{
    return QuadItem{{{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}}, {}, CB};
}

TEST_F(ShapeGenerationTest, PatternRectsForEveryFlagValue)
{
    InitRing();
    // Four vertices with no flag, up to eight with all flags. Flags 5 (two opposite edges) need
    // all eight, while one edge needs six.
    const uint32_t vertexCounts[16] = {4, 6, 6, 7, 6, 8, 7, 8, 6, 7, 8, 8, 7, 8, 8, 8};
    for (uint32_t flags = 0; flags < 16; ++flags)
        PatternDraw({flags});
    Generate();
    for (uint32_t flags = 0; flags < 16; ++flags) {
        SCOPED_TRACE(flags);
        const PageRange& range = m_Records[flags].Ranges[0];
        // Draws are packed one after another, so the gap to the next record's first vertex is this
        // item's vertex count. The last one has no next record and is skipped.
        const uint32_t next = flags + 1 < 16 ? m_Records[flags + 1].Ranges[0].FirstVertex : 0;
        if (flags + 1 < 16) {
            EXPECT_EQ(next - range.FirstVertex, vertexCounts[flags]);
        }
        // Each set edge adds six indices: flags 7 give 6 + 3 * 6 = 24.
        EXPECT_EQ(range.IndexCount, 6u + 6u * uint32_t(std::popcount(flags)));
        EXPECT_EQ(RelativeIndices(range), Expected(geometry::QuadR, flags));
    }
    // Inner corners move 0.5 units in, so the texture moves by 0.5 / 10 = 0.05. Outer corners sit
    // 0.5 outside with texture clamped to 0 and 1, and e2 goes from 1 inside to 0 outside.
    EXPECT_THAT(Vertices(m_Records[15].Ranges[0], 8),
                ElementsAre("0.5,0.5,0 1000002 0.05,0.05,1,1", "9.5,0.5,0 1000002 0.95,0.05,1,1",
                            "9.5,9.5,0 1000002 0.95,0.95,1,1", "0.5,9.5,0 1000002 0.05,0.95,1,1",
                            "-0.5,-0.5,0 1000002 0,0,0,1", "10.5,-0.5,0 1000002 1,0,0,1", "10.5,10.5,0 1000002 1,1,0,1",
                            "-0.5,10.5,0 1000002 0,1,0,1"));
    EXPECT_THAT(Vertices(m_Records[0].Ranges[0], 4), ElementsAre("0,0,0 1000002 0,0,1,1", "10,0,0 1000002 1,0,1,1",
                                                                 "10,10,0 1000002 1,1,1,1", "0,10,0 1000002 0,1,1,1"));
}

TEST_F(ShapeGenerationTest, QuadsForEveryFlagValue)
{
    InitRing();
    for (uint32_t flags = 0; flags < 16; ++flags)
        QuadDraw(Square(10), flags);
    Generate();
    for (uint32_t flags = 0; flags < 16; ++flags) {
        SCOPED_TRACE(flags);
        const PageRange& range = m_Records[flags].Ranges[0];
        EXPECT_EQ(RelativeIndices(range), Expected(geometry::QuadQ, flags));
        const StandardVertex* v = VertexData(range);
        // Inner corners move in by half a pixel along flagged edges only.
        const float left = flags & EdgeLeft ? 0.5f : 0, right = flags & EdgeRight ? 9.5f : 10;
        const float top = flags & EdgeTop ? 0.5f : 0, bottom = flags & EdgeBottom ? 9.5f : 10;
        // Quads write texture 0, 0 at every vertex; e2 is 1 inside and 0 outside.
        EXPECT_EQ(VertexText(v[0]), VertexText({left, top, 0, CB, {0, 0, 1, 1}}));
        EXPECT_EQ(VertexText(v[2]), VertexText({right, bottom, 0, CB, {0, 0, 1, 1}}));
    }
    // One flagged edge: its corners move along the unflagged neighbours.
    EXPECT_THAT(Vertices(m_Records[EdgeTop].Ranges[0], 6),
                ElementsAre("0,0.5,0 1000002 0,0,1,1", "10,0.5,0 1000002 0,0,1,1", "10,10,0 1000002 0,0,1,1",
                            "0,10,0 1000002 0,0,1,1", "0,-0.5,0 1000002 0,0,0,1", "10,-0.5,0 1000002 0,0,0,1"));
}

TEST_F(ShapeGenerationTest, QuadFringesLieOutsideWhicheverWayTheCornersWind)
{
    InitRing();
    const QuadItem clockwise = Square(10);
    // Same square with the corners listed in the opposite order.
    const QuadItem counterClockwise{{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, {}, CB};
    for (const QuadItem* quad : {&clockwise, &counterClockwise})
        QuadDraw(*quad, 15);
    Generate();
    for (const DrawCallRecord& record : m_Records) {
        const StandardVertex* v = VertexData(record.Ranges[0]);
        // Inner corners half a pixel inside the square, outer ones outside.
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(v[k].X == 0.5f || v[k].X == 9.5f) << v[k].X;
            EXPECT_TRUE(v[k].Y == 0.5f || v[k].Y == 9.5f) << v[k].Y;
            EXPECT_TRUE(v[4 + k].X == -0.5f || v[4 + k].X == 10.5f) << v[4 + k].X;
            EXPECT_TRUE(v[4 + k].Y == -0.5f || v[4 + k].Y == 10.5f) << v[4 + k].Y;
        }
    }
}

TEST_F(ShapeGenerationTest, FlagsBeyondTheEdgesAreDroppedAlike)
{
    InitRing();
    for (uint32_t flags : {0x1Fu, 0xFFFFFFFFu}) {
        DrawCallRecord& pattern = PatternDraw({flags});
        DrawCallRecord& quad = QuadDraw(Square(4), flags);
        // The counts are already 6 + 4 * 6 at reservation, before any generation.
        EXPECT_EQ(pattern.Ranges[0].IndexCount, 30u);
        EXPECT_EQ(quad.Ranges[0].IndexCount, 30u);
    }
    Generate();
    for (const DrawCallRecord& record : m_Records)
        EXPECT_EQ(RelativeIndices(record.Ranges[0]).size(), 30u);
    // Generation reports the extra bits once they are dropped.
    EXPECT_THAT(Asserts(), Contains("Invalid border flags when generating repeated antialiased image geometry!"));
}

TEST_F(ShapeGenerationTest, QuadsWithCoincidentCornersStayFinite)
{
    InitRing();
    // Corners 1 and 2 coincide.
    const QuadItem degenerate{{{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {}, CB};
    // All four corners lie on one line.
    const QuadItem flat{{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, {}, CB};
    DrawCallRecord& a = QuadDraw(degenerate, 15);
    DrawCallRecord& b = QuadDraw(flat, 15);
    Generate();
    for (const DrawCallRecord* record : {&a, &b}) {
        const StandardVertex* v = VertexData(record->Ranges[0]);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(std::isfinite(v[i].X) && std::isfinite(v[i].Y) && std::isfinite(v[i].Z)) << i;
    }
    // The corner whose edges do not meet stays where it was.
    EXPECT_EQ(VertexText(VertexData(a.Ranges[0])[2]), "10,0,0 1000002 0,0,1,1");
}

TEST_F(ShapeGenerationTest, EdgeFlagsFollowTheirItemsIntoTheNextRange)
{
    // A vertex buffer of 16.
    InitRing(16, 4096);
    DrawCallRecord filler;
    ASSERT_TRUE(m_Manager.AllocateRectGeometry(2, filler, m_Resources)); // 8 of 16 vertices used
    // Item 0 (flags 0, four vertices) fits in the remaining eight. Item 1 needs eight more, so
    // items 1 and 2 move into a second range.
    DrawCallRecord& record = PatternDraw({0, 15, EdgeTop}, 100);
    ASSERT_EQ(record.Ranges.Size(), 2u);
    EXPECT_EQ(record.Ranges[0].ItemCount, 1u);
    EXPECT_EQ(record.Ranges[1].ItemCount, 2u);
    EXPECT_EQ(record.Ranges[1].FirstVertex, 0u);
    // Item 1 uses 6 + 4 * 6 indices and item 2, with one edge, uses 6 + 6.
    EXPECT_EQ(record.Ranges[1].IndexCount, 30u + 12u);
    Generate();
    // 8 vertices for item 1 plus 6 for item 2; the flags read are items 1 and 2's, not the range's
    // first.
    const std::vector<std::string> second = Vertices(record.Ranges[1], 14);
    EXPECT_EQ(second[0], "120.5,0.5,0 1000002 0.05,0.05,1,1"); // item 1 with flags 15
    EXPECT_EQ(second[8], "140,0.5,0 1000002 0,0.05,1,1");      // item 2, top edge only
    EXPECT_EQ(second[12], "140,-0.5,0 1000002 0,0,0,1");
    std::vector<uint32_t> expected = Expected(geometry::QuadR, 15);
    for (uint32_t index : Expected(geometry::QuadR, EdgeTop))
        expected.push_back(index + 8);
    EXPECT_EQ(RelativeIndices(record.Ranges[1]), expected);
}

TEST_F(ShapeGenerationTest, StrokedRectHairlineAndThickModes)
{
    InitRing();
    GeometryDrawRecord draw = Record(0);
    DrawCallRecord& thin = ItemDraw(m_Lists->StrokedRects, StrokedRectInstance{0, 0, 0, 10, 20, 0.5f, 0.5f, CB},
                                    &ScratchBufferManager::AllocateStrokedRectGeometry, draw);
    DrawCallRecord& thick = ItemDraw(m_Lists->StrokedRects, StrokedRectInstance{0, 0, 0, 10, 20, 4, 4, CB},
                                     &ScratchBufferManager::AllocateStrokedRectGeometry, draw);
    Generate();
    EXPECT_EQ(thin.Kind, GK_StrokedRects);
    const std::vector<std::string> a = Vertices(thin.Ranges[0], 12);
    EXPECT_EQ(a[0], "-1,-1,0 1000002 0,0,0,0.5");
    EXPECT_EQ(a[4], "0,0,0 1000002 0.025,0.0125,2,0.5");
    EXPECT_EQ(a[8], "1,1,0 1000002 0.05,0.025,0,0.5");
    const std::vector<std::string> b = Vertices(thick.Ranges[0], 12);
    // Thick mode: outer vertices sit half the stroke plus half a pixel outside, 0 - 4 / 2 - 0.5 =
    // -2.5. The same 2.5 is carried in e3.
    EXPECT_EQ(b[0], "-2.5,-2.5,0 1000002 0,0,0,2.5");
    EXPECT_EQ(b[5], "10,0,0 1000002 0.8,0.1,1,2.5");
    // The inner ring sits 2.5 inside: 10 - 2.5 = 7.5 and 20 - 2.5 = 17.5.
    EXPECT_EQ(b[10], "7.5,17.5,0 1000002 0.6,0.8,0,2.5");
    EXPECT_EQ(RelativeIndices(thick.Ranges[0]).size(), 48u);
}

TEST_F(ShapeGenerationTest, RoundedRectsNarrowerThanTall)
{
    InitRing();
    // 10 wide and 40 tall with corner radii 2, 3, 4 and 1.
    const RoundedRectInstance item{0, 0, 0.25f, 10, 40, {2, 3, 4, 1}, 0, 0, 1, 1, CB};
    DrawCallRecord& filled =
        ItemDraw(m_Lists->RoundedRects, item, &ScratchBufferManager::AllocateFilledRoundedRectGeometry, Record(0));
    GeometryDrawRecord flipped = Record(0);
    flipped.Flip = 1;
    DrawCallRecord& image =
        ItemDraw(m_Lists->RoundedRects, item, &ScratchBufferManager::AllocateRoundedImageRectGeometry, flipped);
    Generate();
    const std::vector<std::string> f = Vertices(filled.Ranges[0], 34);
    // Each vertex carries its corner centre and radius in e0-e2. The top-left corner has radius 2,
    // so its centre is (2, 2).
    EXPECT_EQ(f[0], "-0.5,-0.5,0.25 1000002 2,2,2,0");
    // The top-right corner has radius 3, so its centre is (10 - 3, 3) = (7, 3).
    EXPECT_EQ(f[5], "10.5,-0.5,0.25 1000002 7,3,3,0");
    // Vertices 16 and 17 are the ends of the vertical centre line at half the width, 5, from each
    // end.
    EXPECT_EQ(f[16], "5,5,0.25 1000002 5,5,5,0");
    EXPECT_EQ(f[17], "5,35,0.25 1000002 5,35,5,0");
    EXPECT_EQ(f[18], "2,-0.5,0.25 1000002 2,5,5,0");
    EXPECT_EQ(f[33], "10.5,36,0.25 1000002 5,36,5,0");
    // Image: the radius in z, texture coordinates from the clamped position.
    const std::vector<std::string> i = Vertices(image.Ranges[0], 34);
    EXPECT_EQ(i[0], "-0.5,-0.5,2 1000002 2,2,0,1");
    // u = 5 / 10 = 0.5, and flipped v = 1 - 35 / 40 = 0.125.
    EXPECT_EQ(i[17], "5,35,5 1000002 5,35,0.5,0.125");
    EXPECT_EQ(RelativeIndices(image.Ranges[0]).size(), 66u);
}

TEST_F(ShapeGenerationTest, StrokedRoundedRectInnerDiagonal)
{
    InitRing();
    const StrokeRoundedRectItem small{0, 0, 0, 20, 30, {2, 2, 2, 2}, 3, CB};
    const StrokeRoundedRectItem large{0, 0, 0, 20, 30, {10, 10, 10, 10}, 2, CB};
    DrawCallRecord& a =
        ItemDraw(m_Lists->StrokedRoundedRects, small, &ScratchBufferManager::AllocateStrokedRoundedRects, Record(0));
    DrawCallRecord& b =
        ItemDraw(m_Lists->StrokedRoundedRects, large, &ScratchBufferManager::AllocateStrokedRoundedRects, Record(0));
    Generate();
    const std::vector<std::string> v = Vertices(a.Ranges[0], 48);
    // Vertex 2 is a diagonal vertex; e0-e2 hold the corner centre (2, 2) and radius 2, and e3
    // holds the stroke 3.
    EXPECT_EQ(v[2], "2,2,0 1000002 2,2,2,3");          // radius not above the stroke: the corner centre
    EXPECT_EQ(v[27], "3.5,3.5,0 1000002 3.5,10,10,3"); // inward point s + half a pixel in
    EXPECT_EQ(v[47], "18,30.5,0 1000002 18,20,10,3");
    const StandardVertex* w = VertexData(b.Ranges[0]);
    // Half a pixel inside the inner circle (radius 8) rather than on it, so
    // the hull keeps the inner fringe the pixel stage shades on the diagonal.
    const float k = 10 - (10 - 2 - 0.5f) / 1.4142135f;
    // k = 10 - 7.5 / sqrt 2, the point 7.5 units from the centre (10, 10) along the corner's
    // diagonal.
    EXPECT_FLOAT_EQ(w[2].X, k);
    EXPECT_FLOAT_EQ(w[27].X, 10.5f); // the band end moved half a pixel inward
    EXPECT_FLOAT_EQ(w[27].Y, k + 0.5f);
    // Twice the index count of the thin-stroke case.
    EXPECT_EQ(RelativeIndices(b.Ranges[0]).size(), 96u);
}

// Each corner's diagonal vertex lies half a pixel (the larger axis's) inside
// the corner's inner circle; within half a pixel of inner radius it is the
// corner centre. The vertex carries its corner centre and radius in e0-e2.
TEST_F(ShapeGenerationTest, StrokedRoundedRectDiagonalKeepsTheInnerFringe)
{
    InitRing();
    struct Case {
        const char* Name;
        float Radius;
        float Stroke;
        float ScaleX, ScaleY;
        float Inside; // expected distance from the corner centre
    };
    const Case cases[] = {
        {"radius well above the stroke", 6, 3, 1, 1, 2.5f},
        {"anisotropic scale: the larger half pixel", 6, 3, 2, 0.5f, 2.0f},
        {"inner radius of half a pixel", 3.5f, 3, 1, 1, 0},
        {"inner radius below half a pixel", 3.25f, 3, 1, 1, 0},
        {"radius equal to the stroke", 3, 3, 1, 1, 0},
    };
    std::vector<DrawCallRecord*> draws;
    for (const Case& c : cases) {
        const float r = c.Radius;
        // The item is 30 x 20 at (2, 3) with all four radii equal.
        draws.push_back(&ItemDraw(m_Lists->StrokedRoundedRects,
                                  StrokeRoundedRectItem{2, 3, 0, 30, 20, {r, r, r, r}, c.Stroke, CB},
                                  &ScratchBufferManager::AllocateStrokedRoundedRects, Record(0, c.ScaleX, c.ScaleY)));
    }
    Generate();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const StandardVertex* v = VertexData(draws[i]->Ranges[0]);
        // The diagonal vertex of each of the four corners.
        for (const uint32_t diagonal : {2u, 9u, 14u, 21u}) {
            const StandardVertex& p = v[diagonal];
            EXPECT_NEAR(std::hypot(p.X - p.E[0], p.Y - p.E[1]), cases[i].Inside, 1e-4f)
                << cases[i].Name << ", vertex " << diagonal;
        }
    }
}

TEST_F(ShapeGenerationTest, EllipseKinds)
{
    InitRing();
    const EllipseInstance item{0, 0, 0.5f, 8, 4, 4, 2, 4, 2, 0, 0, 1, 1, CB};
    // The reserver stamps the filled-ellipse kind itself, as checked below.
    DrawCallRecord& filled = ItemDraw(m_Lists->Ellipses, item, &ScratchBufferManager::AllocateRects, Record(0, 2, 2));
    DrawCallRecord& image =
        ItemDraw(m_Lists->Ellipses, item, &ScratchBufferManager::AllocateImageEllipseGeometry, Record(0, 2, 2));
    const StrokedEllipseInstance band{0, 0, 0, 8, 4, 2, 2, 4, 2, 4, 2, CB};
    DrawCallRecord& stroked = ItemDraw(m_Lists->StrokedEllipses, band,
                                       &ScratchBufferManager::AllocateStrokedEllipseGeometry, Record(0, 2, 2));
    Generate();
    EXPECT_EQ(filled.Kind, GK_FilledEllipses);
    // Scale 2 makes half a pixel 0.25 units, so the quad spans -0.25..8.25 by -0.25..4.25.
    EXPECT_THAT(Vertices(filled.Ranges[0], 4),
                ElementsAre("-0.25,-0.25,0.5 1000002 4,2,4,2", "-0.25,4.25,0.5 1000002 4,2,4,2",
                            "8.25,4.25,0.5 1000002 4,2,4,2", "8.25,-0.25,0.5 1000002 4,2,4,2"));
    // The image kind puts 4 in z and texture 0..1 in e2 and e3.
    EXPECT_THAT(Vertices(image.Ranges[0], 4),
                ElementsAre("-0.25,-0.25,4 1000002 4,2,0,0", "-0.25,4.25,4 1000002 4,2,0,1",
                            "8.25,4.25,4 1000002 4,2,1,1", "8.25,-0.25,4 1000002 4,2,1,0"));
    const std::vector<std::string> s = Vertices(stroked.Ranges[0], 8);
    EXPECT_EQ(s[0], "-1.25,-1.25,0 1000002 4,2,4,2");
    EXPECT_EQ(s[6], "6.75,2.75,0 1000002 4,2,4,2");
    // Outer vertices 0-3 and inner vertices 4-7 are stitched into eight triangles around the band.
    EXPECT_EQ(RelativeIndices(stroked.Ranges[0]),
              std::vector<uint32_t>({0, 1, 4, 4, 1, 5, 5, 1, 2, 6, 5, 2, 6, 2, 3, 7, 6, 3, 0, 7, 3, 0, 4, 7}));
}

TEST_F(ShapeGenerationTest, IndexOnlyKindsAndInstanceWords)
{
    InitRing();
    DrawCallRecord& quads = m_Records.emplace_back();
    GeometryRequest request;
    request.Target = &quads;
    request.ItemCount = 2;
    request.IndicesPerItem = 6;
    ASSERT_TRUE(m_Manager.Allocate(request, m_Resources));
    // Stamped as an index-only kind on a range that has no vertices.
    quads.Kind = GK_QuadIndices;
    ASSERT_TRUE(m_Lists->AppendDraw(quads, Record(0)));
    DrawCallRecord& fringes = m_Records.emplace_back();
    request.Target = &fringes;
    request.ItemCount = 2;
    request.IndicesPerItem = 30;
    ASSERT_TRUE(m_Manager.Allocate(request, m_Resources));
    fringes.Kind = GK_AARectIndices;
    ASSERT_TRUE(m_Lists->AppendDraw(fringes, Record(0)));
    DrawCallRecord& paths = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateInstances(paths, 1, m_Resources));
    paths.Kind = GK_TessellatedPaths;
    GeometryDrawRecord words = Record(0x11, 1, 1, 2.0f);
    words.Second = 0x22;
    ASSERT_TRUE(m_Lists->AppendDraw(paths, words));
    Generate();
    // Indices are written for the range's items alone, 4 vertices apart, starting from 0.
    EXPECT_EQ(Indices(quads.Ranges[0]), std::vector<uint32_t>({0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}));
    const std::vector<uint32_t> f = Indices(fringes.Ranges[0]);
    // The second item's fringe indices start 8 vertices on, and its last index, 59, is 8 again.
    EXPECT_EQ(std::vector<uint32_t>(f.begin() + 30, f.begin() + 36), std::vector<uint32_t>({8, 9, 10, 8, 10, 11}));
    EXPECT_EQ(f[59], 8u);
    const auto& instance = m_Backend.VertexMemory[paths.Ranges[0].VertexBufferId];
    const uint32_t* written = reinterpret_cast<const uint32_t*>(instance.data()) + paths.Ranges[0].FirstVertex;
    // The draw's first and second fields become instance words 0 and 1.
    EXPECT_EQ(written[0], 0x11u);
    EXPECT_EQ(written[1], 0x22u);
    EXPECT_EQ(written[2], 0u); // the value asked for two words
}

TEST_F(ShapeGenerationTest, InstanceWordsStayInsideTheirBuffer)
{
    InitRing();
    // An infinite count asks for every word, like any count from 3 up.
    DrawCallRecord& unbounded = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateInstances(unbounded, 3, m_Resources));
    unbounded.Kind = GK_TessellatedPaths;
    // The record value, INFINITY here, is the number of words asked for.
    GeometryDrawRecord words = Record(0x11, 1, 1, INFINITY);
    words.Second = 0x22;
    words.Third = 0x33;
    ASSERT_TRUE(m_Lists->AppendDraw(unbounded, words));
    // The last instance slot of the buffer, asked for three words: only the
    // room that is there may be written.
    DrawCallRecord& last = m_Records.emplace_back();
    ASSERT_TRUE(m_Manager.AllocateInstances(last, 1, m_Resources));
    last.Kind = GK_TessellatedPaths;
    const GeometryBufferSet* slot = m_Manager.Entry(m_Manager.CurrentIndex());
    const uint64_t capacity = slot->InstanceBuffers[last.Ranges[0].VertexPage].Bytes / sizeof(uint32_t);
    // Moved by hand to the buffer's last word, beyond what was reserved.
    last.Ranges[0].FirstVertex = uint32_t(capacity - 1);
    ASSERT_TRUE(m_Lists->AppendDraw(last, Record(0x44, 1, 1, 3.0f)));
    Generate();
    const auto* memory =
        reinterpret_cast<const uint32_t*>(m_Backend.VertexMemory[unbounded.Ranges[0].VertexBufferId].data());
    EXPECT_THAT(
        std::vector<uint32_t>(memory + unbounded.Ranges[0].FirstVertex, memory + unbounded.Ranges[0].FirstVertex + 3),
        ElementsAre(0x11u, 0x22u, 0x33u));
    EXPECT_THAT(Asserts(), Contains("Geometry of a draw does not fit its reserved room!"));
    const auto* lastMemory =
        reinterpret_cast<const uint32_t*>(m_Backend.VertexMemory[last.Ranges[0].VertexBufferId].data());
    // The slot is still 0, so not even the one word that fitted was written.
    EXPECT_EQ(lastMemory[capacity - 1], 0u);
}

TEST_F(ShapeGenerationTest, HalfPixelOffsetsFollowEachAxisScale)
{
    InitRing();
    // Scale (2, 0.5): half a pixel is 0.25 units across and 1 unit down.
    const GeometryDrawRecord scaled = Record(0, 2, 0.5f);
    struct Case {
        const char* Name;
        DrawCallRecord* Record;
        uint32_t Vertex;
        float X, Y;
    };
    std::vector<Case> cases;
    cases.push_back({"ellipse",
                     &ItemDraw(m_Lists->Ellipses, EllipseInstance{0, 0, 0, 8, 4, 4, 2, 4, 2, 0, 0, 1, 1, CB},
                               &ScratchBufferManager::AllocateRects, scaled),
                     0, -0.25f, -1});
    cases.push_back({"image ellipse",
                     &ItemDraw(m_Lists->Ellipses, EllipseInstance{0, 0, 0, 8, 4, 4, 2, 4, 2, 0, 0, 1, 1, CB},
                               &ScratchBufferManager::AllocateImageEllipseGeometry, scaled),
                     2, 8.25f, 5});
    cases.push_back({"stroked ellipse",
                     &ItemDraw(m_Lists->StrokedEllipses, StrokedEllipseInstance{0, 0, 0, 8, 4, 2, 2, 4, 2, 4, 2, CB},
                               &ScratchBufferManager::AllocateStrokedEllipseGeometry, scaled),
                     4, 1.25f, 2});
    // Half the stroke plus half a pixel: 2 + 0.25 in x and 2 + 1 in y.
    cases.push_back({"stroked rect",
                     &ItemDraw(m_Lists->StrokedRects, StrokedRectInstance{0, 0, 0, 8, 4, 4, 4, CB},
                               &ScratchBufferManager::AllocateStrokedRectGeometry, scaled),
                     0, -2.25f, -3});
    cases.push_back({"rounded rect",
                     &ItemDraw(m_Lists->RoundedRects, RoundedRectInstance{0, 0, 0, 8, 4, {1, 1, 1, 1}, 0, 0, 1, 1, CB},
                               &ScratchBufferManager::AllocateFilledRoundedRectGeometry, scaled),
                     15, 8.25f, 5});
    cases.push_back({"stroked rounded rect",
                     &ItemDraw(m_Lists->StrokedRoundedRects, StrokeRoundedRectItem{0, 0, 0, 8, 4, {1, 1, 1, 1}, 1, CB},
                               &ScratchBufferManager::AllocateStrokedRoundedRects, scaled),
                     23, 8.25f, 5});
    DrawCallRecord& pattern = PatternDraw({15});
    // Set on the queued draw record after PatternDraw, which queues at scale 1.
    m_Lists->DrawRecords[m_Lists->DrawRecords.Size() - 1].ScaleX = 2;
    m_Lists->DrawRecords[m_Lists->DrawRecords.Size() - 1].ScaleY = 0.5f;
    cases.push_back({"pattern inner", &pattern, 0, 0.25f, 1});
    // The outer corner sits 0.25 past x = 10 and 1 past y = 10.
    cases.push_back({"pattern outer", &pattern, 6, 10.25f, 11});
    DrawCallRecord& quad = QuadDraw(Square(10), 15);
    m_Lists->DrawRecords[m_Lists->DrawRecords.Size() - 1].ScaleX = 2;
    m_Lists->DrawRecords[m_Lists->DrawRecords.Size() - 1].ScaleY = 0.5f;
    // Inner corner 2 moves in by 0.25 in x and 1 in y.
    cases.push_back({"quad inner", &quad, 2, 9.75f, 9});
    cases.push_back({"quad outer", &quad, 4, -0.25f, -1});
    Generate();
    for (const Case& c : cases) {
        const StandardVertex& v = VertexData(c.Record->Ranges[0])[c.Vertex];
        EXPECT_FLOAT_EQ(v.X, c.X) << c.Name;
        EXPECT_FLOAT_EQ(v.Y, c.Y) << c.Name;
    }
}

} // namespace
} // namespace mirzel
