#include "CodecAllocators.h"

#include "HostFunctions.h"

#include <ogg/os_types.h>

#include <cstddef>

// Declared here: libvpx's vpx_mem.h is internal, and the hooks of libwebm's
// parser and of libmpg123 come from our builds of them.
extern "C" void vpx_set_allocator(void* (*mallocFunction)(size_t), void (*freeFunction)(void*));
extern "C" void webm_set_allocator(void* (*mallocFunction)(size_t), void (*freeFunction)(void*));
extern "C" void mpg123_set_allocator(void* (*mallocFunction)(size_t), void* (*reallocFunction)(void*, size_t),
                                     void (*freeFunction)(void*));

namespace sondrel {

void InstallCodecAllocators()
{
    // The hooks read the host table on every call, so a host installed again
    // later is followed without writing them twice.
    static const bool installed = [] {
        ogg_set_allocator(&HostAllocate, &HostReallocate, &HostFree);
        vpx_set_allocator(&HostAllocate, &HostFree);
        webm_set_allocator(&HostAllocate, &HostFree);
        mpg123_set_allocator(&HostAllocate, &HostReallocate, &HostFree);
        return true;
    }();
    (void)installed;
}

} // namespace sondrel
