#include "DynamicLibrary.h"

#include <windows.h>

namespace sondrel {

void* DynamicLibrary::Open(const char* name)
{
    // The application's folder and the system folders only: not the current
    // folder or PATH, where anyone could plant a library of that name.
    return name ? static_cast<void*>(LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) : nullptr;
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
