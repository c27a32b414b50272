#pragma once

#include "resources/PoolBudget.h"

#include <cstdint>
#include <mutex>

namespace mirzel {

// The texture registry and its cache of released render textures. Textures
// are not built yet; for now it keeps the cache's budget.
class TextureManager {
public:
    // Setting a maximum trims the cache at once.
    void SetCacheMaximumCount(uint32_t maximum);
    void SetCacheMaximumBytes(uint32_t maximum);
    PoolBudget CacheBudget();
    // Releases every cached texture.
    void ClearCache();

    // Render thread only.
    void DestroyResources();

private:
    void TrimCache();

    std::mutex m_Mutex;
    PoolBudget m_CacheBudget{24u << 20, 256u << 20, 48, 64};
};

} // namespace mirzel
