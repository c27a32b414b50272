#pragma once

#include <algorithm>
#include <cstdint>

namespace pyq {

// Capacity of a growable array that needs room for `needed` more elements:
// max(ceil(capacity * 1.5), capacity + needed), at most the u32 range.
// 0 when capacity + needed itself does not fit in a u32.
constexpr uint32_t GrowCapacity(uint32_t capacity, uint64_t needed)
{
    const uint64_t required = uint64_t(capacity) + needed;
    if (required > UINT32_MAX)
        return 0;
    const uint64_t grown = uint64_t(capacity) + (uint64_t(capacity) + 1) / 2;
    return uint32_t(std::min<uint64_t>(std::max(grown, required), UINT32_MAX));
}

// Capacity of a string that needs `additional` more characters than it has
// room for: max(min(2 * capacity, maximum), capacity + additional).
constexpr uint64_t ContainerNextCapacity(uint64_t capacity, uint64_t additional, uint64_t maximum)
{
    const uint64_t doubled = capacity > maximum / 2 ? maximum : 2 * capacity;
    return std::max(std::min(doubled, maximum), capacity + additional);
}

} // namespace pyq
