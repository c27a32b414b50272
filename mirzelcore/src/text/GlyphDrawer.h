#pragma once

#include <mirzel/RendererCaps.h>

namespace mirzel {

class LibraryImpl;
class BackendResourceBuffer;

// Rasterises glyphs into the text atlases. For now it keeps the back end's
// capabilities; glyph generation arrives with the text subsystem.
class GlyphDrawer {
public:
    explicit GlyphDrawer(LibraryImpl* library);

    // Takes its own copy of the capabilities, once, at attachment.
    void TakeCaps(const RendererCaps& caps);
    bool HasCaps() const { return m_HasCaps; }
    const RendererCaps& Caps() const { return m_Caps; }

    // Render thread only: writes the destruction of its GPU resources.
    void DestroyResources(BackendResourceBuffer* buffer);

private:
    LibraryImpl* m_Library;
    RendererCaps m_Caps{};
    bool m_HasCaps = false;
};

} // namespace mirzel
