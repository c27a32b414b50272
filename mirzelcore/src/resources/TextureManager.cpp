#include "resources/TextureManager.h"

#include "core/RenderThread.h"

namespace mirzel {

void TextureManager::SetCacheMaximumCount(uint32_t maximum)
{
    std::lock_guard lock(m_Mutex);
    m_CacheBudget.SetMaximumCount(maximum);
    TrimCache();
}

void TextureManager::SetCacheMaximumBytes(uint32_t maximum)
{
    std::lock_guard lock(m_Mutex);
    m_CacheBudget.SetMaximumBytes(maximum);
    TrimCache();
}

PoolBudget TextureManager::CacheBudget()
{
    std::lock_guard lock(m_Mutex);
    return m_CacheBudget;
}

void TextureManager::ClearCache()
{
    std::lock_guard lock(m_Mutex);
    m_CacheBudget.Count = 0;
    m_CacheBudget.CurrentBytes = 0;
}

// The cache holds no texture until textures are created.
void TextureManager::TrimCache() {}

void TextureManager::DestroyResources()
{
    CheckRenderThread("mirzel::TextureManager::DestroyResources");
}

} // namespace mirzel
