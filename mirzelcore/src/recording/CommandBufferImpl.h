#pragma once

#include <mirzel/CommandBuffer.h>

#include <cstdint>

namespace mirzel {

// The library's command buffer. Recording arrives with the drawing slots; for
// now a buffer knows its stream capacity, which is what the pool sorts by.
class CommandBufferImpl final : public CommandBuffer {
public:
    explicit CommandBufferImpl(uint64_t streamCapacity)
        : m_StreamCapacity(streamCapacity)
    {
    }
    ~CommandBufferImpl() override = default;

    uint64_t StreamCapacity() const { return m_StreamCapacity; }

private:
    uint64_t m_StreamCapacity;
};

// Pool element functions (see ObjectPool).
uint64_t PooledBytes(const CommandBufferImpl& buffer);
void DestroyPooled(CommandBufferImpl* buffer);

} // namespace mirzel
