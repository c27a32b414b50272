/*
 * Implements the platform services on POSIX: posix_memalign and free for aligned blocks, the
 * TracerPid entry of /proc/self/status for a debugger, SIGTRAP to break, and standard error for
 * output.
 */
#include "memory/PlatformMemory.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace allocator::Platform {

bool SystemIsDebuggerAttached();

void* AlignedMalloc(size_t size, size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    void* pointer = nullptr;
    // posix_memalign needs a multiple of sizeof(void*), so a request for 2-byte alignment becomes
    // 8 on a 64-bit system.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    return posix_memalign(&pointer, alignment, size) == 0 ? pointer : nullptr;
}

void AlignedFree(void* pointer)
{
    std::free(pointer);
}

bool SystemIsDebuggerAttached()
{
    // A non-zero TracerPid means a tracer is attached; a file that cannot be read counts as no
    // debugger.
    std::ifstream status("/proc/self/status");
    const std::string key = "TracerPid:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size())) != 0;
    }
    return false;
}

void BreakIntoDebugger()
{
    std::raise(SIGTRAP);
}

void WriteDebuggerOutput(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

} // namespace allocator::Platform
