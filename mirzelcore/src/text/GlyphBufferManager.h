#pragma once

#include "resources/ScratchBufferManager.h"

#include <cstdint>

namespace mirzel {

class GlyphDrawerLibrary;
class BackendResourceBuffer;

// The vertex and index buffers the glyph drawer draws with: a ring of four
// buffer sets. A frame's glyph geometry is reserved in the current set, the
// set is unmapped and retired at the drawer's hand-over, and its buffers are
// destroyed once the frame has executed; buffers are never reused across
// frames. No lock of its own: reservations run under the drawer's
// rendering-data mutex, the rest on the render thread.
class GlyphBufferManager {
public:
    static constexpr uint32_t SetCount = 4;
    static constexpr uint64_t MinVertexCount = 0x8000;
    static constexpr uint64_t MinIndexCount = 0xC000;
    static constexpr uint32_t VertexUsageTag = 3;
    static constexpr uint32_t IndexUsageTag = 2;
    static constexpr int64_t NoSetToRelease = -1;

    explicit GlyphBufferManager(GlyphDrawerLibrary* library);

    // Reserves the request's vertices, then its indices, in the current set;
    // new buffers are created with commands into `resources`. False when no
    // room can be made (the caller reports it).
    bool PrepareFrameBuffers(GeometryRequest request, BackendResourceBuffer& resources);

    // A mapped page side: where it starts and how much the frame wrote.
    struct Mapping {
        uint8_t* Data = nullptr;
        uint32_t Length = 0;
    };
    // Maps the vertex and index memory of one page range in the current set
    // (a side whose buffer id is -1 is skipped). False, reported, when a side
    // cannot be mapped.
    bool MapBuffers(const PageRange& range, Mapping& vertices, Mapping& indices);

    // Render thread, after the geometry is written: unmaps the current set and
    // retires it, and the ring advances. Nothing when the set holds no buffer.
    void UnmapFrameBuffers();
    // Render thread, after the frame executed: destroys the retired set's buffers.
    void ReleaseUsedBuffers();
    // Render thread: destroys the buffers of all four sets.
    void DestroyResources();

    uint32_t CurrentSet() const { return m_Sets.CurrentIndex(); }
    int64_t SetToRelease() const { return m_SetToRelease; }
    GeometryBufferSet* Set(uint32_t index) { return m_Sets.Entry(index); }
    // The sets themselves, for clears drawn through the drawer.
    ScratchBufferManager& Sets() { return m_Sets; }

private:
    void DestroyEntryBuffers(GeometryBufferSet& set);

    GlyphDrawerLibrary* m_Library;
    ScratchBufferManager m_Sets;
    int64_t m_SetToRelease = NoSetToRelease;
};

} // namespace mirzel
