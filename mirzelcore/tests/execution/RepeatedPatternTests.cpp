/*
 * Checks DrawRepeatedPattern and PrepareRepeatedTexture, which cut a destination rectangle into
 * textured quads that repeat a texture or a region of it. Generate runs the generator into fresh
 * geometry lists and turns each rect and its edge-flag word into a Quad compared within 1e-4.
 * ExpectCovers checks that the quads stay inside the area and that their areas add up to it. A
 * counting allocator and a recording log handler are installed around each test, so every
 * allocation must be freed by the end and every log line can be inspected.
 */
#include "execution/RepeatedPattern.h"
#include "execution/TextureSampling.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

// Position, size, texture origin and texture size in normalized units, plus the edge bits of one
// generated quad.
struct Quad {
    float X, Y, W, H, U, V, DU, DV;
    uint32_t Edges;
};

// Absorbs float rounding in derived values such as 1/3.
bool Near(float a, float b)
{
    return std::fabs(a - b) < 1e-4f;
}

bool operator==(const Quad& a, const Quad& b)
{
    return Near(a.X, b.X) && Near(a.Y, b.Y) && Near(a.W, b.W) && Near(a.H, b.H) && Near(a.U, b.U) &&
           Near(a.V, b.V) && Near(a.DU, b.DU) && Near(a.DV, b.DV) && a.Edges == b.Edges;
}

std::ostream& operator<<(std::ostream& out, const Quad& q)
{
    return out << "{" << q.X << ", " << q.Y << ", " << q.W << ", " << q.H << "; " << q.U << ", " << q.V << ", " << q.DU
               << ", " << q.DV << "; edges " << q.Edges << "}";
}

class RepeatedPatternTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        // At trace level, every message the generator logs reaches m_Log.
        ASSERT_TRUE(Logging::LibraryLogger::Install(Logging::Trace, &m_Log, false));
    }
    void TearDown() override
    {
        // After uninstalling, the allocator must report no outstanding allocation.
        Logging::LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    // room caps the number of quads, and m_Result keeps the generator's return value for the test
    // to check.
    std::vector<Quad> Generate(const PatternRequest& request, uint32_t room = PatternQuadRoom)
    {
        FrameGeometry lists;
        m_Result = DrawRepeatedPattern(lists, request, room);
        // Each rect must have one edge-flag word at the same index.
        EXPECT_EQ(lists.Rects.Size(), lists.EdgeFlags.Size());
        std::vector<Quad> quads;
        for (uint32_t i = 0; i < lists.Rects.Size(); ++i) {
            const TexturedQuad& q = lists.Rects[i];
            EXPECT_EQ(q.Alpha, 1.0f);
            EXPECT_EQ(q.CBIndices, 0u);
            EXPECT_EQ(q.Z, request.Destination.Z);
            quads.push_back({q.X, q.Y, q.Width, q.Height, q.U, q.V, q.TexWidth, q.TexHeight, lists.EdgeFlags[i]});
        }
        return quads;
    }

    // The quads tile the destination: inside it, and their areas add up to
    // the covered area (no overlaps as long as they are inside and sum up).
    static void ExpectCovers(const std::vector<Quad>& quads, const Rect& area)
    {
        float sum = 0.0f;
        for (const Quad& q : quads) {
            EXPECT_GE(q.X, area.X - 1e-4f) << q;
            EXPECT_GE(q.Y, area.Y - 1e-4f) << q;
            EXPECT_LE(q.X + q.W, area.X + area.Width + 1e-4f) << q;
            EXPECT_LE(q.Y + q.H, area.Y + area.Height + 1e-4f) << q;
            sum += q.W * q.H;
        }
        EXPECT_NEAR(double(sum), double(area.Width * area.Height), 1e-3);
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Log;
    bool m_Result = false;
};

// A 100 by 50 destination at depth 0.5 tiled with a 30 by 20 texture, where mask selects which
// edge bits may appear.
PatternRequest Tiles30x20(uint32_t mask)
{
    PatternRequest request;
    request.EdgeMask = mask;
    request.Destination = Rect{0, 0, 0.5f, 100, 50};
    request.TextureWidth = 30;
    request.TextureHeight = 20;
    return request;
}

TEST_F(RepeatedPatternTest, FullTilesThenTrailingColumnRowAndCorner)
{
    const float third = 1.0f / 3.0f;
    // 100 = 3 × 30 + 10 and 50 = 2 × 20 + 10, giving six full tiles, a 10-wide trailing column (DU
    // 10/30), a 10-high trailing row (DV 0.5) and a corner, 12 quads in all. Bit 1 marks Y 0, bit
    // 2 marks X 0, bit 8 the trailing column and bit 4 the trailing row.
    const std::vector<Quad> quads = Generate(Tiles30x20(15));
    EXPECT_TRUE(m_Result);
    EXPECT_THAT(quads, ElementsAre(
                           // Full tiles, column by column.
                           Quad{0, 0, 30, 20, 0, 0, 1, 1, 1 | 2}, Quad{0, 20, 30, 20, 0, 0, 1, 1, 2},
                           Quad{30, 0, 30, 20, 0, 0, 1, 1, 1}, Quad{30, 20, 30, 20, 0, 0, 1, 1, 0},
                           Quad{60, 0, 30, 20, 0, 0, 1, 1, 1}, Quad{60, 20, 30, 20, 0, 0, 1, 1, 0},
                           // Trailing column.
                           Quad{90, 0, 10, 20, 0, 0, third, 1, 8 | 1}, Quad{90, 20, 10, 20, 0, 0, third, 1, 8},
                           // Trailing row.
                           Quad{0, 40, 30, 10, 0, 0, 1, 0.5f, 4 | 2}, Quad{30, 40, 30, 10, 0, 0, 1, 0.5f, 4},
                           Quad{60, 40, 30, 10, 0, 0, 1, 0.5f, 4},
                           // Trailing corner.
                           Quad{90, 40, 10, 10, 0, 0, third, 0.5f, 4 | 8}));
    ExpectCovers(quads, Rect{0, 0, 0, 100, 50});

    // Mask 0 lets no edge bit through.
    for (const Quad& q : Generate(Tiles30x20(0)))
        EXPECT_EQ(q.Edges, 0u) << q;
}

TEST_F(RepeatedPatternTest, ClampedAxesStopAfterOneTile)
{
    PatternRequest request = Tiles30x20(15);
    // AddressU 2 stops the U axis after one 30-wide column, so only 30 by 50 is covered.
    request.AddressU = 2;
    const std::vector<Quad> quads = Generate(request);
    ExpectCovers(quads, Rect{0, 0, 0, 30, 50});
    request.AddressV = 2;
    // With both axes clamped there is a single tile, first and last on each axis, so it carries
    // all four bits.
    EXPECT_THAT(Generate(request), ElementsAre(Quad{0, 0, 30, 20, 0, 0, 1, 1, 15}));
}

TEST_F(RepeatedPatternTest, SourceRegionOriginsAndLeadingPieces)
{
    PatternRequest request;
    // Source at 16, 32, sized 32 by 16 in 64 by 64, gives U 0.25, V 0.5, DU 0.5 and DV 0.25.
    request.Destination = Rect{5, 7, 0, 70, 50};
    request.HasSource = true;
    request.Source = Rect{16, 32, 0, 32, 16}; // a region of a 64 x 64 texture
    request.TextureWidth = request.TextureHeight = 64;
    request.ScaleX = request.ScaleY = 1.0f;

    // An origin at the region's corner leaves no leading pieces.
    request.HasOrigin = true;
    request.OriginX = 16;
    request.OriginY = 32;
    const std::vector<Quad> plain = Generate(request);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.front(), (Quad{5, 7, 32, 16, 0.25f, 0.5f, 0.5f, 0.25f, 3}));
    ExpectCovers(plain, request.Destination);
    request.HasOrigin = false;
    // Without an origin, tiling also starts at the region's corner.
    EXPECT_EQ(Generate(request).size(), plain.size());

    // Texel (40, 36) at the destination's corner: the leading pieces show the
    // far part of the tile, the corner one starting at that texel.
    request.HasOrigin = true;
    // The offset into the region is 40 − 16 = 24 and 36 − 32 = 4, so the leading corner piece is
    // 32 − 24 = 8 wide and 16 − 4 = 12 high, starting at U 40/64 and V 36/64.
    request.OriginX = 40;
    request.OriginY = 36;
    const std::vector<Quad> shifted = Generate(request);
    ExpectCovers(shifted, request.Destination);
    // The leading corner piece is emitted last.
    const Quad& corner = shifted.back();
    EXPECT_EQ(corner, (Quad{5, 7, 8, 12, 40.0f / 64, 36.0f / 64, 8.0f / 64, 12.0f / 64, 1 | 2}));

    // Narrower than one tile, the origin inside it: only pieces clipped to
    // the destination.
    request.Destination = Rect{0, 0, 0, 10, 8};
    const std::vector<Quad> small = Generate(request);
    ExpectCovers(small, request.Destination);
    // The 8-high destination clips the 12-high piece to 8, giving DV 8/64.
    EXPECT_EQ(small.back(), (Quad{0, 0, 8, 8, 40.0f / 64, 36.0f / 64, 8.0f / 64, 8.0f / 64, 1 | 2}));
}

