#include "recording/CommandBufferImpl.h"

#include "core/LibraryAllocation.h"

namespace mirzel {

uint64_t PooledBytes(const CommandBufferImpl& buffer)
{
    return buffer.StreamCapacity();
}

void DestroyPooled(CommandBufferImpl* buffer)
{
    LibraryDelete(buffer);
}

} // namespace mirzel
