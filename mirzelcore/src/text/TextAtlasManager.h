#pragma once

#include "backend/DrawState.h"

#include <cstdint>

namespace mirzel {

class LibraryImpl;
class BackendResourceBuffer;

// The text atlases: textures that glyphs are rasterised into. For now it
// settles the atlas size; glyph placement arrives with the text subsystem.
// Where a glyph landed in an atlas: the atlas texture, its quadrant and the
// glyph's rectangle normalised by the atlas size. Bearing and colour fields
// are the glyph record's, left to glyph loading.
struct GlyphAtlasPlacement {
    RenderTargetDesc Target;
    uint32_t Quadrant;
    float U, V, Width, Height;
    float BearingX, BearingY;
    uint32_t ColorKind;
    void* Payload;

    // No atlas: the initial render target, zero quadrant and coordinates.
    static GlyphAtlasPlacement Empty();
};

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

    // Places a width x height glyph of atlas `kind` for the typeface. Glyph
    // placement is not built yet: every glyph gets the empty placement and
    // the gap is logged once.
    void PlaceGlyph(GlyphAtlasPlacement* out, uint32_t width, uint32_t height, uint32_t kind, uint8_t clearNewAtlas,
                    uint32_t typefaceId);

    // Render thread only. Writes the destruction of the atlas textures into
    // `buffer`, or with null into the text system's buffer for the next frame.
    void DestroyResources(BackendResourceBuffer* buffer);

private:
    LibraryImpl* m_Library;
    uint32_t m_Width;
    uint32_t m_Height;
};

} // namespace mirzel
