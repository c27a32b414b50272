#pragma once

#include "memory/MemorySources.h"
#include "resources/RectPacker.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class SharedPathData;

// One shape rasterised at one scale in an atlas page.
struct PathAtlasItem {
    uint64_t PageIndex = 0;
    float X = 0.0f; // where the packer put it
    float Y = 0.0f;
    uint32_t Reserved = 0;
    // The shape's scaled bounds before rounding, swapped when rotated.
    float Width = 0.0f;
    float Height = 0.0f;
    uint8_t Rotated = 0;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    // Path to atlas: {x from x, y from y, x from y, y from x}, then the
    // translation.
    float Matrix[4] = {};
    float Translation[2] = {};
};

// A square page of the requested size's next power of two, capped at the
// largest texture.
struct PathAtlasPage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t MaximumSize = 0;
    RectPacker Packer;

    PathAtlasPage(uint32_t requestedSize, uint32_t maximumSize);
    // Empty again for these sizes, keeping the packer's storage.
    void Reset(uint32_t requestedSize, uint32_t maximumSize);
};

// The shapes of one frame's atlas draws under one fill rule. A shape is its
// path moved so that its bounds start at (0, 0): a path drawn at many
// places shares its items. Emptied each frame; the shape, item and index
// arrays and the pages (with their packers) are kept for the next frame, so
// a frame that places what the last one placed takes no memory.
class PathAtlas {
public:
    PathAtlas(uint32_t pageSize, uint32_t maximumSize);
    ~PathAtlas();
    PathAtlas(const PathAtlas&) = delete;
    PathAtlas& operator=(const PathAtlas&) = delete;

    struct Found {
        const PathAtlasItem* Item = nullptr;
        bool Inserted = false;
    };
    // The item of the path's shape at this scale (within 1.001), placed in
    // the newest page with room, else in a new page, when `allowInsert`.
    // No item when it fits no page ("Path is too large, ignoring" is the
    // caller's) or memory runs out. The item stays valid until the next
    // insertion. The atlas keeps a pointer to the path of each new shape (no
    // reference): the path must outlive the atlas's use until it is emptied.
    Found FindOrInsertPath(const SharedPathData& path, bool allowInsert, float scaleX, float scaleY);

    uint32_t PageCount() const { return m_PageCount; }
    const PathAtlasPage& Page(uint32_t index) const { return *m_Pages[index]; }
    uint32_t ShapeCount() const { return m_Shapes.Size(); }
    // Empties the atlas; what it holds stays allocated for reuse.
    void Clear();
    // Empties the atlas for a frame whose pages take these sizes.
    void Reset(uint32_t pageSize, uint32_t maximumSize)
    {
        Clear();
        m_PageSize = pageSize;
        m_MaximumSize = maximumSize;
    }

    // 31^5 + k0 31^4 + k1 31^3 + k2 31^2 + k3 31 + k4 over a shape's bounds
    // words.
    static uint64_t Hash(const uint32_t key[5]);

private:
    // A path and the offset that moves its bounds' corner to (0, 0).
    struct Shape {
        const SharedPathData* Path = nullptr;
        Vec2 Offset;
        uint64_t Hash = 0;
        uint32_t FirstItem = 0; // index + 1 into m_Items, 0 for none
        uint32_t LastItem = 0;
    };
    struct ItemNode {
        PathAtlasItem Item;
        uint32_t Next = 0; // index + 1 of the shape's next item
    };

    uint32_t FindOrAddShape(const SharedPathData& path, bool allowInsert);
    bool IndexShape(uint32_t shape);
    const PathAtlasItem* Place(uint32_t shape, uint32_t pageIndex, float scaleX, float scaleY);
    PathAtlasPage* AddPage();

    uint32_t m_PageSize;
    uint32_t m_MaximumSize;
    pyq::dyn_array_vector<Shape, LibraryMemory> m_Shapes;
    pyq::dyn_array_vector<ItemNode, LibraryMemory> m_Items;
    // Open addressing by hash: shape index + 1, 0 for an empty slot. Never
    // more than half full.
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_Index;
    // The first m_PageCount pages are in use; the rest wait to be reused.
    pyq::dyn_array_vector<PathAtlasPage*, LibraryMemory> m_Pages;
    uint32_t m_PageCount = 0;
};

} // namespace mirzel
