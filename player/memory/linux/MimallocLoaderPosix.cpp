#include "memory/MimallocAllocator.h"

#include <dlfcn.h>

namespace allocator {
namespace {

// ThreadSanitizer sees neither mimalloc's allocations nor its atomics, so a
// block one thread frees and another reuses reads as a race in our code: its
// builds keep to the C runtime's heap, which it intercepts.
#if defined(MIRZEL_THREAD_SANITIZER)
constexpr bool LoadsMimalloc = false;
#else
constexpr bool LoadsMimalloc = true;
#endif

template <typename Function> bool Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const MimallocFunctions* Load()
{
    static MimallocFunctions functions;
    // Never unloaded: blocks of its heap may live to the end of the process.
    void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    const bool found = Find(library, "mi_malloc", functions.Malloc) && Find(library, "mi_realloc", functions.Realloc) &&
                       Find(library, "mi_free", functions.Free) &&
                       Find(library, "mi_malloc_aligned", functions.MallocAligned) &&
                       Find(library, "mi_check_owned", functions.IsOwned);
    return found ? &functions : nullptr;
}

} // namespace

const MimallocFunctions* Mimalloc()
{
    static const MimallocFunctions* const functions = LoadsMimalloc ? Load() : nullptr;
    return functions;
}

bool MimallocLeftOutOfBuild()
{
    return !LoadsMimalloc;
}

} // namespace allocator
