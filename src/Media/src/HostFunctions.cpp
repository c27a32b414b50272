/*
 * Keeps one process-wide copy of the host's allocation, logging and task functions and routes
 * every allocation and log line of the plug-in through it. While a function is unset, calls return
 * null or do nothing.
 */
#include "HostFunctions.h"

#include <cstdarg>
#include <cstdio>

namespace sondrel {
namespace {

HostFunctions s_Host;

} // namespace

const HostFunctions& Host()
{
    return s_Host;
}

void SetHostFunctions(const HostFunctions& functions)
{
    // The whole struct is copied, so later changes to the caller's value have no effect.
    s_Host = functions;
}

bool HostReady()
{
    return s_Host.Malloc && s_Host.Realloc && s_Host.Free && s_Host.Log && s_Host.CreateTask;
}

void* HostAllocate(size_t size)
{
    if (!s_Host.Malloc)
        return nullptr;
    // Zero-byte requests ask for one byte, so a null return still means only failure.
    return s_Host.Malloc(size ? size : 1);
}

void* HostReallocate(void* block, size_t size)
{
    if (!s_Host.Realloc)
        return nullptr;
    return s_Host.Realloc(block, size ? size : 1);
}

void HostFree(void* block)
{
    // Null blocks are ignored, as is every call made before a free function is set.
    if (block && s_Host.Free)
        s_Host.Free(block);
}

void HostLog(const char* line)
{
    if (s_Host.Log)
        s_Host.Log(line);
}

void HostLogFormat(const char* format, ...)
{
    char line[255];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    HostLog(line);
}

void* HostMemory::Allocate(size_t size, size_t alignment)
{
    if (alignment > alignof(std::max_align_t))
        return nullptr;
    return HostAllocate(size);
}

void HostMemory::Free(void* block, size_t)
{
    HostFree(block);
}

} // namespace sondrel
