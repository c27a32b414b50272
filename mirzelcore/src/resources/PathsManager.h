#pragma once

#include <cstdint>

namespace mirzel {

class LibraryImpl;

// The GPU buffers that tessellated paths are uploaded into; filled in with
// path rendering.
class PathsManager {
public:
    PathsManager(LibraryImpl* library, float pathsFactor);

    float PathsFactor() const { return m_PathsFactor; }

    // Frame execution, render thread: uploads the paths tessellated for this
    // processing. Tessellated paths are not built yet.
    void CopyTesseletionsDataToGPU(uint64_t /*processing*/) {}

    // Render thread only.
    void DestroyResources();

private:
    LibraryImpl* m_Library;
    float m_PathsFactor;
};

} // namespace mirzel
