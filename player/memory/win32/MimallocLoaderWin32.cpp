#include "memory/MimallocAllocator.h"

namespace allocator {

// The Windows build carries no mimalloc.
const MimallocFunctions* Mimalloc()
{
    return nullptr;
}

} // namespace allocator
