#include "scene/RenderContext.h"

#include "core/LibraryAllocation.h"

namespace mirzel {

uint64_t PooledBytes(const RenderContext& context)
{
    const BackendResourceBuffer& resources = context.ResourceBuffer();
    return resources.PayloadLength() + 8ull * resources.CommandCount() + sizeof(BackendResourceBuffer);
}

void DestroyPooled(RenderContext* context)
{
    LibraryDelete(context);
}

} // namespace mirzel
