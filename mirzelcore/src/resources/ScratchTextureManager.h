#pragma once

#include <cstdint>

namespace mirzel {

class LibraryImpl;

// Pools of scratch render textures per scene; the pools arrive with the
// scratch texture Parts. Scene id -1 is the library's own entry and, for
// ReleaseSceneTextures, means every scene.
class ScratchTextureManager {
public:
    static constexpr uint32_t AllScenes = 0xFFFFFFFFu;

    explicit ScratchTextureManager(LibraryImpl* library);

    void RegisterScene(uint32_t sceneId);
    void ReleaseSceneTextures(uint32_t sceneId);
    void SetMaxTextureSize(uint32_t width, uint32_t height);
    uint32_t MaxTextureWidth() const { return m_MaxTextureWidth; }
    uint32_t MaxTextureHeight() const { return m_MaxTextureHeight; }

    // Render thread only.
    void DestroyResources();

private:
    LibraryImpl* m_Library;
    uint32_t m_MaxTextureWidth = 4096;
    uint32_t m_MaxTextureHeight = 4096;
};

} // namespace mirzel
