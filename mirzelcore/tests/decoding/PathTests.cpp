/*
 * Tests what a path answers when empty and when built: point counts, bounds that include control
 * points, golden hashes, exact and tolerant equality, the line-segments hint, iteration,
 * translation, transformation and the atlas key. RawStream encodes records with PathCommands, so
 * streams holding codes the builder does not write, such as the older quad code 4 or unknown
 * codes, can be loaded through MakeData into SharedPathData and passed to the PathData functions.
 * Unreadable records make hashing, tolerant comparison, iteration, Translate and CopyTransformed
 * fail and log "Unknown path command encountered!". The last test runs with no library allocator
 * installed.
 */
#include "PathTestSupport.h"

#include "path/PathCommandIteratorImpl.h"
#include "path/PathCommands.h"
#include "path/PathData.h"
#include "RawPathCodes.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

namespace mirzel::pathtests {
namespace {


// Raw command streams, as data written in an older form or a capture may hold.
struct RawStream {
    // Encoded records back to back, each sized by RecordSize for its own point count.
    std::vector<uint8_t> Bytes;
    // Number of records, handed to AssignCommands and Hash beside the bytes because they take the
    // command count separately; one case adds to it to claim more records than exist.
    uint32_t Count = 0;

    // Grows Bytes by exactly one record and encodes it at the old end, returning *this so calls
    // chain; any code is written as given, which is how unknown codes get into a stream.
    RawStream& Record(uint32_t code, std::vector<Vec2> points)
    {
        const uint32_t size = PathCommands::RecordSize(uint32_t(points.size()));
        const size_t at = Bytes.size();
        Bytes.resize(at + size);
        PathCommands::EncodeRecord(Bytes.data() + at, code, points.data(), uint32_t(points.size()));
        ++Count;
        return *this;
    }
};

SharedPathData* MakeData(const RawStream& stream)
{
    // The returned data holds one reference the caller must release; a failed create or assign is
    // reported by the expectation, but the pointer is still returned.
    SharedPathData* data = SharedPathData::Create(0);
    EXPECT_TRUE(data && data->AssignCommands(stream.Bytes.data(), uint32_t(stream.Bytes.size()), stream.Count));
    return data;
}

// Offset is the byte position of a record, counted by hand from record sizes: 16 skips the
// one-point move, and 48 also skips the two-point code-4 record and the empty code-8 record.
Vec2 PointOfRecord(const SharedPathData& data, uint32_t offset, uint32_t index)
{
    return PathCommands::ReadPoint(data.Bytes().Data() + offset, index);
}

TEST_F(PathTest, NewPathAnswersNoPointsLargestCurrentPointZeroBoundsAndHashZero)
{
    PathPtr path = NewPath();
    EXPECT_EQ(path->GetHash(), 0u);
    EXPECT_EQ(path->GetPointCount(), 0u);
    // With no point recorded the current point is FLT_MAX in both coordinates, not (0, 0).
    ExpectPoint(path->GetCurrentPoint(), FLT_MAX, FLT_MAX);
    const Rect bounds = path->GetBounds();
    const Rect zero{};
    // Compared bytewise, so every field of the bounds must be exactly +0.
    EXPECT_EQ(std::memcmp(&bounds, &zero, sizeof(Rect)), 0);
    // Asked again after the other reads to show none of them changed the answer.
    EXPECT_EQ(path->GetHash(), 0u);
    EXPECT_TRUE(path->IsValid());
    EXPECT_TRUE(Commands(*path).empty());
}

TEST_F(PathTest, BoundsEncloseEveryPointControlPointsIncluded)
{
    struct Case {
        const char* Name;
        std::function<void(Path&)> Build;
        uint32_t PointCount;
        Rect Bounds;
    };
    // A single move leaves the bounds all zero rather than at (5, 7). For the cubic, points (0,
    // 0), (-4, 10), (14, -6) and (10, 0) span x from -4 to 14 and y from -6 to 10, so width 18 and
    // height 16. The ellipse's 13 points are its move plus four cubics of three points each, and
    // its bounds are the center plus and minus each radius: x 30 to 70, y 50 to 70.
    const Case cases[] = {
        {"one move", [](Path& p) { p.MoveTo({5, 7}); }, 1, Rect{}},
        {"line", [](Path& p) { p.MoveTo({5, 7}); p.LineTo({-1, 9}); }, 2, Rect{-1, 7, 0, 6, 2}},
        {"cubic controls outside the ends",
         [](Path& p) { p.MoveTo({0, 0}); p.CubicTo({-4, 10}, {14, -6}, {10, 0}); }, 4, Rect{-4, -6, 0, 18, 16}},
        {"close adds no point", [](Path& p) { p.MoveTo({1, 1}); p.LineTo({3, 4}); p.Close(); }, 2, Rect{1, 1, 0, 2, 3}},
        {"rect ignores z", [](Path& p) { p.Rect(Rect{10, 20, 99, 30, 40}); }, 4, Rect{10, 20, 0, 30, 40}},
        {"ellipse", [](Path& p) { p.Ellipse({50, 60}, {20, 10}); }, 13, Rect{30, 50, 0, 40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr path = NewPath();
        c.Build(*path);
        EXPECT_EQ(path->GetPointCount(), c.PointCount);
        const Rect bounds = path->GetBounds();
        EXPECT_EQ(bounds.X, c.Bounds.X);
        EXPECT_EQ(bounds.Y, c.Bounds.Y);
        // Z is 0 in every case, even after a Rect passed with Z 99.
        EXPECT_EQ(bounds.Z, 0.0f);
        EXPECT_EQ(bounds.Width, c.Bounds.Width);
        EXPECT_EQ(bounds.Height, c.Bounds.Height);
    }
}

// Expected values come from an independent model of the hash over float32
// arithmetic, so any change to constants or record order shows here.
TEST_F(PathTest, HashesMatchGoldenValues)
{
    struct Case {
        const char* Name;
        std::function<void(Path&)> Build;
        uint64_t Hash;
    };
    // The quad case goes through QuadTo and so hashes the cubic it records, and the rect and
    // ellipse cases hash their whole closed contours.
    const Case cases[] = {
        {"move", [](Path& p) { p.MoveTo({1, 2}); }, 0x72ebff76a2800000ull},
        {"move line close", [](Path& p) { p.MoveTo({1, 2}); p.LineTo({3, 4}); p.Close(); }, 0xddca4b78cbc78c14ull},
        {"cubic", [](Path& p) { p.MoveTo({0, 0}); p.CubicTo({1, 2}, {3, 4}, {5, 6}); }, 0x5426520bd517bc32ull},
        {"rect", [](Path& p) { p.Rect(Rect{10, 20, 0, 30, 40}); }, 0x723417a4462b521eull},
        {"ellipse", [](Path& p) { p.Ellipse({50, 60}, {20, 10}); }, 0xfda434edf809816bull},
        {"quad as cubic", [](Path& p) { p.MoveTo({0, 0}); p.QuadTo({3, 3}, {6, 0}); }, 0xb62704034877bc32ull},
        {"negative and large", [](Path& p) { p.MoveTo({-1.5f, 0.25f}); p.LineTo({1e6f, -3.75f}); },
         0x4aa1103c61b02f05ull},
        {"fractions", [](Path& p) { p.MoveTo({0.1f, 0.2f}); p.LineTo({0.3f, 0.7f}); }, 0x903cc2b70bfd642ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr path = NewPath();
        c.Build(*path);
        EXPECT_EQ(path->GetHash(), c.Hash);
    }
}

TEST_F(PathTest, OlderQuadRecordsHashAsTheirOwnCode)
{
    // The same points as the QuadTo golden case, but code 4 stays in the stream, and its expected
    // value differs from that case's, so the record is hashed under its own code rather than as a
    // cubic.
    const RawStream stream = RawStream().Record(MoveCode, {{0, 0}}).Record(4, {{3, 3}, {6, 0}});
    uint64_t hash = 0;
    ASSERT_TRUE(PathData::Hash(stream.Bytes.data(), uint32_t(stream.Bytes.size()), stream.Count, hash));
    EXPECT_EQ(hash, 0x52cd651385af7864ull);
}

TEST_F(PathTest, NegativeZeroHashesAndComparesLikePositiveZero)
{
    PathPtr positive = NewPath();
    PathPtr negative = NewPath();
    // Negative zero is placed in a move and in cubic controls and end, in either coordinate, to
    // cover every point position.
    positive->MoveTo({0.0f, 0.0f});
    negative->MoveTo({-0.0f, 0.0f});
    positive->CubicTo({0.0f, 1}, {2, 0.0f}, {0.0f, 0.0f});
    negative->CubicTo({-0.0f, 1}, {2, -0.0f}, {-0.0f, -0.0f});
    EXPECT_EQ(positive->GetHash(), negative->GetHash());
    EXPECT_TRUE(positive->IsEqual(negative.get()));
    // Checked in both directions so neither side's sign of zero decides the result.
    EXPECT_TRUE(negative->IsEqual(positive.get()));
}

TEST_F(PathTest, HashFollowsChangesAndEqualPathsHashAlike)
{
    PathPtr a = NewPath();
    PathPtr b = NewPath();
    a->MoveTo({1, 2});
    b->MoveTo({1, 2});
    const uint64_t first = a->GetHash();
    EXPECT_EQ(first, b->GetHash());
    a->LineTo({3, 4});
    EXPECT_NE(a->GetHash(), first);
    b->LineTo({3, 4});
    EXPECT_EQ(a->GetHash(), b->GetHash());
    // A translation changes the points, so the hash must change too.
    a->Translate({1, 0});
    EXPECT_NE(a->GetHash(), b->GetHash());
}

TEST_F(PathTest, IsEqualComparesCommandsExactly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* Name;
        std::function<void(Path&)> BuildA;
        std::function<void(Path&)> BuildB;
        bool Equal;
    };
    const auto line = [](Path& p) { p.MoveTo({0, 0}); p.LineTo({1, 1}); };
    // In the empty case B only reads, so it must equal an untouched path. A NaN that is unequal to
    // itself, together with -0.0 equal to +0.0 in the test above, shows coordinates are compared
    // as float values, not bit patterns. In the last case the translated move lands on (0, 0), the
    // same command as A, so whatever Translate did to B's bounds does not count.
    const Case cases[] = {
        {"same commands", line, line, true},
        {"both empty", [](Path&) {}, [](Path& p) { p.GetPointCount(); }, true},
        {"one coordinate off by an ulp", line,
         [](Path& p) { p.MoveTo({0, 0}); p.LineTo({1, std::nextafter(1.0f, 2.0f)}); }, false},
        {"different code", line, [](Path& p) { p.MoveTo({0, 0}); p.MoveTo({1, 1}); }, false},
        {"different count", line, [&](Path& p) { line(p); p.Close(); }, false},
        {"nan is unequal to itself", [&](Path& p) { p.MoveTo({nan, 0}); }, [&](Path& p) { p.MoveTo({nan, 0}); },
         false},
        {"bounds are not compared", [](Path& p) { p.MoveTo({0, 0}); },
         [](Path& p) { p.MoveTo({5, 5}); p.Translate({-5, -5}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr a = NewPath();
        PathPtr b = NewPath();
        c.BuildA(*a);
        c.BuildB(*b);
        // Asked both ways so the comparison is seen to be symmetric.
        EXPECT_EQ(a->IsEqual(b.get()), c.Equal);
        EXPECT_EQ(b->IsEqual(a.get()), c.Equal);
    }
    PathPtr empty = NewPath();
    // A null other path counts as equal to an empty path.
    EXPECT_TRUE(empty->IsEqual(nullptr));
}

TEST_F(PathTest, TolerantEqualityAllowsAThousandthAndRejectsUnreadableRecords)
{
    SharedPathData* base = MakeData(RawStream().Record(MoveCode, {{1, 1}}).Record(4, {{2, 2}, {3, 3}}));
    // near differs by 0.0009 in x and 0.0005 in y, within a thousandth; far differs by 0.002,
    // beyond it.
    SharedPathData* near = MakeData(RawStream().Record(MoveCode, {{1.0009f, 1}}).Record(4, {{2, 2}, {3, 2.9995f}}));
    SharedPathData* far = MakeData(RawStream().Record(MoveCode, {{1.002f, 1}}).Record(4, {{2, 2}, {3, 3}}));
    SharedPathData* unknown = MakeData(RawStream().Record(MoveCode, {{1, 1}}).Record(9, {{2, 2}, {3, 3}}));
    // The tolerant comparison reads the older code-4 records, while the exact comparison still
    // tells base and near apart.
    EXPECT_TRUE(PathData::IsEqual(base, near));
    EXPECT_FALSE(PathData::IsEqual(base, far));
    EXPECT_FALSE(PathData::IsExactlyEqual(base, near));
    // Comparing readable records logs nothing; the stream with code 9 compares unequal even to
    // itself and logs exactly once, although both sides hold the bad record.
    EXPECT_EQ(CountLogged("Unknown path command encountered!"), 0u);
    EXPECT_FALSE(PathData::IsEqual(unknown, unknown));
    EXPECT_EQ(CountLogged("Unknown path command encountered!"), 1u);
    for (SharedPathData* data : {base, near, far, unknown})
        data->Release();
}

TEST_F(PathTest, UnreadableRecordsFailTheHashWithAnError)
{
    struct Case {
        const char* Name;
        RawStream Stream;
        uint32_t CountAdjust;
        size_t DropBytes;
    };
    // One case has an unknown code 7, one a cubic whose last 4 bytes are left out of the length,
    // and one a count a record higher than the stream holds.
    const Case cases[] = {
        {"unknown code", RawStream().Record(MoveCode, {{1, 1}}).Record(7, {{1, 1}}), 0, 0},
        {"record cut short", RawStream().Record(MoveCode, {{1, 1}}).Record(CubicCode, {{1, 1}, {2, 2}, {3, 3}}), 0, 4},
        {"more commands than bytes", RawStream().Record(MoveCode, {{1, 1}}), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared for each case so only that case's messages are counted.
        m_Log.Clear();
        // Seeded with 12345 to show that a failed hash leaves its output untouched.
        uint64_t hash = 12345;
        EXPECT_FALSE(PathData::Hash(c.Stream.Bytes.data(), uint32_t(c.Stream.Bytes.size() - c.DropBytes),
                                    c.Stream.Count + c.CountAdjust, hash));
        EXPECT_EQ(hash, 12345u);
        // Each failure logs exactly one message, at Error severity, with the same text whatever
        // the cause.
        ASSERT_EQ(m_Log.Messages().size(), 1u);
        EXPECT_EQ(m_Log.Messages()[0].Severity, Logging::Error);
        EXPECT_EQ(m_Log.Messages()[0].Text, "Unknown path command encountered!");
    }
}

TEST_F(PathTest, QuadToAppendsTheEquivalentCubicOnlyAfterAPoint)
{
    PathPtr path = NewPath();
    // Without a current point QuadTo records nothing: no points, no commands, and the hash stays
    // 0.
    path->QuadTo({3, 3}, {6, 0});
    EXPECT_EQ(path->GetPointCount(), 0u);
    EXPECT_TRUE(Commands(*path).empty());
    EXPECT_EQ(path->GetHash(), 0u);

    path->MoveTo({0, 0});
    path->QuadTo({3, 3}, {6, 0});
    const std::vector<Command> commands = Commands(*path);
    ASSERT_EQ(commands.size(), 2u);
    ASSERT_EQ(commands[1].Code, CubicCode);
    // From (0, 0) through control (3, 3) to (6, 0), the cubic controls are start + 2/3 × (control
    // − start) = (2, 2) and end + 2/3 × (control − end) = (4, 2).
    ExpectPoint(commands[1].Points[0], 2, 2);
    ExpectPoint(commands[1].Points[1], 4, 2);
    ExpectPoint(commands[1].Points[2], 6, 0);
    ExpectPoint(path->GetCurrentPoint(), 6, 0);
}

TEST_F(PathTest, RectAndEllipseAppendTheirClosedContours)
{
    PathPtr path = NewPath();
    path->Rect(Rect{1, 2, 5, 3, 4});
    path->Ellipse({0, 0}, {2, 1});
    const std::vector<Command> commands = Commands(*path);
    const uint32_t codes[] = {MoveCode, LineCode, LineCode, LineCode, CloseCode,
                              MoveCode, CubicCode, CubicCode, CubicCode, CubicCode, CloseCode};
    ASSERT_EQ(commands.size(), std::size(codes));
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].Code, codes[i]) << i;
    // Rect{1, 2, 5, 3, 4} is x 1, y 2, width 3, height 4, so the corners run (1, 2), (4, 2), (4,
    // 6), (1, 6) before the close.
    ExpectPoint(commands[2].Points[0], 4, 6);
    ExpectPoint(commands[3].Points[0], 1, 6);
    ExpectPoint(commands[5].Points[0], -2, 0);
    // The ellipse with center (0, 0) and radii (2, 1) starts at (-2, 0); 0.5522848 is the usual
    // factor for approximating a quarter circle by one cubic, scaled by each radius: 1 in y and 2
    // in x.
    ExpectPoint(commands[6].Points[0], -2, 0.5522848f);
    ExpectPoint(commands[6].Points[1], -(0.5522848f * 2), 1);
    ExpectPoint(commands[6].Points[2], 0, 1);
    // The fourth cubic ends back at the start, (-2, 0), before the close.
    ExpectPoint(commands[9].Points[2], -2, 0);
}

TEST_F(PathTest, LineSegmentsHintFollowsTheContours)
{
    struct Case {
        const char* Name;
        std::function<void(Path&)> Build;
        bool Hint;
    };
    // The hint holds only while the flag is set and every contour is a move followed by at most
    // one line. A second line in a row, a line with no move, a cubic, a close or a rect clears it,
    // and later single segments do not bring it back. Data already made by a read before
    // SetDataFlag stays without the hint.
    const Case cases[] = {
        {"single segments",
         [](Path& p) { p.SetDataFlag(1); p.MoveTo({0, 0}); p.LineTo({1, 1}); p.MoveTo({2, 2}); p.LineTo({3, 3}); },
         true},
        {"a move alone", [](Path& p) { p.SetDataFlag(1); p.MoveTo({0, 0}); }, true},
        {"flag off", [](Path& p) { p.MoveTo({0, 0}); p.LineTo({1, 1}); }, false},
        {"second line in a row",
         [](Path& p) { p.SetDataFlag(1); p.MoveTo({0, 0}); p.LineTo({1, 1}); p.LineTo({2, 2}); }, false},
        {"cleared for good",
         [](Path& p) {
             p.SetDataFlag(1);
             p.MoveTo({0, 0});
             p.LineTo({1, 1});
             p.LineTo({2, 2});
             p.MoveTo({3, 3});
             p.LineTo({4, 4});
         },
         false},
        {"line without a move", [](Path& p) { p.SetDataFlag(1); p.LineTo({1, 1}); }, false},
        {"cubic", [](Path& p) { p.SetDataFlag(1); p.MoveTo({0, 0}); p.CubicTo({1, 1}, {2, 2}, {3, 3}); }, false},
        {"close", [](Path& p) { p.SetDataFlag(1); p.MoveTo({0, 0}); p.LineTo({1, 1}); p.Close(); }, false},
        {"rect", [](Path& p) { p.SetDataFlag(1); p.Rect(Rect{0, 0, 0, 1, 1}); }, false},
        {"data made before the flag",
         [](Path& p) { p.GetPointCount(); p.SetDataFlag(1); p.MoveTo({0, 0}); p.LineTo({1, 1}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr path = NewPath();
        c.Build(*path);
        // Every case, including a lone LineTo or a lone read, leaves the path with data to ask.
        ASSERT_NE(Data(*path), nullptr);
        EXPECT_EQ(Data(*path)->HasLineSegmentsHint(), c.Hint);
    }
}

TEST_F(PathTest, IteratorHandsOutEachCommandThenTheEndCode)
{
    PathPtr path = NewPath();
    path->MoveTo({1, 2});
    path->LineTo({3, 4});
    path->CubicTo({5, 6}, {7, 8}, {9, 10});
    path->Close();
    PathCommandIterator* iterator = path->CreateIterator();
    ASSERT_NE(iterator, nullptr);
    path->LineTo({11, 12}); // after creation: not seen
    PathCommandPoints out{};
    EXPECT_EQ(iterator->Next(out), MoveCode);
    ExpectPoint(out.Points[0], 1, 2);
    EXPECT_EQ(iterator->Next(out), LineCode);
    ExpectPoint(out.Points[0], 3, 4);
    EXPECT_EQ(iterator->Next(out), CubicCode);
    ExpectPoint(out.Points[0], 5, 6);
    ExpectPoint(out.Points[1], 7, 8);
    ExpectPoint(out.Points[2], 9, 10);
    EXPECT_EQ(iterator->Next(out), CloseCode);
    // Once the commands run out, End is returned again on every further call.
    EXPECT_EQ(iterator->Next(out), PathCommandIterator::End);
    EXPECT_EQ(iterator->Next(out), PathCommandIterator::End);
    iterator->Destroy();
    // A well-formed stream logs nothing while it is iterated.
    EXPECT_TRUE(m_Log.Messages().empty());
}

TEST_F(PathTest, IteratorTreatsOlderQuadRecordsAsUnknownAndStaysThere)
{
    SharedPathData* data = MakeData(RawStream().Record(MoveCode, {{0, 0}}).Record(4, {{1, 1}, {2, 2}}));
    // Built straight on raw data, since no path records code 4; the iterator keeps its own
    // reference, so the data can be released at once.
    PathCommandIterator* iterator = LibraryNew<PathCommandIteratorImpl>(data);
    data->Release();
    ASSERT_NE(iterator, nullptr);
    PathCommandPoints out{};
    EXPECT_EQ(iterator->Next(out), MoveCode);
    // Code 4 is handed back as is and the iterator stays on it: the next Next returns 4 again and
    // logs again, two messages in all.
    EXPECT_EQ(iterator->Next(out), 4u);
    EXPECT_EQ(iterator->Next(out), 4u);
    EXPECT_EQ(CountLogged("Unknown path command encountered!"), 2u);
    iterator->Destroy();
}

TEST_F(PathTest, TranslateMovesEveryPointAndTheBoundsButNotTheCurrentPoint)
{
    PathPtr path = NewPath();
    path->MoveTo({1, 2});
    path->CubicTo({3, 4}, {5, 6}, {7, 8});
    // The points and bounds shift by (10, -1): (1, 2) to (7, 8) becomes (11, 1) to (17, 7), with
    // width and height still 6, while the current point stays at (7, 8).
    path->Translate({10, -1});
    const std::vector<Command> commands = Commands(*path);
    ASSERT_EQ(commands.size(), 2u);
    ExpectPoint(commands[0].Points[0], 11, 1);
    ExpectPoint(commands[1].Points[0], 13, 3);
    ExpectPoint(commands[1].Points[2], 17, 7);
    const Rect bounds = path->GetBounds();
    ExpectPoint(Vec2{bounds.X, bounds.Y}, 11, 1);
    ExpectPoint(Vec2{bounds.Width, bounds.Height}, 6, 6);
    ExpectPoint(path->GetCurrentPoint(), 7, 8);
    EXPECT_EQ(path->GetPointCount(), 4u);
}

TEST_F(PathTest, TransformMapsPointsWithoutPerspectiveAndRebuildsBounds)
{
    PathPtr path = NewPath();
    path->Rect(Rect{0, 0, 0, 2, 1});
    Matrix4 matrix; // a quarter turn, then (5, 7); the perspective row must be ignored
    matrix.M[0] = 0, matrix.M[1] = -1, matrix.M[3] = 5;
    matrix.M[4] = 1, matrix.M[5] = 0, matrix.M[7] = 7;
    matrix.M[12] = 3, matrix.M[15] = 9;
    // Each point maps as x' = M[0]x + M[1]y + M[3] and y' = M[4]x + M[5]y + M[7]: (0, 0) goes to
    // (5, 7), (2, 0) to (5, 9) and (2, 1) to (4, 9); M[12] and M[15] have no effect.
    path->Transform(matrix);
    const std::vector<Command> commands = Commands(*path);
    ASSERT_EQ(commands.size(), 5u);
    ExpectPoint(commands[0].Points[0], 5, 7);
    ExpectPoint(commands[1].Points[0], 5, 9);
    ExpectPoint(commands[2].Points[0], 4, 9);
    // Bounds are rebuilt from the mapped corners: x 4 to 5, y 7 to 9.
    const Rect bounds = path->GetBounds();
    EXPECT_EQ(bounds.X, 4);
    EXPECT_EQ(bounds.Y, 7);
    EXPECT_EQ(bounds.Width, 1);
    EXPECT_EQ(bounds.Height, 2);
    // The current point stays the rect's last untransformed corner, (0, 1).
    ExpectPoint(path->GetCurrentPoint(), 0, 1);

    PathPtr direct = NewPath();
    direct->MoveTo({5, 7});
    direct->LineTo({5, 9});
    direct->LineTo({4, 9});
    direct->LineTo({4, 7});
    direct->Close();
    // Equal to the same contour built directly, so the transform leaves nothing in the hashed data
    // but its points.
    EXPECT_EQ(path->GetHash(), direct->GetHash());
}

TEST_F(PathTest, TranslateAndTransformReachOlderQuadsAndStopAtUnknownRecords)
{
    SharedPathData* data = MakeData(
        RawStream().Record(MoveCode, {{1, 1}}).Record(4, {{2, 2}, {3, 3}}).Record(8, {}).Record(LineCode, {{4, 4}}));
    // Translate returns false at the unknown code-8 record, yet the records before it, the code-4
    // one included, have already moved, and the line after it is left as it was.
    EXPECT_FALSE(PathData::Translate(*data, {1, 1}));
    ExpectPoint(PointOfRecord(*data, 16, 0), 3, 3);
    ExpectPoint(PointOfRecord(*data, 16, 1), 4, 4);
    ExpectPoint(PointOfRecord(*data, 48, 0), 4, 4); // after the unknown record: as it was

    Matrix4 doubling;
    doubling.M[0] = 2, doubling.M[5] = 2;
    PathBytes copy;
    Rect bounds;
    // Also false at the unknown record, yet the copy has the source's full length with capacity
    // exactly equal to length, and the code-4 end point (4, 4) is doubled to (8, 8); each of the
    // two calls logged once.
    EXPECT_FALSE(PathData::CopyTransformed(*data, doubling, copy, bounds));
    ASSERT_EQ(copy.Length(), data->Bytes().Length());
    EXPECT_EQ(copy.Capacity(), copy.Length());
    Vec2 moved = PathCommands::ReadPoint(copy.Data() + 16, 1);
    ExpectPoint(moved, 8, 8);
    ExpectPoint(PointOfRecord(*data, 16, 1), 4, 4); // the source is untouched
    EXPECT_EQ(CountLogged("Unknown path command encountered!"), 2u);
    // The caller frees the copy's bytes itself.
    copy.Free();
    data->Release();
}

TEST_F(PathTest, AtlasKeyIsTheBoundsBitPatterns)
{
    PathPtr path = NewPath();
    path->MoveTo({1.5f, -2});
    uint32_t key[5] = {1, 1, 1, 1, 1};
    // A single point gives all-zero bounds, so all five key words become zero; the 1s they start
    // from show each word was written.
    Impl(*path).Data()->GetAtlasKey(key);
    for (uint32_t word : key)
        EXPECT_EQ(word, 0u);
    path->LineTo({4, 6});
    Impl(*path).Data()->GetAtlasKey(key);
    // After the line the bounds are x 1.5, y -2, z 0, width 2.5 and height 8, and the key holds
    // those five floats' bit patterns.
    const float expected[5] = {1.5f, -2, 0, 2.5f, 8};
    EXPECT_EQ(std::memcmp(key, expected, sizeof(key)), 0);
}

TEST(PathOutsideLibraryTest, CreateReturnsNullAndSaysWhy)
{
    // With no allocator the library counts as not initialized, so Create returns null and writes
    // exactly the one stderr line checked below.
    SetLibraryAllocator(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Path::Create(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "mirzel::Path::Create called while the library is not initialized!\n");
}

} // namespace
} // namespace mirzel::pathtests
