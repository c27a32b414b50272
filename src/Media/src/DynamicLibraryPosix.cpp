/*
 * Loads libraries through dlopen, dlsym and dlclose; a null name or handle yields null or does
 * nothing.
 */
#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace sondrel {

void* DynamicLibrary::Open(const char* name)
{
    return name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* DynamicLibrary::Symbol(void* library, const char* name)
{
    return library ? dlsym(library, name) : nullptr;
}

void DynamicLibrary::Close(void* library)
{
    if (library)
        dlclose(library);
}

} // namespace sondrel
