#include "resources/ScratchTextureManager.h"

#include "core/RenderThread.h"

namespace mirzel {

ScratchTextureManager::ScratchTextureManager(LibraryImpl* library)
    : m_Library(library)
{
}

void ScratchTextureManager::RegisterScene(uint32_t) { }

void ScratchTextureManager::ReleaseSceneTextures(uint32_t) { }

void ScratchTextureManager::SetMaxTextureSize(uint32_t width, uint32_t height)
{
    m_MaxTextureWidth = width;
    m_MaxTextureHeight = height;
}

void ScratchTextureManager::ClearPool(uint32_t pool)
{
    m_Pools[pool].Count = 0;
    m_Pools[pool].CurrentBytes = 0;
}

void ScratchTextureManager::EndSceneFrame(uint32_t, uint64_t) { }

void ScratchTextureManager::DestroyResources()
{
    CheckRenderThread("mirzel::ScratchTextureManager::DestroyResources");
}

} // namespace mirzel
