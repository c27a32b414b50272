/*
 * Implements the platform services on Windows with the C runtime's aligned heap and the system's
 * debugger calls.
 */
#include "memory/PlatformMemory.h"

#include "platform/win32/WindowsLean.h"

#include <malloc.h>

namespace allocator::Platform {

bool SystemIsDebuggerAttached();

void* AlignedMalloc(size_t size, size_t alignment)
{
    // Rejects zero and any alignment that is not a power of two, such as 24, before the runtime
    // sees it.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return ::_aligned_malloc(size, alignment);
}

// Blocks from AlignedMalloc must come back here, since _aligned_malloc blocks cannot go to free.
void AlignedFree(void* pointer)
{
    ::_aligned_free(pointer);
}

bool SystemIsDebuggerAttached()
{
    return ::IsDebuggerPresent() != 0;
}

void BreakIntoDebugger()
{
    ::DebugBreak();
}

void WriteDebuggerOutput(const char* text)
{
    ::OutputDebugStringA(text);
}

} // namespace allocator::Platform
