#pragma once

#include <atomic>
#include <cstdint>

namespace mirzel {

// The library's backend-id counters, one per kind of GPU object. A new id is
// the counter's value before an atomic increment: ids of a kind run 0, 1, 2,
// ... from the library's construction and are never reused. Any thread may
// draw ids.
class BackendIdCounters {
public:
    uint32_t NewPipelineStateId() { return Next(m_PipelineStates); }
    uint32_t NewVertexBufferId() { return Next(m_VertexBuffers); }
    uint32_t NewIndexBufferId() { return Next(m_IndexBuffers); }
    // Vertex- and pixel-stage constant buffers share one counter.
    uint32_t NewConstantBufferId() { return Next(m_ConstantBuffers); }
    // Also render textures and wrapped host textures.
    uint32_t NewTextureId() { return Next(m_Textures); }
    uint32_t NewSamplerId() { return Next(m_Samplers); }
    uint32_t NewDepthStencilId() { return Next(m_DepthStencils); }

private:
    static uint32_t Next(std::atomic<uint32_t>& counter) { return counter.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<uint32_t> m_PipelineStates{0};
    std::atomic<uint32_t> m_VertexBuffers{0};
    std::atomic<uint32_t> m_IndexBuffers{0};
    std::atomic<uint32_t> m_ConstantBuffers{0};
    std::atomic<uint32_t> m_Textures{0};
    std::atomic<uint32_t> m_Samplers{0};
    std::atomic<uint32_t> m_DepthStencils{0};
};

// For creators that can be handed a host object: logs "Invalid Backend ID: "
// and the id when the id drawn is -1 (the counter wrapped). True when valid.
bool CheckNewBackendId(uint32_t id);

} // namespace mirzel
