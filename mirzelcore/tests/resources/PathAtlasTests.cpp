#include "BackendStreamTestSupport.h"

#include "path/SharedPathData.h"
#include "resources/PathAtlas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mirzel {
namespace {

struct PathDataReleaser {
    void operator()(SharedPathData* data) const
    {
        if (data)
            data->Release();
    }
};
using PathDataPtr = std::unique_ptr<SharedPathData, PathDataReleaser>;

// A rectangle outline at (x, y) with a notch, so that shapes of equal bounds
// can differ.
PathDataPtr Box(float x, float y, float width, float height, float notch = 0.0f)
{
    PathDataPtr data(SharedPathData::Create(0));
    data->Reserve(128);
    data->AppendMoveTo({x, y});
    data->AppendLineTo({x + width, y});
    data->AppendLineTo({x + width, y + height});
    data->AppendLineTo({x + width / 2, y + height - notch});
    data->AppendLineTo({x, y + height});
    data->AppendClose();
    return data;
}

using PathAtlasTest = testing::StreamTest;

TEST_F(PathAtlasTest, AShapeDrawnAtManyPlacesAndCloseScalesSharesOneItem)
{
    PathAtlas atlas(512, 4096);
    const PathDataPtr here = Box(10, 20, 30, 40);
    const PathDataPtr there = Box(210.5f, -7.25f, 30, 40);
    const PathAtlas::Found first = atlas.FindOrInsertPath(*here, true, 1.0f, 1.0f);
    ASSERT_NE(first.Item, nullptr);
    EXPECT_TRUE(first.Inserted);
    const PathAtlas::Found moved = atlas.FindOrInsertPath(*there, true, 1.0f, 1.0f);
    EXPECT_EQ(moved.Item, first.Item);
    EXPECT_FALSE(moved.Inserted);
    const PathAtlas::Found close = atlas.FindOrInsertPath(*there, true, 1.0005f, 1.0f);
    EXPECT_EQ(close.Item, first.Item);
    EXPECT_FALSE(close.Inserted);
    EXPECT_EQ(atlas.ShapeCount(), 1u);

    // Beyond 1.001 the shape is rasterised again; a different shape of the
    // same bounds is another shape.
    const PathAtlas::Found farther = atlas.FindOrInsertPath(*here, true, 1.002f, 1.0f);
    ASSERT_NE(farther.Item, nullptr);
    EXPECT_TRUE(farther.Inserted);
    const PathDataPtr notched = Box(10, 20, 30, 40, 5);
    EXPECT_TRUE(atlas.FindOrInsertPath(*notched, true, 1.0f, 1.0f).Inserted);
    EXPECT_EQ(atlas.ShapeCount(), 2u);

    // Looking up without insertion finds only what is there.
    EXPECT_EQ(atlas.FindOrInsertPath(*here, false, 2.0f, 2.0f).Item, nullptr);
    const PathDataPtr unseen = Box(0, 0, 31, 40);
    EXPECT_EQ(atlas.FindOrInsertPath(*unseen, false, 1.0f, 1.0f).Item, nullptr);
    EXPECT_EQ(atlas.ShapeCount(), 2u);
}

TEST_F(PathAtlasTest, LongShapesAreRotatedByTheirSizeClasses)
{
    struct Case {
        float Width, Height;
        bool Rotated;
    };
    const Case cases[] = {
        {300, 40, false},                  // different classes, lower than wide
        {40, 300, true},  {100, 90, true}, // same class (128), wider than high
        {90, 100, false}, {64, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height);
        PathAtlas atlas(1024, 4096);
        const PathDataPtr data = Box(5, 6, c.Width, c.Height);
        const PathAtlasItem* item = atlas.FindOrInsertPath(*data, true, 1.0f, 1.0f).Item;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Rotated != 0, c.Rotated);
        EXPECT_FLOAT_EQ(item->Width, c.Rotated ? c.Height : c.Width);
        EXPECT_FLOAT_EQ(item->Height, c.Rotated ? c.Width : c.Height);
        if (c.Rotated) {
            EXPECT_FLOAT_EQ(item->Matrix[2], 1.0f);
            EXPECT_FLOAT_EQ(item->Matrix[3], 1.0f);
            EXPECT_FLOAT_EQ(item->Matrix[0], 0.0f);
        } else {
            EXPECT_FLOAT_EQ(item->Matrix[0], 1.0f);
            EXPECT_FLOAT_EQ(item->Matrix[2], 0.0f);
        }
        // The shape's own origin is (0, 0): the translation is its place.
        EXPECT_FLOAT_EQ(item->Translation[0], item->X);
        EXPECT_FLOAT_EQ(item->Translation[1], item->Y);
    }
}