TEST_F(RepeatedPatternTest, TilesThatAreNotPositiveAndFiniteDrawNothing)
{
    // Zero, negative, NaN and infinite sizes.
    const float bad[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float scale : bad) {
        PatternRequest request = Tiles30x20(15);
        request.ScaleX = scale;
        EXPECT_TRUE(Generate(request).empty()) << scale;
        EXPECT_FALSE(m_Result);
        request = Tiles30x20(15);
        request.HasSource = true;
        // The same values used as a source height.
        request.Source = Rect{0, 0, 0, 30, scale};
        EXPECT_TRUE(Generate(request).empty()) << scale;
    }
    // Rejected sizes are dropped without any log message.
    EXPECT_TRUE(m_Log.Messages().empty());
}

TEST_F(RepeatedPatternTest, QuadsPastTheRoomAreCutAndReported)
{
    PatternRequest request = Tiles30x20(15);
    // 4096 / 8 = 512 tiles per axis, 262144 in all, far past a room of 100.
    request.Destination = Rect{0, 0, 0, 4096, 4096};
    request.TextureWidth = request.TextureHeight = 8;
    // The cut keeps exactly the room, still returns true and logs one warning.
    EXPECT_EQ(Generate(request, 100).size(), 100u);
    EXPECT_TRUE(m_Result);
    ASSERT_EQ(m_Log.Messages().size(), 1u);
    EXPECT_EQ(m_Log.Messages()[0].Text, "Not enough memory for generated pattern! Only part of it will be drawn!");
    EXPECT_EQ(m_Log.Messages()[0].Severity, Logging::Warning);

    // 512 x 512 tiles: cut at a scratch block's room, never looping over
    // every tile.
    EXPECT_EQ(Generate(request).size(), PatternQuadRoom);
}

// A region of an atlas repeated through the texture preparation: tiles,
// both address modes clamped, no gap reported.
TEST_F(RepeatedPatternTest, PartialTexturesRepeatThroughTheTiles)
{
    FrameGeometry lists;
    RepeatedTexture input;
    // 40 = 2 × 16 + 8 and 20 = 16 + 4, giving two full tiles, a trailing column, two trailing-row
    // pieces and a corner, 6 quads.
    input.Destination = Rect{0, 0, 0, 40, 20};
    input.Source = Rect{8, 8, 0, 16, 16};
    input.TextureWidth = input.TextureHeight = 64;
    input.RepeatFlag = 1;
    SamplingRequest sampling;
    sampling.AddressU = sampling.AddressV = 0;
    ASSERT_TRUE(PrepareRepeatedTexture(lists, input, sampling));
    // Preparation switches both address modes from 0 to 2.
    EXPECT_EQ(sampling.AddressU, 2);
    EXPECT_EQ(sampling.AddressV, 2);
    EXPECT_EQ(lists.Rects.Size(), 6u); // 2 x 1 full, trailing column, row and corner
    // The first tile starts at the region's corner, 8/64, and spans one region width, 16/64.
    EXPECT_FLOAT_EQ(lists.Rects[0].U, 8.0f / 64);
    EXPECT_FLOAT_EQ(lists.Rects[0].TexWidth, 16.0f / 64);
    EXPECT_TRUE(m_Log.Messages().empty());
}

} // namespace
} // namespace mirzel
