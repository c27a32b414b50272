/*
 * Builds and searches the sorted key array behind LayerIdIndex: each key packs a layer's buffer id
 * above its list index, so one sort groups equal ids in list order.
 */
#include "batching/LayerIdIndex.h"

#include "batching/LayerRecord.h"

#include <algorithm>

namespace mirzel {

bool LayerIdIndex::Build(const LayerRecord* layers, uint32_t count)
{
    // Cleared first, so a failed build leaves the index empty and Covers false.
    Clear();
    if (!layers || count == 0 || !m_Keys.Reserve(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        m_Keys.PushBack((uint64_t(layers[i].BufferId) << 32) | i);
    std::sort(m_Keys.begin(), m_Keys.end());
    m_Layers = layers;
    m_Count = count;
    return true;
}

void LayerIdIndex::Clear()
{
    m_Keys.Clear();
    m_Layers = nullptr;
    m_Count = 0;
}

uint32_t LayerIdIndex::LowerBound(uint32_t id) const
{
    // Index 0 is the smallest key with `id`, so the bound lands on that id's first entry.
    const uint64_t key = uint64_t(id) << 32;
    return uint32_t(std::lower_bound(m_Keys.begin(), m_Keys.end(), key) - m_Keys.begin());
}

} // namespace mirzel
