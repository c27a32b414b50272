#pragma once

#include "execution/ExecutorTarget.h"
#include "geometry/GeometryItems.h"
#include "resources/DynamicBuffers.h"
#include "stream/ShaderFormats.h"

#include <cstdint>
#include <cstring>

namespace mirzel {

// The pixel-stage header of the shape executors: the caller's 48 bytes when
// given, then the (sx, sy, 1, 1) scale row when asked for.
struct PixelStageHeader {
    static constexpr uint32_t ExtraBytes = 48;
    uint8_t Bytes[ExtraBytes + 16] = {};
    uint32_t Size = 0;

    PixelStageHeader(const uint8_t* extra, bool scaleRow, float scaleX, float scaleY)
    {
        if (extra) {
            std::memcpy(Bytes, extra, ExtraBytes);
            Size = ExtraBytes;
        }
        if (scaleRow) {
            const float row[4] = {scaleX, scaleY, 1.0f, 1.0f};
            std::memcpy(Bytes + Size, row, sizeof(row));
            Size += sizeof(row);
        }
    }
};

// The run pattern every shape and image executor shares: a vertex-stage
// block (the transform), a pixel-stage block with a header and per-item
// entries, items appended to a list, and one draw per page of entries.
class DrawRun {
public:
    // Reserves (or reuses) the vertex-stage block; `always` writes a fresh
    // one even when the transform did not change.
    DrawRun(ExecutorTarget& target, bool always);

    // Opens the pixel-stage block with `header` (a multiple of 16 bytes).
    bool Begin(const void* header, uint32_t headerBytes, uint32_t blockValue);
    bool Ready() const { return m_Ready; }

    // The CBIndices of an item with this entry; continues on a new page
    // (after drawing the items so far through `draw`) when the page is full.
    // Refused (false) when the entry cannot be placed.
    template <class Draw>
    bool Entry(const float value[4], float scalar, uint32_t pixelShader, uint32_t& indices, Draw&& draw)
    {
        uint16_t entry = m_Writer.CachedOffset(value, scalar);
        if (entry == DrawDataWriter::Refused && !NewEntry(value, scalar, entry, draw))
            return false;
        indices = MakeCBIndices(m_VertexUnits, entry, pixelShader);
        return true;
    }
    // Counts an appended item into the current draw.
    void Added(uint32_t listIndex)
    {
        if (m_Items++ == 0)
            m_FirstItem = listIndex;
    }
    // Draws the items not drawn yet.
    template <class Draw> bool Finish(Draw&& draw)
    {
        if (m_Items == 0)
            return true;
        const bool drawn = draw(m_FirstItem, m_Items);
        m_Items = 0;
        return drawn;
    }

    // Fills the record's constant-buffer ids, then draws it now or defers it,
    // and appends it with its per-draw record. False when the lists refuse.
    bool Submit(DrawCallRecord& record, const GeometryDrawRecord& draw, bool drawNow);

    // The record's vertex-stage and pixel-stage constant-buffer ids.
    void SetConstantBuffers(DrawCallRecord& record) const
    {
        record.VSConstantBuffer = m_VertexBlock.Page ? m_VertexBlock.Page->Id : InvalidBackendId;
        record.PSConstantBuffer = m_Writer.Page ? m_Writer.Page->Id : InvalidBackendId;
    }
    uint32_t VertexUnits() const { return m_VertexUnits; }
    const DrawDataWriter& Writer() const { return m_Writer; }

private:
    // An entry the page's cache does not hold: written to this page, or to a
    // new one after the items so far are drawn when this one is full.
    template <class Draw> bool NewEntry(const float value[4], float scalar, uint16_t& entry, Draw& draw)
    {
        if (m_Items > 0 && !m_Writer.HasRoom()) {
            const bool drawn = draw(m_FirstItem, m_Items);
            // Drawn or dropped, those items are done with.
            m_Items = 0;
            if (!drawn || !ContinueOnNewPage())
                return false;
        }
        entry = m_Writer.AddNewEntry(value, scalar);
        return entry != DrawDataWriter::Refused;
    }
    bool ContinueOnNewPage();

    ExecutorTarget& m_Target;
    ConstantReservation m_VertexBlock{};
    uint32_t m_VertexUnits = 0;
    DrawDataWriter m_Writer;
    uint32_t m_FirstItem = 0;
    uint32_t m_Items = 0;
    bool m_Ready = false;
};

} // namespace mirzel
