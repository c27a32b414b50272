#pragma once

#include "backend/DrawCallRecord.h"
#include "geometry/GeometryItems.h"
#include "geometry/GlyphQuadRun.h"
#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <utility>

namespace mirzel {

// A path-atlas fill mesh (kind 22): VT_FillPathAtlas vertices (52 bytes each)
// and u32 indices, borrowed from the path atlas until the frame executes.
struct PathAtlasFillMesh {
    const uint8_t* Vertices = nullptr;
    uint32_t VertexCount = 0;
    const uint32_t* Indices = nullptr;
    uint32_t IndexCount = 0;
};

// Blocks of the library heap handed out in pieces. Rewind makes their room
// free again and keeps them, so a steady frame neither allocates nor touches
// fresh pages; Free returns them to the heap (also when destroyed or when
// another list is moved in).
class OwnedBlocks {
public:
    OwnedBlocks() = default;
    ~OwnedBlocks() { Free(); }
    OwnedBlocks(OwnedBlocks&& other) noexcept
        : m_Blocks(std::move(other.m_Blocks))
        , m_Current(std::exchange(other.m_Current, 0))
        , m_Used(std::exchange(other.m_Used, 0))
    {
    }
    OwnedBlocks& operator=(OwnedBlocks&& other) noexcept
    {
        if (this != &other) {
            Free();
            m_Blocks = std::move(other.m_Blocks);
            m_Current = std::exchange(other.m_Current, 0);
            m_Used = std::exchange(other.m_Used, 0);
        }
        return *this;
    }

    void Swap(OwnedBlocks& other) noexcept
    {
        std::swap(m_Blocks, other.m_Blocks);
        std::swap(m_Current, other.m_Current);
        std::swap(m_Used, other.m_Used);
    }

    // Null when memory runs out. Eight-byte aligned, not zeroed.
    void* Allocate(uint64_t bytes);
    void Rewind()
    {
        m_Current = 0;
        m_Used = 0;
    }
    void Free();
    uint32_t Size() const { return m_Blocks.Size(); }
    uint64_t CapacityBytes() const;

private:
    struct Block {
        uint8_t* Data;
        uint64_t Bytes;
    };
    pyq::dyn_array_vector<Block, LibraryMemory> m_Blocks;
    uint32_t m_Current = 0;
    uint64_t m_Used = 0;
};

// A reserved draw as generation needs it: its kind and its page ranges, kept
// in the lists' own range list (DrawCallRecords keep extra ranges in the
// processing scope, which ends before the frame executes).
struct GeometryDraw {
    uint8_t Kind = 0;
    uint8_t GeometryPresent = 0;
    uint32_t FirstRange = 0;
    uint32_t RangeCount = 0;
};

// The item lists of one recorded frame context, filled by the executors while
// the frame is processed and read by GenerateFrameGeometry on the render
// thread. Clear empties every list and keeps its capacity.
struct FrameGeometry {
    template <class T> using List = pyq::dyn_array_vector<T, LibraryMemory>;

    List<TexturedQuad> Rects;
    List<RoundedRectInstance> RoundedRects;
    List<QuadItem> Quads;
    List<EllipseInstance> Ellipses;
    List<StrokedRectInstance> StrokedRects;
    List<StrokeRoundedRectItem> StrokedRoundedRects;
    List<StrokedEllipseInstance> StrokedEllipses;
    List<uint32_t> EdgeFlags;
    List<PathAtlasFillMesh> PathAtlasMeshes;
    // The memory the path-atlas meshes point into; Clear rewinds it.
    OwnedBlocks PathAtlasBlocks;
    List<float> Floats;
    // Text draws (kind 15): entry i is the text draw of collection index i + 1.
    List<TextDrawEntry> TextDraws;

    List<GeometryDraw> Draws;
    List<GeometryDrawRecord> DrawRecords; // parallel to Draws
    List<PageRange> Ranges;

    // Appends the record's kind and ranges with its per-draw record. False
    // (nothing appended) when memory runs out.
    bool AppendDraw(const DrawCallRecord& record, const GeometryDrawRecord& draw);
    const PageRange* RangesOf(const GeometryDraw& draw) const { return Ranges.Data() + draw.FirstRange; }

    // A block for path-atlas mesh data, owned by the lists; null when memory
    // runs out.
    void* AllocatePathAtlasBlock(uint64_t bytes) { return PathAtlasBlocks.Allocate(bytes); }

    void Clear();
    // Exchanges the storage of every list: frames hand lists on each frame,
    // and swapping them one by one costs less than moving the whole set
    // three times.
    void Swap(FrameGeometry& other) noexcept;
};

} // namespace mirzel
