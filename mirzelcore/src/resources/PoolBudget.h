#pragma once

#include <cstdint>

namespace mirzel {

// The budget of a cache that trims above its maximum down to its soft limit.
// Setting a maximum below the soft limit lowers the soft limit with it.
struct PoolBudget {
    uint32_t SoftBytes;
    uint32_t MaximumBytes;
    uint32_t SoftCount;
    uint32_t MaximumCount;
    uint32_t CurrentBytes = 0;
    uint32_t Count = 0;

    void SetMaximumBytes(uint32_t maximum)
    {
        MaximumBytes = maximum;
        if (SoftBytes > maximum)
            SoftBytes = maximum;
    }

    void SetMaximumCount(uint32_t maximum)
    {
        MaximumCount = maximum;
        if (SoftCount > maximum)
            SoftCount = maximum;
    }
};

} // namespace mirzel
