#pragma once

#include "backend/BackendCommandContext.h"

#include <cstdint>

namespace mirzel {

// The pooled execution context of one scene frame. Frame execution is not
// built yet; for now it owns the command context that the pool sizes.
class RenderContext {
public:
    BackendCommandContext& Context() { return m_Context; }
    const BackendCommandContext& Context() const { return m_Context; }

private:
    BackendCommandContext m_Context;
};

// Pool element functions (see ObjectPool). A context's size is what its two
// command buffers hold: payload capacity plus 8 bytes a header, plus 184
// (rendering) and 112 (resources) for the buffers themselves.
uint64_t PooledBytes(const RenderContext& context);
void DestroyPooled(RenderContext* context);

} // namespace mirzel
