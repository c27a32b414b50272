#pragma once

namespace mirzel {

class LibraryImpl;

// The GPU buffers that glyph geometry is generated into; filled in by the
// text subsystem.
class GlyphBufferManager {
public:
    explicit GlyphBufferManager(LibraryImpl* library);

    // End of a frame's execution; glyph buffers are not built yet.
    void ReleaseUsedBuffers() {}

    // Render thread only.
    void DestroyResources();

private:
    LibraryImpl* m_Library;
};

} // namespace mirzel
