/*
 * Loads a shared library by path with LoadLibraryA on Windows or dlopen elsewhere, keeps the
 * handle until destruction and looks up exported symbols by name; a failed load leaves the handle
 * null.
 */
#include "PluginLibrary.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

PluginLibrary::PluginLibrary(const std::string& path)
    : m_Handle(reinterpret_cast<void*>(LoadLibraryA(path.c_str())))
{
}

PluginLibrary::~PluginLibrary()
{
    if (m_Handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(m_Handle));
}

void* PluginLibrary::Symbol(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_Handle), name));
}
#else
#include <dlfcn.h>

PluginLibrary::PluginLibrary(const std::string& path)
    : m_Handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
}

PluginLibrary::~PluginLibrary()
{
    if (m_Handle != nullptr)
        dlclose(m_Handle);
}

void* PluginLibrary::Symbol(const char* name) const
{
    return dlsym(m_Handle, name);
}
#endif