TEST_F(PathAtlasTest, PagesAreCappedAtTheTextureMaximumAndFullPagesGetSuccessors)
{
    // A requested size above the maximum gives pages of the maximum.
    PathAtlas atlas(3000, 256);
    const PathDataPtr big = Box(0, 0, 200, 200);
    const PathAtlas::Found first = atlas.FindOrInsertPath(*big, true, 1.0f, 1.0f);
    ASSERT_NE(first.Item, nullptr);
    ASSERT_EQ(atlas.PageCount(), 1u);
    EXPECT_EQ(atlas.Page(0).Width, 256u);
    EXPECT_EQ(atlas.Page(0).Height, 256u);
    EXPECT_EQ(first.Item->PageIndex, 0u);
    // The same shape at twice the scale no longer fits a page at all.
    EXPECT_EQ(atlas.FindOrInsertPath(*big, true, 2.0f, 2.0f).Item, nullptr);
    // A second one of that size does not fit the first page: a new one.
    const PathDataPtr other = Box(0, 0, 200, 200, 3);
    const PathAtlasItem* second = atlas.FindOrInsertPath(*other, true, 1.0f, 1.0f).Item;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->PageIndex, 1u);
    EXPECT_EQ(atlas.PageCount(), 2u);

    // A page size that is no power of two is rounded up.
    PathAtlas rounded(300, 4096);
    const PathDataPtr small = Box(0, 0, 10, 10);
    ASSERT_NE(rounded.FindOrInsertPath(*small, true, 1.0f, 1.0f).Item, nullptr);
    EXPECT_EQ(rounded.Page(0).Width, 512u);

    atlas.Clear();
    EXPECT_EQ(atlas.PageCount(), 0u);
    EXPECT_EQ(atlas.ShapeCount(), 0u);
}

// Emptied every frame, the atlas places a frame like the last one in the
// same places with the storage it kept: shapes, items, hash index, pages and
// their packers' strips.
TEST_F(PathAtlasTest, AnEmptiedAtlasPlacesTheSameFrameAgainWithoutTakingMemory)
{
    std::vector<PathDataPtr> paths;
    for (uint32_t i = 0; i < 60; ++i)
        paths.push_back(Box(float(i % 7) * 50.0f, float(i) * 3.0f, 20.0f + float(i % 11) * 9.0f, 30.0f, float(i)));
    const auto place = [&](PathAtlas& atlas) {
        std::vector<PathAtlasItem> items;
        for (const PathDataPtr& path : paths) {
            const PathAtlas::Found found = atlas.FindOrInsertPath(*path, true, 1.0f, 1.0f);
            EXPECT_NE(found.Item, nullptr);
            items.push_back(found.Item ? *found.Item : PathAtlasItem{});
        }
        return items;
    };
    PathAtlas atlas(128, 256);
    const std::vector<PathAtlasItem> first = place(atlas);
    ASSERT_GT(atlas.PageCount(), 1u);
    const uint32_t pages = atlas.PageCount();
    atlas.Reset(128, 256);
    EXPECT_EQ(atlas.ShapeCount(), 0u);
    EXPECT_EQ(atlas.PageCount(), 0u);
    EXPECT_EQ(atlas.FindOrInsertPath(*paths[0], false, 1.0f, 1.0f).Item, nullptr);

    const uint64_t before = m_Allocator.TotalAllocations();
    const std::vector<PathAtlasItem> second = place(atlas);
    EXPECT_EQ(m_Allocator.TotalAllocations(), before);
    EXPECT_EQ(atlas.PageCount(), pages);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second[i].PageIndex, first[i].PageIndex);
        EXPECT_EQ(second[i].X, first[i].X);
        EXPECT_EQ(second[i].Y, first[i].Y);
        EXPECT_EQ(second[i].Rotated, first[i].Rotated);
    }

    // A frame of other shapes replaces the last one's: nothing of it is found.
    atlas.Reset(128, 256);
    const PathDataPtr other = Box(0, 0, 20, 30, 0.5f);
    EXPECT_TRUE(atlas.FindOrInsertPath(*other, true, 1.0f, 1.0f).Inserted);
    EXPECT_EQ(atlas.FindOrInsertPath(*paths[0], false, 1.0f, 1.0f).Item, nullptr);
    EXPECT_EQ(atlas.ShapeCount(), 1u);
}

TEST_F(PathAtlasTest, TheHashWeighsTheBoundsWordsByPowersOf31)
{
    const uint32_t zero[5] = {};
    EXPECT_EQ(PathAtlas::Hash(zero), 28629151u);
    const uint32_t key[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(PathAtlas::Hash(key), 28629151u + 923521u + 2u * 29791u + 3u * 961u + 4u * 31u + 5u);
    const uint32_t high[5] = {0xFFFFFFFFu, 0, 0, 0, 0};
    EXPECT_EQ(PathAtlas::Hash(high), 28629151u + 923521u * uint64_t(0xFFFFFFFFu));
}

} // namespace
} // namespace mirzel
