#pragma once

#include <cstdint>

namespace mirzel {

class LibraryImpl;
class BackendResourceBuffer;

// The text atlases: textures that glyphs are rasterised into. For now it
// settles the atlas size; glyph placement arrives with the text subsystem.
class TextAtlasManager {
public:
    static constexpr uint32_t DefaultSize = 1024;
    static constexpr uint32_t MaximumSize = 8192;

    TextAtlasManager(LibraryImpl* library, uint32_t width, uint32_t height);

    // 0 gives the default; other sizes round up to a power of two within
    // [DefaultSize, MaximumSize].
    static uint32_t AtlasDimension(uint32_t requested);

    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }

    // Render thread only. Writes the destruction of the atlas textures into
    // `buffer`, or with null into the text system's buffer for the next frame.
    void DestroyResources(BackendResourceBuffer* buffer);

private:
    LibraryImpl* m_Library;
    uint32_t m_Width;
    uint32_t m_Height;
};

} // namespace mirzel
