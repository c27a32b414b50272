/*
 * Packs path shapes into square atlas pages and finds them again. FindOrInsertPath first maps a
 * path to a shape through an open-addressed hash index keyed on the path's bounds moved to the
 * origin. It then walks that shape's linked items for one at a matching scale. Only after that
 * does it place a new item with the page packers, newest page first, adding a page when none has
 * room. Shapes, items and index slots refer to each other by index + 1 so that 0 means none. Clear
 * drops all of them but keeps their storage and pages for reuse.
 */
#include "resources/PathAtlas.h"

#include "math/Rect.h"
#include "memory/LibraryAllocation.h"
#include "path/PathData.h"
#include "path/SharedPathData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace mirzel {
namespace {

// Scales within this ratio share a rasterisation.
constexpr float ScaleTolerance = 1.001f;

bool SameScale(float cached, float wanted)
{
    const float ratio = ExtentRatio(cached, wanted);
    // A negative ratio is treated as no match.
    return ratio >= 0.0f && ratio <= ScaleTolerance;
}

uint32_t PageSide(uint32_t requested, uint32_t maximum)
{
    // Example: requested 300, maximum 2048 gives 512; a request of 0 is treated as 1.
    return std::min(std::bit_ceil(std::max(requested, 1u)), maximum);
}

// The index slot of a hash. Bounds of whole pixels leave the hash's low bits
// alike, so they are mixed in from the high ones first.
uint32_t HomeSlot(uint64_t hash, uint32_t mask)
{
    hash ^= hash >> 30;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 27;
    hash *= 0x94D049BB133111EBull;
    hash ^= hash >> 31;
    // The mask is the index size minus one, a power of two, so this keeps the low bits of the
    // mixed hash.
    return uint32_t(hash) & mask;
}

} // namespace

PathAtlasPage::PathAtlasPage(uint32_t requestedSize, uint32_t maximumSize)
    : Width(PageSide(requestedSize, maximumSize))
    , Height(PageSide(requestedSize, maximumSize))
    , MaximumSize(maximumSize)
    , Packer(PageSide(requestedSize, maximumSize))
{
}

void PathAtlasPage::Reset(uint32_t requestedSize, uint32_t maximumSize)
{
    Width = Height = PageSide(requestedSize, maximumSize);
    MaximumSize = maximumSize;
    Packer.Reset(Width);
}

PathAtlas::PathAtlas(uint32_t pageSize, uint32_t maximumSize)
    : m_PageSize(pageSize)
    , m_MaximumSize(maximumSize)
{
}

PathAtlas::~PathAtlas()
{
    for (PathAtlasPage* page : m_Pages)
        LibraryDelete(page);
}

// Zeroing the index marks every slot empty. The pages stay allocated, and a page count of 0 makes
// AddPage reuse them.
void PathAtlas::Clear()
{
    m_Shapes.Clear();
    m_Items.Clear();
    if (!m_Index.Empty())
        std::memset(m_Index.Data(), 0, m_Index.Size() * sizeof(uint32_t));
    m_PageCount = 0;
}

uint64_t PathAtlas::Hash(const uint32_t key[5])
{
    // Example: key {1, 0, 0, 0, 0} gives 28629151 + 923521 = 29552672. The factor steps through
    // 31^4 down to 1.
    uint64_t hash = 28629151u; // 31^5
    uint64_t factor = 923521u; // 31^4
    for (int i = 0; i < 5; ++i) {
        hash += uint64_t(key[i]) * factor;
        factor /= 31u;
    }
    return hash;
}

bool PathAtlas::IndexShape(uint32_t shape)
{
    // Kept at most half full: grown (and filled again) before that.
    if (2 * (uint64_t(m_Shapes.Size()) + 1) > m_Index.Size()) {
        // By this point m_Shapes already holds `shape`. Example: 32 shapes and 64 slots gives 2 *
        // 33 > 64, so the index grows to max(64, bit_ceil(132)) = 256.
        const uint32_t size = std::max<uint32_t>(64u, std::bit_ceil(4 * (m_Shapes.Size() + 1)));
        if (!m_Index.Resize(size))
            return false;
        std::memset(m_Index.Data(), 0, size * sizeof(uint32_t));
        for (uint32_t i = 0; i < m_Shapes.Size(); ++i) {
            // The new shape is skipped here and inserted below, like a shape added without a
            // rebuild.
            if (i == shape)
                continue;
            uint32_t slot = HomeSlot(m_Shapes[i].Hash, size - 1);
            // Linear probing wraps through the mask. Because the table is at most half full, an
            // empty slot is always found.
            while (m_Index[slot] != 0)
                slot = (slot + 1) & (size - 1);
            m_Index[slot] = i + 1;
        }
    }
    const uint32_t mask = m_Index.Size() - 1;
    uint32_t slot = HomeSlot(m_Shapes[shape].Hash, mask);
    while (m_Index[slot] != 0)
        slot = (slot + 1) & mask;
    m_Index[slot] = shape + 1;
    return true;
}

