#include "memory/MimallocAllocator.h"

#include <mimalloc.h>

namespace allocator {

// Linked in statically; it leaves malloc alone, so only the engine's blocks
// come from its heap.
const MimallocFunctions* Mimalloc()
{
    static const MimallocFunctions functions{&mi_malloc, &mi_realloc, &mi_free, &mi_malloc_aligned, &mi_check_owned};
    return &functions;
}

bool MimallocLeftOutOfBuild()
{
    return false;
}

} // namespace allocator
