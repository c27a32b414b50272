#include "resources/PathAtlas.h"

#include "math/Rect.h"
#include "memory/LibraryAllocation.h"
#include "path/PathData.h"
#include "path/SharedPathData.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace mirzel {
namespace {

// Scales within this ratio share a rasterisation.
constexpr float ScaleTolerance = 1.001f;

bool SameScale(float cached, float wanted)
{
    const float ratio = ExtentRatio(cached, wanted);
    return ratio >= 0.0f && ratio <= ScaleTolerance;
}

uint32_t PageSide(uint32_t requested, uint32_t maximum)
{
    return std::min(std::bit_ceil(std::max(requested, 1u)), maximum);
}

} // namespace

PathAtlasPage::PathAtlasPage(uint32_t requestedSize, uint32_t maximumSize)
    : Width(PageSide(requestedSize, maximumSize))
    , Height(PageSide(requestedSize, maximumSize))
    , MaximumSize(maximumSize)
    , Packer(PageSide(requestedSize, maximumSize))
{
}

PathAtlas::PathAtlas(uint32_t pageSize, uint32_t maximumSize)
    : m_PageSize(pageSize)
    , m_MaximumSize(maximumSize)
{
}

PathAtlas::~PathAtlas()
{
    Clear();
}

void PathAtlas::Clear()
{
    for (Shape* shape : m_Shapes) {
        shape->Key->Release();
        LibraryDelete(shape);
    }
    for (PathAtlasPage* page : m_Pages)
        LibraryDelete(page);
    m_Shapes.Clear();
    m_Pages.Clear();
    m_FirstShape.Clear();
}

uint64_t PathAtlas::Hash(const uint32_t key[5])
{
    uint64_t hash = 28629151u; // 31^5
    uint64_t factor = 923521u; // 31^4
    for (int i = 0; i < 5; ++i) {
        hash += uint64_t(key[i]) * factor;
        factor /= 31u;
    }
    return hash;
}

PathAtlas::Shape* PathAtlas::FindOrAddShape(const SharedPathData& path, bool allowInsert)
{
    const Rect bounds = path.GetBounds();
    SharedPathData* key = path.Copy();
    if (!key)
        return nullptr;
    if (!PathData::Translate(*key, Vec2{-bounds.X, -bounds.Y})) {
        key->Release();
        return nullptr;
    }
    uint32_t words[5];
    key->GetAtlasKey(words);
    const uint64_t hash = Hash(words);
    uint32_t* first = m_FirstShape.Find(hash);
    for (uint32_t at = first ? *first : 0; at != 0; at = m_Shapes[at - 1]->NextSameHash) {
        if (PathData::IsEqual(m_Shapes[at - 1]->Key, key)) {
            key->Release();
            return m_Shapes[at - 1];
        }
    }
    if (!allowInsert) {
        key->Release();
        return nullptr;
    }
    Shape* shape = LibraryNew<Shape>();
    if (!shape || !m_Shapes.PushBack(shape)) {
        LibraryDelete(shape);
        key->Release();
        return nullptr;
    }
    shape->Key = key;
    const uint32_t index = m_Shapes.Size();
    if (first) {
        shape->NextSameHash = *first;
        *first = index;
    } else if (!m_FirstShape.TryEmplace(hash, index).first) {
        // Unreachable by later lookups, but owned and freed with the rest.
        return nullptr;
    }
    return shape;
}

const PathAtlasItem* PathAtlas::Place(Shape& shape, uint32_t pageIndex, float scaleX, float scaleY)
{
    PathAtlasPage& page = *m_Pages[pageIndex];
    Rect scaled = ScaleRect(shape.Key->GetBounds(), scaleX, scaleY);
    auto width = uint32_t(std::ceil(scaled.Width));
    auto height = uint32_t(std::ceil(scaled.Height));
    // Long shapes lie along the page's longer side of their size class.
    bool rotate = false;
    if (width != 0 && height != 0) {
        rotate = std::bit_ceil(width) != std::bit_ceil(height) ? height > width : width > height;
    }
    if (rotate) {
        std::swap(width, height);
        std::swap(scaled.Width, scaled.Height);
        std::swap(scaled.X, scaled.Y);
    }
    uint32_t x = 0;
    uint32_t y = 0;
    if (!page.Packer.InsertPadded(width, height, x, y))
        return nullptr;
    PathAtlasItem item;
    item.PageIndex = pageIndex;
    item.X = float(x);
    item.Y = float(y);
    item.Width = scaled.Width;
    item.Height = scaled.Height;
    item.Rotated = rotate ? 1 : 0;
    item.ScaleX = scaleX;
    item.ScaleY = scaleY;
    if (rotate) {
        item.Matrix[2] = scaleY;
        item.Matrix[3] = scaleX;
    } else {
        item.Matrix[0] = scaleX;
        item.Matrix[1] = scaleY;
    }
    item.Translation[0] = float(x) - scaled.X;
    item.Translation[1] = float(y) - scaled.Y;
    if (!shape.Items.PushBack(item))
        return nullptr;
    return &shape.Items[shape.Items.Size() - 1];
}

PathAtlas::Found PathAtlas::FindOrInsertPath(const SharedPathData& path, bool allowInsert, float scaleX, float scaleY)
{
    Shape* shape = FindOrAddShape(path, allowInsert);
    if (!shape)
        return {};
    for (const PathAtlasItem& item : shape->Items) {
        if (SameScale(item.ScaleX, scaleX) && SameScale(item.ScaleY, scaleY))
            return {&item, false};
    }
    if (!allowInsert)
        return {};
    // The newest page first: earlier ones are fuller.
    for (uint32_t page = m_Pages.Size(); page-- > 0;) {
        if (const PathAtlasItem* item = Place(*shape, page, scaleX, scaleY))
            return {item, true};
    }
    PathAtlasPage* page = LibraryNew<PathAtlasPage>(m_PageSize, m_MaximumSize);
    if (!page || !m_Pages.PushBack(page)) {
        LibraryDelete(page);
        return {};
    }
    if (const PathAtlasItem* item = Place(*shape, m_Pages.Size() - 1, scaleX, scaleY))
        return {item, true};
    return {};
}

} // namespace mirzel
