/*
 * Tests the path's Arc and ArcTo commands through the PathTest fixture, reading the output back
 * with Commands and checking points with ExpectNear or ExpectPoint. For Arc, the tests check how a
 * sweep is split into cubics, where each cubic ends, and each cubic's point at t = 0.5, using
 * OnCircle and Midpoint as independent references. Bad radii or angles must add nothing, leave the
 * hash unchanged and log one message. For ArcTo, degenerate corners must fall back to a single
 * line, and a real corner must be rounded on either side.
 */
#include "PathTestSupport.h"
#include "RawPathCodes.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace mirzel::pathtests {
namespace {

constexpr float Pi = std::numbers::pi_v<float>;

Vec2 OnCircle(Vec2 center, float radius, float angle)
{
    return Vec2{center.X + radius * std::cos(angle), center.Y + radius * std::sin(angle)};
}

// The point of a cubic at t = 0.5.
Vec2 Midpoint(Vec2 start, const Command& cubic)
{
    const Vec2 c1 = cubic.Points[0], c2 = cubic.Points[1], end = cubic.Points[2];
    // These are the Bernstein weights at t = 0.5: 1/8, 3/8, 3/8, 1/8 for start, c1, c2 and end.
    return Vec2{(start.X + 3 * c1.X + 3 * c2.X + end.X) / 8, (start.Y + 3 * c1.Y + 3 * c2.Y + end.Y) / 8};
}

// Used to check that no NaN or infinity reaches any command point.
bool AllFinite(const std::vector<Command>& commands)
{
    for (const Command& command : commands)
        for (Vec2 point : command.Points)
            if (!std::isfinite(point.X) || !std::isfinite(point.Y))
                return false;
    return true;
}

TEST_F(PathTest, ArcSplitsTheSweepIntoAtMostQuarterTurnCubics)
{
    struct Case {
        const char* Name;
        float Start, End;
        bool Anticlockwise;
        uint32_t Cubics;
        float Sweep; // as drawn
    };
    // Cubics is ceil(|sweep| / (Pi/2)), with a minimum of one. For example, 2.4 exceeds 1.571 and
    // so takes two. A sweep beyond a full turn is clamped to 2 Pi. A sweep against the drawing
    // direction wraps by a full turn: clockwise from 0 to -Pi/2 becomes 3 Pi/2 and takes three
    // cubics.
    const Case cases[] = {
        {"equal angles", 1, 1, false, 1, 0},
        {"small sweep", 0, 0.7f, false, 1, 0.7f},
        {"quarter", 0, Pi / 2, false, 1, Pi / 2},
        {"rounds to two", 0, 2.4f, false, 2, 2.4f},
        {"half", 0, Pi, false, 2, Pi},
        {"three quarters", 0, 3 * Pi / 2, false, 3, 3 * Pi / 2},
        {"full turn", 0, 2 * Pi, false, 4, 2 * Pi},
        {"beyond a full turn", 0, 10, false, 4, 2 * Pi},
        {"beyond a full turn anticlockwise", 0, -10, true, 4, -2 * Pi},
        {"negative sweep wraps forward", 0, -Pi / 2, false, 3, 3 * Pi / 2},
        {"positive sweep wraps backward", 0, Pi / 2, true, 3, -3 * Pi / 2},
        {"half anticlockwise", Pi, 0, true, 2, -Pi},
    };
    const Vec2 center{10, 20};
    const float radius = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr path = NewPath();
        path->Arc(center, radius, c.Start, c.End, c.Anticlockwise);
        const std::vector<Command> commands = Commands(*path);
        // One MoveCode at the arc start, followed by c.Cubics cubics.
        ASSERT_EQ(commands.size(), 1 + c.Cubics);
        ASSERT_EQ(commands[0].Code, MoveCode);
        const Vec2 start = OnCircle(center, radius, c.Start);
        ExpectNear(commands[0].Points[0], start.X, start.Y);
        Vec2 previous = commands[0].Points[0];
        for (uint32_t i = 1; i <= c.Cubics; ++i) {
            ASSERT_EQ(commands[i].Code, CubicCode);
            // The pieces are equal, so cubic i ends at Start + Sweep * i / Cubics; a half turn in
            // two cubics ends at Pi/2 and then at Pi.
            const Vec2 end = OnCircle(center, radius, c.Start + c.Sweep * float(i) / float(c.Cubics));
            ExpectNear(commands[i].Points[2], end.X, end.Y);
            // The midpoint shows the direction and the control arm length.
            const Vec2 middle = OnCircle(center, radius, c.Start + c.Sweep * (float(i) - 0.5f) / float(c.Cubics));
            // The tolerance scales with the radius: 5 * 1e-3 = 0.005.
            ExpectNear(Midpoint(previous, commands[i]), middle.X, middle.Y, radius * 1e-3f);
            previous = commands[i].Points[2];
        }
    }
}

TEST_F(PathTest, ArcWithEqualAnglesIsOneDegenerateCubic)
{
    PathPtr path = NewPath();
    path->Arc({0, 0}, 3, 0.5f, 0.5f, false);
    const std::vector<Command> commands = Commands(*path);
    ASSERT_EQ(commands.size(), 2u);
    const Vec2 start = commands[0].Points[0];
    // With no sweep, both control points and the end sit on the start point.
    for (Vec2 point : commands[1].Points)
        ExpectPoint(point, start.X, start.Y);
}

