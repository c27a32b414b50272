#pragma once

#include <string>

// The built plug-in, loaded as the engine loads it (dlopen / LoadLibrary).
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool Loaded() const { return m_Handle != nullptr; }
    // Null when the plug-in does not export `name`.
    void* Symbol(const char* name) const;

    template <typename Function> Function Get(const char* name) const
    {
        return reinterpret_cast<Function>(Symbol(name));
    }

private:
    void* m_Handle = nullptr;
};
