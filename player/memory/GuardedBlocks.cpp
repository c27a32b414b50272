/*
 * Alignment checking and corrupt-header reporting for the page-per-block allocators.
 */
#include "memory/GuardedBlocks.h"

#include "memory/MallocAllocator.h"
#include "memory/PlatformMemory.h"
#include "memory/VirtualMemory.h"

#include <cstdio>
#include <cstdlib>

namespace allocator {

uint32_t BlockAlignment(uint32_t requested)
{
    if (requested == 0)
        return DefaultAlignment;
    // (x & (x - 1)) clears the lowest set bit, so it is nonzero only for non-powers of two: 48
    // gives 32 and is refused, while 64 gives 0 and passes.
    if ((requested & (requested - 1)) != 0 || requested > VirtualMemory::PageSize())
        return 0;
    return requested;
}

void ReportCorruptBlock(const char* allocatorName, const void* pointer)
{
    if (Platform::IsDebuggerAttached()) {
        Platform::BreakIntoDebugger();
        return;
    }
    std::fprintf(stderr, "%s: the header of block %p is corrupt (written out of bounds or freed twice)\n",
                 allocatorName, pointer);
    std::fflush(stderr);
    std::abort();
}

} // namespace allocator
