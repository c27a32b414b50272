#pragma once

#include "recording/CommandBufferImpl.h"
#include "resources/ObjectPool.h"

namespace mirzel {

// Command buffers kept for reuse; always locks.
class CommandBufferPool : public ObjectPool<CommandBufferImpl> {
public:
    CommandBufferPool()
        : ObjectPool(true)
    {
    }
};

} // namespace mirzel
