#pragma once

#include "backend/PipelineStateKey.h"
#include "containers/UnorderedMap.h"

#include <cstdint>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;

// The library-wide map from pipeline descriptions to pipeline-state ids. Not
// locked itself: the library guards it with its mutex (while locking is on),
// together with the resource buffer the creations go to.
class PipelineCache {
public:
    // The id of `desc`; on first sight a new id whose BRC_CreatePipelineState
    // (and debug name) is appended to `resources`. A description naming no
    // shader (84) is reported and still created. -1 when memory runs out.
    uint32_t FindOrCreate(const PipelineStateDesc& desc, BackendResourceBuffer& resources, BackendIdCounters& ids);

    // Looks up only; null when `desc` has no id yet.
    const uint32_t* Find(const PipelineStateDesc& desc) const { return m_Map.Find(desc); }

    // Appends BRC_DestroyPipelineState for every entry and empties the cache.
    void DestroyAll(BackendResourceBuffer& resources);

    size_t Size() const { return m_Map.Size(); }
    template <class Visit>
    void ForEach(Visit&& visit) const
    {
        for (const auto& node : m_Map)
            visit(node.Key, node.Value);
    }

private:
    UnorderedMap<PipelineStateDesc, uint32_t, LibraryMemory, PipelineStateHasher, PipelineStateEquality> m_Map;
};

} // namespace mirzel
