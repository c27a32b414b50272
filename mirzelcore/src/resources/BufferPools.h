#pragma once

#include <cstdint>
#include <mutex>

namespace mirzel {

// Pool of command buffers kept for reuse. Nothing is pooled until the host
// sets a budget; the pooling itself arrives with the command buffers.
class CommandBufferPool {
public:
    CommandBufferPool() = default;

private:
    std::mutex m_Mutex;
    uint64_t m_MaximumBytes = 0;
    uint32_t m_MaximumCount = 0;
};

// Pool of per-frame execution contexts. `lockMode` is fixed at creation.
class BackendBufferPool {
public:
    explicit BackendBufferPool(bool lockMode)
        : m_LockMode(lockMode)
    {
    }

    bool LockMode() const { return m_LockMode; }

private:
    std::mutex m_Mutex;
    const bool m_LockMode;
    uint64_t m_MaximumBytes = 0;
    uint32_t m_MaximumCount = 0;
};

} // namespace mirzel
