#pragma once

#include "common/BackendAllocator.h"
#include "common/BackendIdMap.h"

#include <cstdint>

namespace mirzel {

enum class GpuResourceKind : uint32_t { VertexBuffers, IndexBuffers, ConstantBuffers, Textures, DepthStencils, Count };

// Bytes per resource, per kind, with the current total and the peak. Totals
// are 64-bit: a few large textures pass 4 GiB.
class GpuMemoryTracker {
public:
    struct Kind {
        BackendIdMap<uint64_t> Bytes;
        uint64_t Current = 0;
        uint64_t Peak = 0;
    };

    void Add(GpuResourceKind kind, uint32_t id, uint64_t bytes)
    {
        Kind& entry = m_Kinds[uint32_t(kind)];
        uint64_t& stored = entry.Bytes[id];
        entry.Current -= stored; // a re-created id replaces its old size
        stored = bytes;
        entry.Current += bytes;
        if (entry.Current > entry.Peak)
            entry.Peak = entry.Current;
    }

    void Remove(GpuResourceKind kind, uint32_t id)
    {
        Kind& entry = m_Kinds[uint32_t(kind)];
        auto found = entry.Bytes.find(id);
        if (found == entry.Bytes.end())
            return;
        entry.Current -= found->second;
        entry.Bytes.erase(found);
    }

    const Kind& Of(GpuResourceKind kind) const { return m_Kinds[uint32_t(kind)]; }

    // The current totals of every kind together.
    uint64_t CurrentTotal() const
    {
        uint64_t total = 0;
        for (const Kind& kind : m_Kinds)
            total += kind.Current;
        return total;
    }

private:
    Kind m_Kinds[uint32_t(GpuResourceKind::Count)];
};

} // namespace mirzel