TEST_F(PathTest, ArcAfterOtherCommandsLinesToItsStart)
{
    PathPtr path = NewPath();
    path->MoveTo({-10, -10});
    path->Arc({0, 0}, 2, 0, Pi, false);
    const std::vector<Command> commands = Commands(*path);
    // From (-10, -10), the arc starting at angle 0 with radius 2 begins at (2, 0), so the commands
    // are move, line, and two cubics for the half turn. The point count is 1 + 1 + 2 x 3 = 8.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[1].Code, LineCode);
    ExpectNear(commands[1].Points[0], 2, 0);
    EXPECT_EQ(path->GetPointCount(), 1u + 1u + 6u);
}

TEST_F(PathTest, ArcWithANegativeOrNonFiniteRadiusAppendsNothingAndSaysSo)
{
    // Positive infinity is rejected along with the negative and NaN radii.
    const float radii[] = {-1.0f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    for (float radius : radii) {
        SCOPED_TRACE(radius);
        m_Log.Clear();
        PathPtr path = NewPath();
        path->MoveTo({1, 1});
        const uint64_t hash = path->GetHash();
        path->Arc({0, 0}, radius, 0, Pi, false);
        EXPECT_EQ(Commands(*path).size(), 1u);
        EXPECT_EQ(path->GetHash(), hash);
        EXPECT_EQ(CountLogged("Path arc with a negative or non-finite radius ignored!"), 1u);
    }
    PathPtr zero = NewPath();
    // A zero radius is accepted: a move plus two cubics for the half turn, all collapsed onto the
    // centre (4, 4).
    zero->Arc({4, 4}, 0, 0, Pi, false);
    const std::vector<Command> commands = Commands(*zero);
    ASSERT_EQ(commands.size(), 3u);
    ExpectPoint(commands[2].Points[2], 4, 4);
}

TEST_F(PathTest, ArcWithANonFiniteAngleAppendsNothingAndSaysSo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        float Start, End;
    } cases[] = {{nan, 1}, {0, nan}, {infinity, 1}, {0, -infinity}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Start << " to " << c.End);
        m_Log.Clear();
        PathPtr path = NewPath();
        path->Arc({0, 0}, 1, c.Start, c.End, false);
        EXPECT_TRUE(Commands(*path).empty());
        EXPECT_EQ(path->GetPointCount(), 0u);
        EXPECT_EQ(path->GetHash(), 0u);
        EXPECT_EQ(CountLogged("Path arc with a non-finite angle ignored!"), 1u);
    }
}

TEST_F(PathTest, ArcToDegenerateCornersDrawOnlyTheLine)
{
    struct Case {
        const char* Name;
        Vec2 From, Corner, To;
        float Radius;
    };
    // Each case must give only a line to the corner. Points within 0.005 of each other count as
    // coincident, and a radius below 0.01 counts as none.
    const Case cases[] = {
        {"corner on the current point", {5, 5}, {5, 5.005f}, {10, 10}, 2},
        {"corner on the end point", {0, 0}, {10, 0}, {10, 0.005f}, 2},
        {"corner between the others on one line", {0, 0}, {5, 5}, {10, 10}, 2},
        {"radius below a hundredth", {0, 0}, {10, 0}, {10, 10}, 0.005f},
        {"negative radius", {0, 0}, {10, 0}, {10, 10}, -3},
        {"NaN radius", {0, 0}, {10, 0}, {10, 10}, std::numeric_limits<float>::quiet_NaN()},
        {"infinite radius", {0, 0}, {10, 0}, {10, 10}, std::numeric_limits<float>::infinity()},
        // Unit vectors of one direction whose product rounds above 1.
        {"turning straight back", {1, 4}, {0, 0}, {2, 8}, 1},
        {"tangent points too far away", {100, 0}, {0, 0}, {100, 0.5f}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr path = NewPath();
        path->MoveTo(c.From);
        path->ArcTo(c.Corner, c.To, c.Radius);
        const std::vector<Command> commands = Commands(*path);
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[1].Code, LineCode);
        ExpectPoint(commands[1].Points[0], c.Corner.X, c.Corner.Y);
        EXPECT_TRUE(AllFinite(commands));
    }
}

TEST_F(PathTest, ArcToRoundsTheCornerOnEitherSide)
{
    struct Case {
        const char* Name;
        Vec2 To;
        Vec2 Center;
        Vec2 End;
    };
    const Case cases[] = {
        {"turning up", {10, 10}, {8, 2}, {10, 2}},
        {"turning down", {10, -10}, {8, -2}, {10, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr path = NewPath();
        path->MoveTo({0, 0});
        // From (0, 0) through corner (10, 0) with radius 2, the path lines to the tangent point
        // (8, 0), then a cubic ends at (10, ±2) around the centre (8, ±2). The cubic's midpoint
        // must lie 2 from that centre, within 2e-3.
        path->ArcTo({10, 0}, c.To, 2);
        const std::vector<Command> commands = Commands(*path);
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[1].Code, LineCode);
        ExpectNear(commands[1].Points[0], 8, 0);
        ASSERT_EQ(commands[2].Code, CubicCode);
        ExpectNear(commands[2].Points[2], c.End.X, c.End.Y);
        const Vec2 middle = Midpoint(commands[1].Points[0], commands[2]);
        EXPECT_NEAR(std::hypot(middle.X - c.Center.X, middle.Y - c.Center.Y), 2.0f, 2e-3f);
    }
}

TEST_F(PathTest, ArcToOnAPathWithoutPointsAppendsNothing)
{
    PathPtr path = NewPath();
    // Without a current point, ArcTo appends nothing and leaves the hash at 0.
    path->ArcTo({10, 0}, {10, 10}, 2);
    EXPECT_EQ(path->GetPointCount(), 0u);
    EXPECT_EQ(path->GetHash(), 0u);
    EXPECT_TRUE(Commands(*path).empty());
}

} // namespace
} // namespace mirzel::pathtests
