#include "scene/RenderContext.h"

#include "core/LibraryAllocation.h"

namespace mirzel {

uint64_t PooledBytes(const RenderContext& context)
{
    const BackendBuffer& commands = context.Context().Commands();
    const BackendResourceBuffer& resources = context.Context().Resources();
    return (commands.PayloadCapacity() + 8ull * commands.HeaderCapacity() + 184) +
           (resources.PayloadCapacity() + 8ull * resources.HeaderCapacity() + 112);
}

void DestroyPooled(RenderContext* context)
{
    LibraryDelete(context);
}

} // namespace mirzel
