/*
 * Gives the POSIX side of plugin: the program's folder from /proc/self/exe, paths joined with "/",
 * and the plug-in opened and searched with dlopen and dlsym. Errors come back as dlerror text.
 */
#include "overrides/PluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace plugin {

const char* const OverridesFileName = "PlayerOverrides.so";

std::string ProgramFolder()
{
    std::vector<char> buffer(256);
    for (;;) {
        // readlink adds no terminating NUL, so the string is built from the returned length.
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // A result that fills the whole buffer may be cut short. For a 300-byte path, 256 comes
        // back, the buffer grows to 512, and the next try returns 300.
        if (static_cast<size_t>(length) < buffer.size()) {
            const std::string path(buffer.data(), static_cast<size_t>(length));
            const size_t slash = path.rfind('/');
            // A program directly under "/" yields an empty folder, which Load treats as unknown.
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2); // no fixed limit on the path's length
    }
}

std::string JoinPath(const std::string& folder, const std::string& fileName)
{
    return folder + "/" + fileName;
}

bool FileExists(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

void* LoadModule(const std::string& path, std::string& error)
{
    // A path with a slash is never looked up in the library search path.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* text = dlerror();
        error = text ? text : "unknown error";
    }
    return module;
}

void* FindExport(void* module, const char* name, std::string& error)
{
    // Clears any old error first, so the dlerror below reports only this lookup.
    dlerror();
    void* function = dlsym(module, name);
    if (!function) {
        const char* text = dlerror();
        error = text ? text : "symbol not found";
    }
    return function;
}

void UnloadModule(void* module)
{
    if (module)
        dlclose(module);
}

} // namespace plugin
