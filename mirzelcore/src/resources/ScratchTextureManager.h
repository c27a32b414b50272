#pragma once

#include "resources/PoolBudget.h"

#include <cstdint>

namespace mirzel {

class LibraryImpl;

// Three pools of scratch textures (0 and 1 colour render targets, 2
// depth-stencil) with per-scene bookkeeping. Textures arrive with the scratch
// texture code; for now it keeps the pools' budgets and the size limits.
// Scene id -1 is the library's own entry and, for ReleaseSceneTextures,
// means every scene.
class ScratchTextureManager {
public:
    static constexpr uint32_t AllScenes = 0xFFFFFFFFu;
    static constexpr uint32_t PoolCount = 3;

    explicit ScratchTextureManager(LibraryImpl* library);

    void RegisterScene(uint32_t sceneId);
    void ReleaseSceneTextures(uint32_t sceneId);
    void SetMaxTextureSize(uint32_t width, uint32_t height);
    uint32_t MaxTextureWidth() const { return m_MaxTextureWidth; }
    uint32_t MaxTextureHeight() const { return m_MaxTextureHeight; }

    // Budgets take no lock; pool is 0, 1 or 2.
    PoolBudget& Budget(uint32_t pool) { return m_Pools[pool]; }
    // Releases every free texture of the pool.
    void ClearPool(uint32_t pool);

    // A scene's processing ended (frame execution, under the library's
    // frame-end mutex); the library's own processing count goes down with it
    // and the pools are trimmed.
    void EndSceneFrame(uint32_t sceneId, uint64_t processing);

    // Render thread only.
    void DestroyResources();

private:
    LibraryImpl* m_Library;
    PoolBudget m_Pools[PoolCount] = {
        { 256u << 20, 512u << 20, 16, 32 },
        { 256u << 20, 512u << 20, 16, 32 },
        { 128u << 20, 256u << 20, 16, 32 },
    };
    uint32_t m_MaxTextureWidth = 8192;
    uint32_t m_MaxTextureHeight = 8192;
};

} // namespace mirzel
