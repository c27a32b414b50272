#pragma once

#include <mirzel/RendererCaps.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class LibraryImpl;
class BackendResourceBuffer;
class BackendCommandContext;

// Rasterises glyphs into the text atlases. For now it keeps the back end's
// capabilities; glyph generation arrives with the text subsystem.
class GlyphDrawer {
public:
    explicit GlyphDrawer(LibraryImpl* library);

    // Takes its own copy of the capabilities, once, at attachment.
    void TakeCaps(const RendererCaps& caps);
    bool HasCaps() const { return m_HasCaps; }
    const RendererCaps& Caps() const { return m_Caps; }

    // Frame execution, render thread: the glyph passes of the frame. Glyph
    // generation is not built yet, so there is no command context (null) and
    // nothing to release.
    BackendCommandContext* SwapRenderingDataAndPrepareGPUResources() { return nullptr; }
    void ReleaseImageUploads(uint64_t /*processing*/) {}

    // Scene frames being prepared at once, across scenes and threads (under
    // the drawer's mutex while locking is on). The frame state that the
    // last EndFrame resets arrives with glyph generation.
    void BeginFrame();
    void EndFrame();
    uint32_t FramesInPreparation();

    // Render thread only: writes the destruction of its GPU resources.
    void DestroyResources(BackendResourceBuffer* buffer);

private:
    LibraryImpl* m_Library;
    RendererCaps m_Caps{};
    bool m_HasCaps = false;
    std::mutex m_RenderingDataMutex;
    uint32_t m_FrameCounter = 0;
};

} // namespace mirzel
