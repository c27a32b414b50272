#pragma once

#include "memory/MemorySources.h"
#include "resources/SkylinePacker.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// A packer whose area grows as rectangles arrive: it starts at the next powers
// of two of the first rectangle and doubles its smaller side (up to a maximum)
// when nothing fits, packing the added area as a strip of its own.
class RectPacker {
public:
    explicit RectPacker(uint32_t maximumSize)
        : m_Maximum(maximumSize)
    {
    }

    // Empty again with a new maximum; the strips' storage is kept, so a
    // packer asked the same again takes no memory.
    void Reset(uint32_t maximumSize);

    // False when the rectangle cannot fit even at the maximum size.
    bool Insert(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y);
    // With 2 texels of padding on every side; the answer is the rectangle's
    // own corner. An empty rectangle takes no room and answers (0, 0).
    bool InsertPadded(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y);

    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }
    uint32_t UsedWidth() const { return m_UsedWidth; }
    uint32_t UsedHeight() const { return m_UsedHeight; }

private:
    struct Strip {
        uint32_t X;
        uint32_t Y;
        uint32_t Width;
        uint32_t Height;
        SkylinePacker Packer;
    };
    bool AddStrip(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_Maximum;
    uint32_t m_UsedWidth = 0;
    uint32_t m_UsedHeight = 0;
    // The first m_StripCount strips are in use; the rest wait to be reused.
    pyq::dyn_array_vector<Strip, LibraryMemory> m_Strips;
    uint32_t m_StripCount = 0;
};

} // namespace mirzel
