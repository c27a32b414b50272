#pragma once

#include "resources/ObjectPool.h"
#include "scene/RenderContext.h"

namespace mirzel {

// Per-frame execution contexts kept for reuse; locks only when the library was
// started with thread-safe buffer pools. The mode is fixed at creation.
class BackendBufferPool : public ObjectPool<RenderContext> {
public:
    explicit BackendBufferPool(bool threadSafe)
        : ObjectPool(threadSafe)
    {
    }
};

} // namespace mirzel
