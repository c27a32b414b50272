#include "DynamicLibrary.h"

#include <windows.h>

namespace sondrel {

void* DynamicLibrary::Open(const char* name)
{
    return name ? static_cast<void*>(LoadLibraryA(name)) : nullptr;
}

void* DynamicLibrary::Symbol(void* library, const char* name)
{
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void DynamicLibrary::Close(void* library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

} // namespace sondrel
