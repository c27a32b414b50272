// The stand-in's image cache: a fixed table, so that what the host writes
// from it can be compared byte for byte.
#include "EngineObjects.h"
#include "StandInState.h"

namespace velmor::standin {

namespace {
constexpr uint32_t LogoClients[] = {0, 1};
constexpr uint32_t BannerClients[] = {1};

const CachedImageStatistics AliveImages[] = {
    {1, "coui://logo.png", 16384, 2, 2, LogoClients},
    {2, "coui://banner.jpg", 65536, -1, 1, BannerClients},
};
const CachedImageStatistics OrphanedImages[] = {
    {7, "coui://old.png", 4096, 0, 0, nullptr},
};

class CacheStatisticsImpl final : public CacheStatistics {
public:
    uint32_t GetAliveImagesCount() override { return 2; }
    uint64_t GetAliveImagesTotalBytes() override { return 16384 + 65536; }
    const CachedImageStatistics& GetAliveImage(uint32_t index) override { return AliveImages[index % 2]; }
    uint32_t GetOrphanedImagesCount() override { return 1; }
    uint64_t GetOrphanedImagesTotalBytes() override { return 4096; }
    const CachedImageStatistics& GetOrphanedImage(uint32_t) override { return OrphanedImages[0]; }
    void Release() override { delete this; }
};
} // namespace

CacheStatistics* SystemImpl::GetCacheStatistics()
{
    return new CacheStatisticsImpl();
}

} // namespace velmor::standin
