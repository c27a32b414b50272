#pragma once

#include "resources/BackendResourceBuffer.h"

#include <cstdint>

namespace mirzel {

// The pooled execution context of one scene frame. Frame execution arrives
// is not built yet; for now it owns the resource stream the pool sizes.
class RenderContext {
public:
    const BackendResourceBuffer& ResourceBuffer() const { return m_ResourceBuffer; }

private:
    BackendResourceBuffer m_ResourceBuffer;
};

// Pool element functions (see ObjectPool).
uint64_t PooledBytes(const RenderContext& context);
void DestroyPooled(RenderContext* context);

} // namespace mirzel
