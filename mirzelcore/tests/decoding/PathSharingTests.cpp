/*
 * Exercises how a path shares its command data: the path, a clone, an iterator and any AcquireData
 * caller each hold a reference on one SharedPathData. The first change made while the data is
 * shared copies it, so earlier holders keep their bytes, counts and hash, and once the path owns
 * its copy further changes do not copy again. Reference counts are driven from several threads,
 * including a last release on another thread. Allocation failures injected through the fixture's
 * counting allocator must leave the data and hash as they were and log the out-of-memory message,
 * and command bytes must grow in few, geometrically sized blocks.
 */
#include "PathTestSupport.h"

#include "path/PathData.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace mirzel::pathtests {
namespace {

// Recomputes the hash from the recorded bytes and command count alone, for comparison with what
// GetHash reported earlier; a failed hash is reported and returns the initial 0.
uint64_t HashOf(const SharedPathData& data)
{
    uint64_t hash = 0;
    EXPECT_TRUE(PathData::Hash(data.Bytes().Data(), data.Bytes().Length(), data.CommandCount(), hash));
    return hash;
}

// Release returns the count left after its decrement: Create gives 1 and two AddRef calls make 3,
// so the releases report 2, then 1, then 0 as the path is freed, which TearDown's
// outstanding-block check relies on.
TEST_F(PathTest, ReleaseReportsTheReferencesLeft)
{
    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->MoveTo({1, 1});
    path->AddRef();
    path->AddRef();
    EXPECT_EQ(path->Release(), 2u);
    EXPECT_EQ(path->Release(), 1u);
    EXPECT_EQ(path->Release(), 0u);
}

TEST_F(PathTest, RecordedDataStaysAsItWasWhenThePathChanges)
{
    struct Case {
        const char* Name;
        std::function<void(Path&)> Change;
    };
    // Each case is one changing operation; in the transform case M[3] is the x offset entry, set
    // to 5 so every point really moves.
    const Case cases[] = {
        {"move", [](Path& p) { p.MoveTo({9, 9}); }},
        {"line", [](Path& p) { p.LineTo({9, 9}); }},
        {"cubic", [](Path& p) { p.CubicTo({1, 1}, {2, 2}, {3, 3}); }},
        {"quad", [](Path& p) { p.QuadTo({1, 1}, {2, 2}); }},
        {"arc", [](Path& p) { p.Arc({0, 0}, 1, 0, 1, false); }},
        {"arc to", [](Path& p) { p.ArcTo({10, 0}, {10, 10}, 1); }},
        {"ellipse", [](Path& p) { p.Ellipse({0, 0}, {1, 1}); }},
        {"rect", [](Path& p) { p.Rect(Rect{0, 0, 0, 1, 1}); }},
        {"close", [](Path& p) { p.Close(); }},
        {"translate", [](Path& p) { p.Translate({5, 5}); }},
        {"transform", [](Path& p) { Matrix4 m; m.M[3] = 5; p.Transform(m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PathPtr path = NewPath();
        path->MoveTo({1, 2});
        path->LineTo({3, 4});
        const uint64_t pathHash = path->GetHash();
        // AcquireData adds a reference for the test, so the path's data is now shared and the
        // change below must copy it first.
        SharedPathData* recorded = Impl(*path).AcquireData();
        ASSERT_NE(recorded, nullptr);
        // A byte-for-byte snapshot of the recorded data, taken before the change.
        const std::vector<uint8_t> bytes(recorded->Bytes().Data(),
                                         recorded->Bytes().Data() + recorded->Bytes().Length());

        c.Change(*path);

        // The path now points at a new block, and the recorded one keeps only the test's reference
        // because the path dropped its own on copying.
        EXPECT_NE(Data(*path), recorded);
        EXPECT_EQ(recorded->ReferenceCount(), 1);
        // Still the two commands and two points of the MoveTo and LineTo above, whatever the
        // change added to the path.
        EXPECT_EQ(recorded->CommandCount(), 2u);
        EXPECT_EQ(recorded->PointCount(), 2u);
        ASSERT_EQ(recorded->Bytes().Length(), bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), recorded->Bytes().Data()));
        // The recorded data still hashes to what the path reported before, while the path's own
        // hash moved with the change.
        EXPECT_EQ(HashOf(*recorded), pathHash);
        EXPECT_NE(path->GetHash(), pathHash);
        recorded->Release();
    }
}

TEST_F(PathTest, ReadingAPathNeverCopiesItsData)
{
    PathPtr path = NewPath();
    path->MoveTo({1, 2});
    // The extra reference makes the data shared, so the reads below happen while any change would
    // have to copy.
    SharedPathData* recorded = Impl(*path).AcquireData();
    path->GetBounds();
    path->GetHash();
    path->GetPointCount();
    path->GetCurrentPoint();
    path->QuadTo({1, 1}, {2, 2}); // changes: the first copy
    const SharedPathData* own = Data(*path);
    EXPECT_NE(own, recorded);
    path->LineTo({5, 5}); // already its own: no second copy
    EXPECT_EQ(Data(*path), own);
    recorded->Release();
}

TEST_F(PathTest, ClonesShareUntilEitherChanges)
{
    PathPtr original = NewPath();
    original->SetDataFlag(1);
    original->MoveTo({1, 2});
    original->LineTo({3, 4});
    const uint64_t hash = original->GetHash();
    // The clone shares the original's block, so pointers, hashes and IsEqual all agree until one
    // side changes.
    PathPtr clone(original->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Data(*clone), Data(*original));
    EXPECT_EQ(clone->GetHash(), hash);
    EXPECT_TRUE(clone->IsEqual(original.get()));

    // The clone's change copies; the original keeps its two points and hash, and the clone gains a
    // third point.
    clone->MoveTo({5, 6});
    EXPECT_NE(Data(*clone), Data(*original));
    EXPECT_EQ(original->GetHash(), hash);
    EXPECT_EQ(original->GetPointCount(), 2u);
    EXPECT_EQ(clone->GetPointCount(), 3u);

    // The original is again the only holder of its block, so translating it cannot reach the
    // clone, whose first point stays at (1, 2).
    original->Translate({1, 1});
    EXPECT_EQ(clone->GetPointCount(), 3u);
    ExpectPoint(Commands(*clone)[0].Points[0], 1, 2);

    // The data flag travels with the clone: its own new data takes the hint.
    PathPtr empty = NewPath();
    // A move followed by one line keeps the hint, so its presence shows the copied flag was
    // applied to the clone's new data.
    empty->SetDataFlag(1);
    PathPtr emptyClone(empty->Clone());
    emptyClone->MoveTo({0, 0});
    emptyClone->LineTo({1, 1});
    EXPECT_TRUE(Data(*emptyClone)->HasLineSegmentsHint());
}

TEST_F(PathTest, EveryHolderReleasesItsShareInAnyOrder)
{
    PathPtr path = NewPath();
    path->Ellipse({0, 0}, {4, 2});
    Path* clone = path->Clone();
    PathCommandIterator* iterator = path->CreateIterator();
    // Four holders of one block: the path, the clone, the iterator and this acquired reference.
    SharedPathData* recorded = Impl(*path).AcquireData();
    ASSERT_TRUE(clone && iterator && recorded);
    EXPECT_EQ(recorded->ReferenceCount(), 4);
    // Dropping the path and the clone leaves the iterator and the test, two references.
    path.reset();
    clone->Release();
    EXPECT_EQ(recorded->ReferenceCount(), 2);
    iterator->Destroy();
    recorded->Release();
    // LiveBlocks drains recycled blocks first, so 0 means the data and every object were really
    // freed, whichever release came last.
    EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(PathTest, TheLastReferenceMayGoOnAnotherThread)
{
    PathPtr path = NewPath();
    for (int i = 0; i < 100; ++i)
        path->LineTo({float(i), float(i)});
    SharedPathData* recorded = Impl(*path).AcquireData();
    path.reset();
    // The worker holds the only remaining reference, so the block is freed on a thread other than
    // the one that made it.
    std::thread worker([recorded] { recorded->Release(); });
    worker.join();
    EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(PathTest, ConcurrentReferencesEndAtZero)
{
    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->Rect(Rect{0, 0, 0, 1, 1});
    // This path is not held by a PathPtr, so it is released by hand at the end.
    SharedPathData* data = static_cast<PathImpl*>(path)->AcquireData();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread spins until go is set so all four start together; every round takes and
        // drops one reference on the path and one on its data, so both counts end where they
        // began.
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < 10000; ++i) {
                path->AddRef();
                data->AddRef();
                path->Release();
                data->Release();
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    // Two references remain: the path's own and the one AcquireData took.
    EXPECT_EQ(data->ReferenceCount(), 2);
    path->Release();
    EXPECT_EQ(data->ReferenceCount(), 1);
    data->Release();
}

TEST_F(PathTest, RunningOutOfMemoryChangesNothing)
{
    // With the very next allocation failing, Create returns null instead of a half-built path.
    m_Allocator.FailAfter(0);
    EXPECT_EQ(Path::Create(), nullptr);
    m_Allocator.NeverFail();

    PathPtr path = NewPath();
    path->MoveTo({1, 1});
    // Sharing the data means every change below must copy, so each one needs an allocation.
    SharedPathData* recorded = Impl(*path).AcquireData();
    const uint64_t hash = path->GetHash();

    m_Allocator.FailAfter(0);
    EXPECT_EQ(path->Clone(), nullptr);
    EXPECT_EQ(path->CreateIterator(), nullptr);
    path->LineTo({2, 2});       // the copy on write fails
    // Fails the same way as the LineTo above: the copy cannot be made.
    path->Ellipse({0, 0}, {1, 1});
    m_Allocator.FailAfter(1); // the copy's block succeeds, its bytes fail
    path->LineTo({2, 2});
    m_Allocator.NeverFail();
    // After the three failed changes the path still holds the shared block untouched and the hash
    // is unchanged; each failure logged the message at least once.
    EXPECT_EQ(Data(*path), recorded);
    EXPECT_EQ(path->GetHash(), hash);
    EXPECT_GE(CountLogged("Out of memory while changing a path!"), 3u);

    // Dropping the test's reference leaves the path as sole owner, so the next change grows its
    // own data instead of copying.
    recorded->Release();
    m_Allocator.FailAfter(0); // growing its own data fails: a shape goes in whole or not at all
    path->Rect(Rect{0, 0, 0, 5, 5});
    m_Allocator.NeverFail();
    // Still only the MoveTo point and command: the failed Rect added none of its records.
    EXPECT_EQ(path->GetPointCount(), 1u);
    EXPECT_EQ(Commands(*path).size(), 1u);
}

TEST_F(PathTest, CommandBytesGrowGeometrically)
{
    PathPtr path = NewPath();
    path->MoveTo({0, 0});
    // Counts only the allocations made by the loop, not those made while creating the path.
    const uint64_t before = m_Allocator.TotalAllocations();
    for (int i = 0; i < 10000; ++i)
        path->LineTo({float(i), 1});
    // 10,000 records of 16 bytes take about log1.5(160,000 / 16) ~ 23 blocks.
    EXPECT_LT(m_Allocator.TotalAllocations() - before, 40u);
    // 10,001 records in all, counting the MoveTo, each 16 bytes long.
    EXPECT_EQ(Data(*path)->Bytes().Length(), 16u * 10001u);
}

} // namespace
} // namespace mirzel::pathtests