uint32_t PathAtlas::FindOrAddShape(const SharedPathData& path, bool allowInsert)
{
    // The shape's key is the path moved to the origin: its bounds words are
    // those of the moved path, its points compared as moved.
    const Rect bounds = path.GetBounds();
    const Vec2 offset{-bounds.X, -bounds.Y};
    // For finite bounds the first two words become zero, so equal shapes at different places hash
    // alike.
    const float moved[5] = {bounds.X + offset.X, bounds.Y + offset.Y, bounds.Z, bounds.Width, bounds.Height};
    uint32_t words[5];
    std::memcpy(words, moved, sizeof(words));
    const uint64_t hash = Hash(words);
    if (!m_Index.Empty()) {
        const uint32_t mask = m_Index.Size() - 1;
        // Probing stops at the first empty slot. The cheap hash check runs before the full
        // moved-point comparison, and a hit returns index + 1.
        for (uint32_t slot = HomeSlot(hash, mask); m_Index[slot] != 0; slot = (slot + 1) & mask) {
            const Shape& shape = m_Shapes[m_Index[slot] - 1];
            if (shape.Hash == hash && PathData::IsEqualMoved(shape.Path, shape.Offset, &path, offset))
                return m_Index[slot];
        }
    }
    if (!allowInsert)
        return 0;
    Shape shape;
    shape.Path = &path;
    shape.Offset = offset;
    shape.Hash = hash;
    if (!m_Shapes.PushBack(shape))
        return 0;
    // Popping the shape keeps m_Shapes and the index in step when the index cannot grow.
    if (!IndexShape(m_Shapes.Size() - 1)) {
        m_Shapes.Resize(m_Shapes.Size() - 1);
        return 0;
    }
    return m_Shapes.Size();
}

const PathAtlasItem* PathAtlas::Place(uint32_t shapeIndex, uint32_t pageIndex, float scaleX, float scaleY)
{
    PathAtlasPage& page = *m_Pages[pageIndex];
    Shape& shape = m_Shapes[shapeIndex];
    Rect moved = shape.Path->GetBounds();
    moved.X += shape.Offset.X;
    moved.Y += shape.Offset.Y;
    Rect scaled = ScaleRect(moved, scaleX, scaleY);
    auto width = uint32_t(std::ceil(scaled.Width));
    auto height = uint32_t(std::ceil(scaled.Height));
    // Long shapes lie along the page's longer side of their size class.
    bool rotate = false;
    if (width != 0 && height != 0) {
        // Sizes in different power-of-two classes keep the wider side horizontal; within one class
        // the taller side stays vertical. Example: 40x100 (64 vs 128) rotates to 100x40, and
        // 100x90 (both 128) rotates to 90x100. A zero side never rotates.
        rotate = std::bit_ceil(width) != std::bit_ceil(height) ? height > width : width > height;
    }
    if (rotate) {
        std::swap(width, height);
        std::swap(scaled.Width, scaled.Height);
        // Swapping the bounds' corner too makes the translation below map it onto the packed
        // position in the rotated frame.
        std::swap(scaled.X, scaled.Y);
    }
    uint32_t x = 0;
    uint32_t y = 0;
    // A page without room gives null, and the caller tries another page.
    if (!page.Packer.InsertPadded(width, height, x, y))
        return nullptr;
    ItemNode node;
    PathAtlasItem& item = node.Item;
    item.PageIndex = pageIndex;
    item.X = float(x);
    item.Y = float(y);
    item.Width = scaled.Width;
    item.Height = scaled.Height;
    item.Rotated = rotate ? 1 : 0;
    item.ScaleX = scaleX;
    item.ScaleY = scaleY;
    // When rotated, the cross terms carry the scale: atlas x comes from path y times scaleY, and
    // atlas y from path x times scaleX.
    if (rotate) {
        item.Matrix[2] = scaleY;
        item.Matrix[3] = scaleX;
    } else {
        item.Matrix[0] = scaleX;
        item.Matrix[1] = scaleY;
    }
    item.Translation[0] = float(x) - scaled.X;
    item.Translation[1] = float(y) - scaled.Y;
    if (!m_Items.PushBack(node))
        return nullptr;
    const uint32_t added = m_Items.Size();
    // Keeping LastItem lets each new item be appended to the shape's list in constant time.
    if (shape.LastItem != 0)
        m_Items[shape.LastItem - 1].Next = added;
    else
        shape.FirstItem = added;
    shape.LastItem = added;
    return &m_Items[added - 1].Item;
}

PathAtlasPage* PathAtlas::AddPage()
{
    // Pages past m_PageCount were used before; they are reset to the current sizes instead of
    // being allocated again.
    if (m_PageCount < m_Pages.Size()) {
        PathAtlasPage* page = m_Pages[m_PageCount++];
        page->Reset(m_PageSize, m_MaximumSize);
        return page;
    }
    PathAtlasPage* page = LibraryNew<PathAtlasPage>(m_PageSize, m_MaximumSize);
    if (!page || !m_Pages.PushBack(page)) {
        LibraryDelete(page);
        return nullptr;
    }
    ++m_PageCount;
    return page;
}

PathAtlas::Found PathAtlas::FindOrInsertPath(const SharedPathData& path, bool allowInsert, float scaleX, float scaleY)
{
    const uint32_t shape = FindOrAddShape(path, allowInsert);
    if (shape == 0)
        return {};
    // An item matches only when both axes lie within the tolerance.
    for (uint32_t at = m_Shapes[shape - 1].FirstItem; at != 0; at = m_Items[at - 1].Next) {
        const PathAtlasItem& item = m_Items[at - 1].Item;
        if (SameScale(item.ScaleX, scaleX) && SameScale(item.ScaleY, scaleY))
            return {&item, false};
    }
    if (!allowInsert)
        return {};
    // The newest page first: earlier ones are fuller.
    for (uint32_t page = m_PageCount; page-- > 0;) {
        if (const PathAtlasItem* item = Place(shape - 1, page, scaleX, scaleY))
            return {item, true};
    }
    // An item that does not fit even an empty new page gives no item.
    if (!AddPage())
        return {};
    if (const PathAtlasItem* item = Place(shape - 1, m_PageCount - 1, scaleX, scaleY))
        return {item, true};
    return {};
}

} // namespace mirzel
